/*
 * Gives synchronised items their record names and decides which category, if any, each belongs to.
 * A record name is the source's raw value, a dot and 40 hex digits from a SHA-256 over source and
 * key, so it can be recomputed from those two, while only the source can be read back from it.
 * Hashing goes through one OpenSSL helper with Qt's implementation as the fallback, and both give
 * the same digest. Categories follow from the source, for settings from the key as well, and the
 * inclusion rules then weigh a category against the user's choices. Names and raw values are
 * shared with stored state, so changing how they are made cuts existing entries off from their
 * items.
 */
#include "sync/sync_records.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace kv {

QString syncSourceRawValue(SyncSourceID id)
{
    const auto raw = rawValue(id);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<SyncSourceID> syncSourceFromRaw(const QString& raw)
{
    // The view passed on points into these bytes, so they need a name that outlives the call. A
    // text that matches no raw value gives nothing.
    const QByteArray bytes = raw.toLatin1();
    return fromRawValue<SyncSourceID>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QString syncCategoryRawValue(SyncCategory category)
{
    const auto raw = rawValue(category);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<SyncCategory> syncCategoryFromRaw(const QString& raw)
{
    const QByteArray bytes = raw.toLatin1();
    return fromRawValue<SyncCategory>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QString hexString(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

namespace {

// Every pass digests each item of every store a few times: the digest is fetched once, each
// thread keeps one context, and the result goes to the caller's buffer. False when OpenSSL
// failed.
bool sha256Into(QByteArrayView bytes, unsigned char (&out)[32])
{
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned int length = 0;
    // The order matters: a digest or context that could not be obtained ends the chain before
    // OpenSSL is handed a null pointer.
    return digest && context && EVP_DigestInit_ex(context.get(), digest, nullptr) == 1
           && EVP_DigestUpdate(context.get(), bytes.data(), std::size_t(bytes.size())) == 1
           && EVP_DigestFinal_ex(context.get(), out, &length) == 1 && length == 32;
}

// Writes two lower-case digits per byte, high half first, so 0xa3 becomes "a3". The caller
// provides room for 2 * count characters; no terminator is added, and the returned pointer is
// where the next character goes.
QChar* writeHex(QChar* out, const unsigned char* bytes, int count)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        *out++ = QLatin1Char(kHex[bytes[i] >> 4]);
        *out++ = QLatin1Char(kHex[bytes[i] & 0xf]);
    }
    return out;
}

} // namespace

QByteArray sha256(const QByteArray& bytes)
{
    return sha256(QByteArrayView(bytes));
}

// An OpenSSL failure stays invisible to the caller, as Qt then computes the same 32 bytes.
QByteArray sha256(QByteArrayView bytes)
{
    unsigned char out[32];
    if (sha256Into(bytes, out))
        return QByteArray(reinterpret_cast<const char*>(out), 32);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString sha256Hex(const QByteArray& bytes)
{
    return sha256Hex(QByteArrayView(bytes));
}

QString sha256Hex(QByteArrayView bytes)
{
    unsigned char out[32];
    if (!sha256Into(bytes, out))
        return hexString(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    // The string starts with undefined characters; 32 bytes written as two digits each fill all 64
    // of them.
    QString hex(64, Qt::Uninitialized);
    writeHex(hex.data(), out, 32);
    return hex;
}

// The returned view points into the caller's buffer. It is valid only while that buffer lives and
// until another name is written to it.
QStringView recordName(SyncSourceID source, const QString& key, RecordNameBuffer& buffer)
{
    // Every pass names every item: built in place, without intermediate texts.
    const std::string_view raw = rawValue(source);
    // Worked out at compile time from the enum's own table, so a new source with a longer name is
    // measured too and the check below stops the build if the buffer became too small.
    static constexpr std::size_t kLongestSource = [] {
        std::size_t longest = 0;
        for (const auto& [id, name] : RawEnum<SyncSourceID>::cases)
            longest = std::max(longest, name.size());
        return longest;
    }();
    static_assert(std::tuple_size_v<RecordNameBuffer> >= kLongestSource + 1 + 40, "a record name fits its buffer");
    // Source and key are put together on the stack; only an input longer than 256 bytes takes
    // memory from the heap.
    QVarLengthArray<char, 256> input;
    input.append(raw.data(), qsizetype(raw.size()));
    // The zero byte marks where the source ends. Without it, source "ab" with key "c" would hash
    // the same bytes as source "a" with key "bc".
    input.append('\0');
    const qsizetype keyStart = input.size();
    // Reserves one byte per character, which is right as long as the key is pure ASCII.
    input.resize(keyStart + key.size());
    bool ascii = true;
    // Copies and checks in one go and stops after the first character outside ASCII. That
    // character has been stored cut to one byte by then, so the copy is of no use and is replaced
    // below.
    for (qsizetype i = 0; i < key.size() && ascii; ++i) {
        const char16_t c = key[i].unicode();
        ascii = c < 0x80;
        input[keyStart + i] = char(c);
    }
    // Starts again from the separator with the key in UTF-8, where "é" takes two bytes. ASCII text
    // has the same bytes in UTF-8, so both ways lead to the name a plain UTF-8 conversion would
    // give.
    if (!ascii) {
        const QByteArray utf8 = key.toUtf8();
        input.resize(keyStart);
        input.append(utf8.constData(), utf8.size());
    }
    const QByteArrayView bytes(input.data(), input.size());
    unsigned char digest[32];
    if (!sha256Into(bytes, digest))
        std::memcpy(digest, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).constData(), sizeof digest);
    QChar* const start = reinterpret_cast<QChar*>(buffer.data());
    QChar* out = start;
    for (char c : raw)
        *out++ = QLatin1Char(c);
    *out++ = u'.';
    // Only the first 20 of the 32 digest bytes go into the name, giving the 40 digits that
    // isValidRecordName asks for.
    out = writeHex(out, digest, 20);
    return QStringView(start, out - start);
}

// The digest as a plain value, for callers that compare or keep it and need the hex text later or
// not at all.
Sha256Digest sha256Digest(QByteArrayView bytes)
{
    unsigned char out[32];
    if (!sha256Into(bytes, out))
        std::memcpy(out, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).constData(), sizeof out);
    Sha256Digest digest;
    std::memcpy(digest.data(), out, sizeof out);
    return digest;
}

QString hexString(const Sha256Digest& digest)
{
    QString hex(2 * qsizetype(digest.size()), Qt::Uninitialized);
    writeHex(hex.data(), digest.data(), int(digest.size()));
    return hex;
}

// Like the buffered recordName, this returns a view into the caller's buffer. The view spans the
// whole buffer, so its size has to be exactly two characters per digest byte.
QStringView hexString(const Sha256Digest& digest, Sha256HexBuffer& buffer)
{
    QChar* const start = reinterpret_cast<QChar*>(buffer.data());
    writeHex(start, digest.data(), int(digest.size()));
    return QStringView(start, qsizetype(buffer.size()));
}

QString recordName(SyncSourceID source, const QString& key)
{
    RecordNameBuffer buffer;
    // The buffer ends with this call, so the view must be copied into a string of its own.
    return recordName(source, key, buffer).toString();
}

// Changes whenever a source is added, renamed or moved in the enum's table, or the list of
// settings keys differs. The keys are hashed in the order given, so callers must pass them in a
// stable order to get a stable fingerprint.
QString syncCatalogueFingerprint(const QStringList& syncedSettingsKeys)
{
    QStringList names;
    for (const auto& [id, raw] : RawEnum<SyncSourceID>::cases)
        names.append(QString::fromLatin1(raw.data(), qsizetype(raw.size())));
    names.append(syncedSettingsKeys);
    return sha256Hex(names.join(u',').toUtf8());
}

// Takes the text before the first dot, so "notes." and its digits give the notes source. A name
// without a dot is tried as a whole, and an unknown source gives nothing.
std::optional<SyncSourceID> syncSourceOfRecordName(const QString& name)
{
    const qsizetype dot = name.indexOf(u'.');
    return syncSourceFromRaw(dot < 0 ? name : name.left(dot));
}

// The pattern checks the form only: letters, a dot and 40 lower-case hex digits. Whether the
// letters name a known source takes the second test. Neither shows that the digits belong to an
// existing key.
bool isValidRecordName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z]+\\.[0-9a-f]{40}$"));
    return pattern.match(name).hasMatch() && syncSourceOfRecordName(name).has_value();
}

namespace {

// Three outcomes: a key listed with a category gets it, a key listed without one never syncs, and
// an unlisted key falls into otherSettings. A new setting that must stay on its computer therefore
// has to be added to the list without a category, or it will sync.
std::optional<SyncCategory> settingsSyncCategory(const QString& key)
{
    using C = SyncCategory;
    static const std::map<QString, std::optional<SyncCategory>> categories = [] {
        std::map<QString, std::optional<SyncCategory>> table;
        // A key listed twice keeps its first category, since emplace does not replace an existing
        // entry.
        const auto add = [&table](std::optional<SyncCategory> category, std::initializer_list<const char*> keys) {
            for (const char* k : keys)
                table.emplace(QLatin1String(k), category);
        };
        add(C::launchAtLogin, {"general.launchAtLogin"});
        add(C::hotkeysAndAliases,
            {"general.launcherShortcut", "hyperKey.key", "hyperKey.includesShift", "hyperKey.quickPress",
             "hyperKey.secureInputCompatibility", "applications.apps", "systemSettings.panes", "systemActions.actions",
             "commands.builtIn", "quicklinks.commands", "ai.commands", "quickActions.commands", "dictation.shortcut",
             "fileSearch.commands", "notes.commands", "snippets.commands", "navigation.commands", "windowManagement.shortcuts",
             "windowManagement.aliases", "windowManagement.commands", "clipboard.commands", "emoji.commands", "calendar.commands"});
        add(C::showInMenuBar, {"general.showInMenuBar"});
        add(C::appearance, {"appearance.theme", "appearance.animations", "appearance.iconStyle"});
        add(C::interfaceSize, {"appearance.interfaceSize"});
        add(C::windowMode, {"appearance.compactMode", "appearance.compactBarCommands"});
        add(C::aiCommands, {"ai.systemPrompt", "ai.systemPromptEnabled"});
        add(C::aiChats, {"ai.retentionDays"});
        add(C::dictation, {"dictation.mode", "dictation.playsSounds", "dictation.destination", "dictation.adaptsCapitalization",
                           "dictation.liveInsertion", "dictation.releaseAfterMinutes", "dictation.language"});
        add(C::windowLayouts, {"windowManagement.customSizes", "windowManagement.layouts", "windowManagement.rooms"});
        // Switches, folders and the language stay on each computer.
        add(std::nullopt, {"general.language", "applications.enabled", "applications.searchScopes", "systemSettings.enabled",
                           "systemActions.enabled", "commands.builtInEnabled", "commands.enabled", "quicklinks.enabled",
                           "appleShortcuts.enabled", "ai.enabled", "dictation.model", "dictation.microphone", "fileSearch.enabled",
                           "fileSearch.scopes", "notes.enabled", "notes.folder", "snippets.folder", "navigation.enabled",
                           "windowManagement.enabled", "clipboard.enabled"});
        return table;
    }();
    // Without this an empty key would count as unlisted and end up in otherSettings.
    if (key.isEmpty())
        return std::nullopt;
    const auto it = categories.find(key);
    return it != categories.end() ? it->second : std::optional(C::otherSettings);
}

} // namespace

std::set<SyncCategory> syncCategories(SyncSourceID source)
{
    using C = SyncCategory;
    // Settings spread over many categories by key, so they are listed by hand. A category newly
    // used in the settings table has to be added here as well.
    if (source == SyncSourceID::settings)
        return {C::launchAtLogin, C::hotkeysAndAliases, C::showInMenuBar, C::appearance, C::interfaceSize, C::windowMode,
                C::aiCommands, C::aiChats, C::dictation, C::windowLayouts, C::otherSettings};
    // The remaining sources ignore the key, so an empty one will do. The device source has no
    // category and yields an empty set.
    if (const auto category = syncCategory(source, {}))
        return {*category};
    return {};
}

// Several sources can feed one category: chat presets and quick actions both go to aiCommands, and
// hotkeysAndAliases takes launcher shortcuts as well as settings keys. Whoever handles a category
// must therefore not expect a single source behind it.
std::optional<SyncCategory> syncCategory(SyncSourceID source, const QString& key)
{
    using S = SyncSourceID;
    using C = SyncCategory;
    // There is no default case, so a compiler can warn when a new source is not handled here.
    switch (source) {
    case S::device:
        return std::nullopt;
    case S::settings:
        return settingsSyncCategory(key);
    case S::launcherShortcuts: return C::hotkeysAndAliases;
    case S::launcherLists: return C::favoritesAndFallbacks;
    case S::snippets: return C::snippets;
    case S::notes: return C::notes;
    case S::quicklinks: return C::quicklinks;
    case S::chats: return C::aiChats;
    case S::chatPresets:
    case S::quickActions: return C::aiCommands;
    case S::mcpServers: return C::mcpServers;
    case S::extensions: return C::extensions;
    case S::clipboardText: return C::clipboardText;
    case S::clipboardImages: return C::clipboardImages;
    }
    return std::nullopt;
}

// Relies on the order in which the categories are declared: up to extensions is content, from
// there up to windowMode is general, and everything after is always synchronised. Moving or
// inserting a category in the enum can change its group.
SyncCategoryGroup syncCategoryGroup(SyncCategory category)
{
    const int index = int(category);
    if (index <= int(SyncCategory::extensions))
        return SyncCategoryGroup::content;
    if (index <= int(SyncCategory::windowMode))
        return SyncCategoryGroup::general;
    return SyncCategoryGroup::always;
}

bool syncCategoryIsOptIn(SyncCategory category)
{
    return category == SyncCategory::clipboardText || category == SyncCategory::clipboardImages;
}

// The always group ignores both sets. An opt-in category counts only when it is in optedIn, and
// disabled is not consulted for it; all others count unless disabled. With both sets empty, notes
// are included.
bool syncCategoryIsIncluded(SyncCategory category, const QSet<QString>& disabled, const QSet<QString>& optedIn)
{
    if (syncCategoryGroup(category) == SyncCategoryGroup::always)
        return true;
    const QString raw = syncCategoryRawValue(category);
    if (syncCategoryIsOptIn(category))
        return optedIn.contains(raw);
    return !disabled.contains(raw);
}

// The same rule for sets of categories instead of raw values; a change to one overload belongs in
// the other too.
bool syncCategoryIsIncluded(SyncCategory category, const std::set<SyncCategory>& disabled, const std::set<SyncCategory>& optedIn)
{
    if (syncCategoryGroup(category) == SyncCategoryGroup::always)
        return true;
    if (syncCategoryIsOptIn(category))
        return optedIn.contains(category);
    return !disabled.contains(category);
}

std::vector<SyncCategory> allSyncCategories()
{
    std::vector<SyncCategory> all;
    for (const auto& [value, raw] : RawEnum<SyncCategory>::cases)
        all.push_back(value);
    return all;
}

} // namespace kv
