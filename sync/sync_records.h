#pragma once
// How an item is named in the cloud (source, ".", 40 hex digits of SHA-256 over the source's
// raw value, NUL and the key), which category an item belongs to, and whether the user's
// category choices include it.

#include "settings/values/sync_types.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <set>
#include <vector>

namespace kv {

QString syncSourceRawValue(SyncSourceID id);
std::optional<SyncSourceID> syncSourceFromRaw(const QString& raw);
QString syncCategoryRawValue(SyncCategory category);
std::optional<SyncCategory> syncCategoryFromRaw(const QString& raw);

// Lower-case hexadecimal, high nibble first.
QString hexString(const QByteArray& bytes);
// The SHA-256 of the bytes, and its lower-case hex: the digest most sources give their items.
QByteArray sha256(const QByteArray& bytes);
QByteArray sha256(QByteArrayView bytes);
QString sha256Hex(const QByteArray& bytes);
QString sha256Hex(QByteArrayView bytes);
// The SHA-256 as its 32 bytes, for callers that keep many and compare them (byte order is the
// order of their hex texts).
using Sha256Digest = std::array<unsigned char, 32>;
Sha256Digest sha256Digest(QByteArrayView bytes);
QString hexString(const Sha256Digest& digest);
// The same hex written into `buffer`, to compare before a text is made of it.
using Sha256HexBuffer = std::array<char16_t, 64>;
QStringView hexString(const Sha256Digest& digest, Sha256HexBuffer& buffer);

QString recordName(SyncSourceID source, const QString& key);
// Room for the longest record name (the longest source's raw value, ".", 40 digits).
using RecordNameBuffer = std::array<char16_t, 64>;
// The same name written into `buffer`, for a lookup that needs no text of its own; the view
// lasts as long as the buffer's contents.
QStringView recordName(SyncSourceID source, const QString& key, RecordNameBuffer& buffer);
// The source named before the first full stop, or nothing.
std::optional<SyncSourceID> syncSourceOfRecordName(const QString& name);
// A name this program could have made: a known source, ".", 40 lower-case hex digits. Only
// such names ever become file names or server paths.
bool isValidRecordName(const QString& name);

// What this version of the program syncs: the source identifiers in their order, then the
// settings keys settings sync carries, joined with ","; answered as the lower-case hex SHA-256 of
// that text. A version that syncs another source or settings key has another fingerprint, and
// a computer whose state was joined under a different one joins again.
QString syncCatalogueFingerprint(const QStringList& syncedSettingsKeys);

// The user-facing category of one item; nothing for device records and keys that never sync.
// A settings item's category follows its settings-file key; any key not named (one a newer
// version added) is among the other settings.
std::optional<SyncCategory> syncCategory(SyncSourceID source, const QString& key);
// Every category a source's items may fall in: one for most sources, several for the settings.
std::set<SyncCategory> syncCategories(SyncSourceID source);

enum class SyncCategoryGroup { content, general, always };
SyncCategoryGroup syncCategoryGroup(SyncCategory category);
// The clipboard categories sync only once the user turns them on.
bool syncCategoryIsOptIn(SyncCategory category);
// Opt-in categories follow the opted-in set only; the others follow the disabled set only;
// the `always` group is always in.
bool syncCategoryIsIncluded(SyncCategory category, const QSet<QString>& disabled, const QSet<QString>& optedIn);
bool syncCategoryIsIncluded(SyncCategory category, const std::set<SyncCategory>& disabled, const std::set<SyncCategory>& optedIn);
std::vector<SyncCategory> allSyncCategories();

} // namespace kv
