#pragma once
// Whether an unpacked bundle can be restored whole, tested before the user is offered anything
// from it. A backup file is outside input: a damaged one (bytes flipped, cut short, padded out)
// must be refused with the name of what is wrong, never half applied.
//
// Two tests, both synchronous (run them off the main thread): the digests that the exporter
// writes into "checksums.json" beside the manifest (bundles of older builds have none), and
// each listed category read the way its restore reads it: the whole entry decodes, and what it
// holds matches the manifest's count.

#include "backup/backup_bundle.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace kv {

inline constexpr const char* kBackupChecksumsName = "checksums.json";

struct BackupDamage {
    enum class Kind { unreadable, oversized };
    // None for the digest file itself.
    std::optional<BackupCategory> category;
    // Relative to the bundle's root.
    QString file;
    Kind kind = Kind::unreadable;
    friend bool operator==(const BackupDamage&, const BackupDamage&) = default;
};

struct BackupCheckLimits {
    // The settings entries, the learning files, a snippet or a note: far above what a store
    // holds, far below what would stall a restore.
    std::int64_t maxDocumentBytes = std::int64_t(64) << 20;
    std::int64_t maxClipboardItemsBytes = std::int64_t(4) << 30;
};

// The exporter's last step before the manifest: every file of the bundle made private and its
// SHA-256 written into "checksums.json".
std::expected<void, BackupFileError> writeBackupChecksums(const BackupBundle& bundle);

// Empty when every category of the manifest can be restored whole.
std::vector<BackupDamage> checkBackupBundle(const BackupBundle& bundle, const BackupManifest& manifest, const BackupCheckLimits& limits = {});

// The sentence a refused backup shows, naming each damaged file and its category.
QString backupDamageMessage(const std::vector<BackupDamage>& damages);

} // namespace kv
