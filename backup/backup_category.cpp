/*
 * Maps each backup category to its stored spelling, its display data and its place in the backup
 * folder, and lists what backups leave out. The raw spelling is the link between files or messages
 * and the enum: one switch writes it, and reading searches allCases for the category that produces
 * it. Ordering, too, follows allCases, so a new category has to be added there as well as to the
 * switches. Display texts are translated at the time of the call, while raw values and subpaths
 * stay the same in each language.
 */
#include "backup/backup_category.h"

#include "backup/backup_messages.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace kv {

namespace {
// Fixes the translation context to "Backup", the one the bundle code also uses for its messages.
QString tr(const char* text)
{
    return QCoreApplication::translate("Backup", text);
}
} // namespace

// These strings are the keys of the manifest's counts, so changing one makes existing backups lose
// that category when read. The switch has no default, which lets the compiler warn when a new
// enumerator isn't handled.
QString backupCategoryRawValue(BackupCategory category)
{
    switch (category) {
    case BackupCategory::configuration: return QStringLiteral("configuration");
    case BackupCategory::clipboard: return QStringLiteral("clipboard");
    case BackupCategory::snippets: return QStringLiteral("snippets");
    case BackupCategory::notes: return QStringLiteral("notes");
    case BackupCategory::quicklinks: return QStringLiteral("quicklinks");
    case BackupCategory::customCommands: return QStringLiteral("customCommands");
    case BackupCategory::windowManagement: return QStringLiteral("windowManagement");
    case BackupCategory::learning: return QStringLiteral("learning");
    }
    return {};
}

// Inverts backupCategoryRawValue by trying each category, so there is no second table to keep in
// step. The comparison is exact: "notes" is found, "Notes" is not.
std::optional<BackupCategory> backupCategoryFromRaw(const QString& raw)
{
    for (BackupCategory category : backup_category::allCases)
        if (backupCategoryRawValue(category) == raw)
            return category;
    return std::nullopt;
}

std::optional<std::set<BackupCategory>> backupCategorySetFromRaw(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::set<BackupCategory> categories;
    for (const QJsonValue& element : value.toArray()) {
        // An element that isn't a string is treated like an unknown name, and either one discards
        // the categories gathered so far.
        const std::optional<BackupCategory> category = element.isString() ? backupCategoryFromRaw(element.toString()) : std::nullopt;
        if (!category)
            return std::nullopt;
        // Duplicates collapse, so ["notes", "notes"] gives one category. An empty array gives an
        // empty set, which differs from none.
        categories.insert(*category);
    }
    return categories;
}

// The last field is relative to the backup root, and entryPath appends it there. A name ending in
// .json is a single file and the others are folders, which must agree with isBackupFileCategory
// and createDirectories. The bundle's clipboard and learning paths spell their folder names
// themselves, so a rename here has to be made there too.
BackupCategoryDescriptor backupCategoryDescriptor(BackupCategory category)
{
    using T = IconTint;
    switch (category) {
    case BackupCategory::configuration:
        return {tr("Settings & Shortcuts"), QStringLiteral("slider.horizontal.3"), T::gray, QStringLiteral("settings.json")};
    case BackupCategory::clipboard:
        return {tr("Clipboard History"), QStringLiteral("list.clipboard.fill"), T::indigo, QStringLiteral("clipboard")};
    case BackupCategory::snippets: return {tr("Snippets"), QStringLiteral("curlybraces"), T::brown, QStringLiteral("snippets")};
    case BackupCategory::notes: return {tr("Notes"), QStringLiteral("text.page.fill"), T::yellow, QStringLiteral("notes")};
    case BackupCategory::quicklinks: return {tr("Quicklinks"), QStringLiteral("link"), T::blue, QStringLiteral("quicklinks.json")};
    case BackupCategory::customCommands:
        return {tr("Custom Commands"), QStringLiteral("terminal.fill"), T::graphite, QStringLiteral("custom-commands.json")};
    case BackupCategory::windowManagement:
        return {tr("Window Management"), QStringLiteral("macwindow"), T::mint, QStringLiteral("window-management.json")};
    case BackupCategory::learning:
        return {tr("Launcher Learning"), QStringLiteral("chart.line.uptrend.xyaxis"), T::gray, QStringLiteral("learning")};
    }
    return {};
}

