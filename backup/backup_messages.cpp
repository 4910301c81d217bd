/*
 * Turns the counts and errors of an export, restore or import into one line of translated text.
 * Each summary gathers pieces in a fixed order and drops those whose count is below one. Counts go
 * through countedText for singular or plural; lists are then joined by conjunctionList, and whole
 * sentences by a space. The English format strings double as translation keys and as keys of the
 * singular table, so rewording one means changing it in each of those places.
 */
#include "backup/backup_messages.h"

#include <QCoreApplication>

#include <map>
#include <string_view>

namespace kv::BackupMessages {

namespace {

// Looks the text up in the "Backup" context; without a translation the English text itself comes
// back.
QString tr(const char* text)
{
    return QCoreApplication::translate("Backup", text);
}

QString counted(const char* format, std::int64_t count)
{
    return countedText(format, count);
}

} // namespace

// The keys are string views, so a format is found by its characters and not by its address, and it
// must match exactly, final period included. "%lld clips" gives "1 clip" for 1 and "3 clips" for
// 3; 0 also takes the plural.
QString countedText(const char* format, std::int64_t count)
{
    // Each is its own text for translators; without them a count of one would read "1 clips".
    static const std::map<std::string_view, const char*> singular{
        {"%lld settings", "1 setting"},
        {"%lld shortcuts", "1 shortcut"},
        {"%lld favorites", "1 favorite"},
        {"%lld hidden items", "1 hidden item"},
        {"%lld aliases", "1 alias"},
        {"%lld pinned emoji and symbols", "1 pinned emoji or symbol"},
        {"%lld custom commands", "1 custom command"},
        {"%lld quicklinks", "1 quicklink"},
        {"%lld window layouts", "1 window layout"},
        {"%lld rooms", "1 room"},
        {"%lld custom window sizes", "1 custom window size"},
        {"%lld clips", "1 clip"},
        {"%lld snippets", "1 snippet"},
        {"%lld notes", "1 note"},
        {"%lld learning records", "1 learning record"},
        {"%lld records", "1 record"},
        {"%lld layouts, rooms and sizes", "1 layout, room or size"},
        {"%lld images were unavailable and skipped.", "1 image was unavailable and skipped."},
        {"Imported %lld clipboard entries.", "Imported 1 clipboard entry."},
        {"Imported %lld snippets.", "Imported 1 snippet."},
        {"Imported %lld quicklinks.", "Imported 1 quicklink."},
    };
    // A format missing from the table falls through to the line below, so a new one without an
    // entry reads as "1" plus its plural.
    if (count == 1)
        if (const auto one = singular.find(format); one != singular.end())
            return tr(one->second);
    // The number goes in after translation, so a translated text must keep "%lld" as it stands.
    return tr(format).replace(QStringLiteral("%lld"), QString::number(count));
}

QString nothingToImportText()
{
    return tr("Nothing to import from this file.");
}

QString enableSnippetsText()
{
    return tr("Turn on Snippets in Settings to use their keywords.");
}

QString reopenText()
{
    return tr("Quit and reopen Kestrova to finish.");
}

// One, two and more parts are separate texts, because languages join a pair differently from a
// longer list.
QString conjunctionList(const QStringList& parts)
{
    if (parts.isEmpty())
        return {};
    if (parts.size() == 1)
        return parts.front();
    // Both parts are filled in by one arg call, so a "%2" inside the first part is not taken for a
    // placeholder.
    if (parts.size() == 2)
        return tr("%1 and %2").arg(parts[0], parts[1]);
    // All but the last are joined by commas: A, B and C give the head "A, B", and the next line
    // adds ", and C".
    QString head = parts.mid(0, parts.size() - 1).join(tr(", "));
    return tr("%1, and %2").arg(head, parts.back());
}

QString exportSummary(const BackupComposer::Result& result)
{
    QStringList labels;
    for (BackupCategory category : orderedBackupCategories(result.manifest.categories()))
        labels << backupCategoryDescriptor(category).label;
    QString message = labels.isEmpty() ? tr("Nothing was selected.") : tr("Saved %@.").replace(QStringLiteral("%@"), conjunctionList(labels));
    // Skipped images are mentioned after either opening, so the sentence can also follow "Nothing
    // was selected."
    if (result.missingImages >= 1)
        message += u' ' + counted("%lld images were unavailable and skipped.", result.missingImages);
    return message;
}

std::optional<QString> settingsSummary(const SettingsBackup::ApplySummary& s)
{
    // The order of this table is the order of the pieces in the sentence.
    const std::pair<std::int64_t, const char*> pieces[] = {
        {s.settingsFields, "%lld settings"},       {s.hotkeys, "%lld shortcuts"},
        {s.favorites, "%lld favorites"},           {s.hiddenItems, "%lld hidden items"},
        {s.aliases, "%lld aliases"},               {s.pinnedEmoji, "%lld pinned emoji and symbols"},
        {s.customCommands, "%lld custom commands"}, {s.quicklinks, "%lld quicklinks"},
        {s.windowLayouts, "%lld window layouts"},   {s.windowRooms, "%lld rooms"},
        {s.customWindowSizes, "%lld custom window sizes"},
    };
    QStringList parts;
    for (const auto& [count, format] : pieces)
        if (count >= 1)
            parts << counted(format, count);
    // No value, rather than an empty text, tells callers to add no sentence.
    if (parts.isEmpty())
        return std::nullopt;
    return tr("Applied %@.").replace(QStringLiteral("%@"), conjunctionList(parts));
}

// Sentences come in the order settings, imported items, snippets hint, problems. The "nothing to
// import" text appears only if all four give nothing.
QString restoreSummary(const BackupApplier::Summary& summary)
{
    QStringList sentences;
    // Settings can be present with zero counts throughout; settingsSummary then returns no value
    // and nothing is added.
    if (summary.settings)
        if (auto sentence = settingsSummary(*summary.settings))
            sentences << *sentence;
    const std::pair<std::int64_t, const char*> items[] = {
        {summary.clipboard, "%lld clips"},
        {summary.snippets, "%lld snippets"},
        {summary.notes, "%lld notes"},
        {summary.learning, "%lld learning records"},
    };
    QStringList parts;
    for (const auto& [count, format] : items)
        if (count >= 1)
            parts << counted(format, count);
    if (!parts.isEmpty())
        sentences << tr("Imported %@.").replace(QStringLiteral("%@"), conjunctionList(parts));
    if (summary.snippetsNeedEnabling)
        sentences << enableSnippetsText();
    // Problems arrive as finished sentences and are added unchanged.
    sentences << summary.problems;
    if (sentences.isEmpty())
        return nothingToImportText();
    return sentences.join(u' ');
}

// Unlike restoreSummary, each imported kind gets its own sentence here instead of a place in one
// joined list.
QString importSummary(const RaycastOutcome& o)
{
    QStringList parts;
    if (auto sentence = settingsSummary(o.summary))
        parts << *sentence;
    if (o.clipboardImported > 0)
        parts << counted("Imported %lld clipboard entries.", o.clipboardImported);
    if (o.snippetsImported > 0)
        parts << counted("Imported %lld snippets.", o.snippetsImported);
    if (o.snippetsNeedEnabling)
        parts << enableSnippetsText();
    if (o.snippetsError)
        parts << tr("Couldn’t import snippets: %@").replace(QStringLiteral("%@"), *o.snippetsError);
    if (o.quicklinksImported > 0)
        parts << counted("Imported %lld quicklinks.", o.quicklinksImported);
    if (o.quicklinksError)
        parts << tr("Couldn’t import quicklinks: %@").replace(QStringLiteral("%@"), *o.quicklinksError);
    // The tests below look at parts and not at text, which is never empty from here on. With two
    // skipped images and nothing else, the result is "Nothing to import from this file. 2 images
    // were unavailable and skipped.", without the line about reopening.
    QString text = parts.isEmpty() ? nothingToImportText() : parts.join(u' ');
    if (o.missingImages > 0)
        text += u' ' + counted("%lld images were unavailable and skipped.", o.missingImages);
    if (!parts.isEmpty())
        text += u' ' + reopenText();
    return text;
}

} // namespace kv::BackupMessages