std::optional<QString> backupCategoryCountText(BackupCategory category, std::int64_t count)
{
    // Each case that continues past the switch sets the format. The text is handed on untranslated
    // together with the number, and a count of 0 gets no special treatment here.
    const char* format = nullptr;
    switch (category) {
    case BackupCategory::configuration: return std::nullopt;
    case BackupCategory::clipboard: format = "%lld clips"; break;
    case BackupCategory::snippets: format = "%lld snippets"; break;
    case BackupCategory::notes: format = "%lld notes"; break;
    case BackupCategory::quicklinks: format = "%lld quicklinks"; break;
    case BackupCategory::customCommands: format = "%lld custom commands"; break;
    case BackupCategory::windowManagement: format = "%lld layouts, rooms and sizes"; break;
    case BackupCategory::learning: format = "%lld records"; break;
    }
    return BackupMessages::countedText(format, count);
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
// Initialization of a local static is thread-safe in C++.
const std::set<BackupCategory>& allBackupCategories()
{
    static const std::set<BackupCategory> all(backup_category::allCases.begin(), backup_category::allCases.end());
    return all;
}

// Walks allCases instead of the set, so the order comes from that list and not from how the set
// sorts: {learning, clipboard} gives clipboard, then learning. An empty set gives an empty vector.
std::vector<BackupCategory> orderedBackupCategories(const std::set<BackupCategory>& categories)
{
    std::vector<BackupCategory> result;
    for (BackupCategory category : backup_category::allCases)
        if (categories.contains(category))
            result.push_back(category);
    return result;
}

// True for the categories whose subpath is one JSON file, the same four that settingsOrder lists.
// The others keep a folder.
bool isBackupFileCategory(BackupCategory category)
{
    return category == BackupCategory::configuration || category == BackupCategory::quicklinks
        || category == BackupCategory::customCommands || category == BackupCategory::windowManagement;
}

// The list is built anew on each call, so its texts follow the translation installed at that
// moment. The values are given in the order of the struct's members: exclusion, label, symbol,
// tint, reason. Label and reason are both QString, so swapping them would still compile.
std::vector<BackupExclusionInfo> backupExclusions()
{
    using E = BackupExclusion;
    using T = IconTint;
    return {
        {E::extensions, tr("Extensions"), QStringLiteral("puzzlepiece.extension.fill"), T::green,
         tr("Extensions are third-party code, so they and their data stay on this computer.")},
        {E::quickActions, tr("Quick Actions"), QStringLiteral("wand.and.sparkles"), T::indigo,
         tr("An import must never change what an action does to your text.")},
        {E::chatPresets, tr("Chat Presets"), QStringLiteral("text.bubble.fill"), T::purple,
         tr("Standing instructions must never arrive on another computer unread.")},
        {E::chatHistory, tr("AI Chat History"), QStringLiteral("bubble.left.fill"), T::purple,
         tr("Conversations stay on the computer that had them.")},
        {E::aiProviders, tr("AI Providers"), QStringLiteral("sparkles"), T::purple,
         tr("Provider connections are set up again on each computer, with keys from its keyring.")},
        {E::mcpServers, tr("MCP Servers"), QStringLiteral("server.rack"), T::purple,
         tr("A server runs code and depends on credentials saved on this computer.")},
        {E::dictation, tr("Dictation"), QStringLiteral("waveform"), T::pink, tr("Models and microphone access belong to this computer.")},
        {E::credentials, tr("Passwords & API Keys"), QStringLiteral("key.fill"), T::gray,
         tr("Kept in this computer's keyring and never written to a file.")},
    };
}

} // namespace kv
