/*
 * Translates between the launcher's sections of the settings file and the live aliases, visibility
 * and shortcuts. Reading gathers the current record of each item and leaves out those equal to the
 * default; writing decodes a section, applies it to the three stores and returns whatever went
 * wrong as issues. Commands and system actions come from fixed tables, while applications and
 * settings panes are keyed by bundle ID and may be named before they are known. Such records wait
 * in memory and in the user defaults until adoptWaitingRecords finds their IDs, and reading still
 * shows them so that they are not lost from the file.
 */
#include "launcher/apps/launcher_settings_section.h"

#include "hotkeys/built_in_catalogue.h"
#include "hotkeys/hot_key_manager.h"
#include "hotkeys/hot_key_settings_file.h"
#include "launcher/alias_store.h"
#include "launcher/command_info.h"
#include "settings/values/launcher_settings_types.h"
#include "launcher/visibility_store.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kv {

namespace {

using K = SettingsFileKey;
using C = CommandID;

// Qt looks translations up by context and text together, so the context has to stay the same as in
// the translation files.
QString trSection(const char* text) { return QCoreApplication::translate("LauncherSettingsFile", text); }

QString itemNoun(LauncherSettingsFileStore::ItemKind kind)
{
    using Kind = LauncherSettingsFileStore::ItemKind;
    switch (kind) {
    case Kind::app: return trSection("app");
    case Kind::settingsPane: return trSection("settings pane");
    case Kind::systemAction: return trSection("system action");
    case Kind::command: return trSection("command");
    }
    return {};
}

// Both values go into one arg() call, which replaces the markers in a single pass. A name that
// itself contains "%1" is therefore left as it is, which chained calls would not ensure.
QString itemLabel(LauncherSettingsFileStore::ItemKind kind, const QString& name)
{
    return trSection("%1 “%2”").arg(itemNoun(kind), name);
}

// Decides which section a command belongs to. The list of sections, the kind of a key and the
// items of a section are all derived from this table, so a command missing here can be neither
// read from nor written to the file. The order within a row is the order in which readEntries
// hands over the records.
const std::vector<std::pair<SettingsFileKey, std::vector<CommandID>>>& commandSections()
{
    static const std::vector<std::pair<SettingsFileKey, std::vector<CommandID>>> table{
        {K::builtInCommands, {C::calculatorHistory, C::openCamera, C::define, C::exportSettings, C::importSettings,
                              C::importFromRaycast, C::checkForUpdates, C::settings, C::about, C::support, C::quit}},
        {K::quicklinkCommands, {C::createQuicklink, C::searchQuicklinks, C::importQuicklinks, C::exportQuicklinks}},
        {K::aiCommands, {C::quickAI, C::aiChat}},
        {K::quickActionCommands, {C::fixGrammar, C::rewrite, C::translate, C::summarize}},
        {K::fileSearchCommands, {C::searchFiles}},
        {K::notesCommands, {C::showNotes, C::createNote, C::searchNotes}},
        {K::snippetsCommands, {C::searchSnippets, C::createSnippet}},
        {K::navigationCommands, {C::searchMenuItems, C::switchWindows, C::switchWindowsBackwards}},
        {K::windowManagementCommands, {C::createWindowLayout, C::captureWindowLayout, C::switchRoom, C::createRoom,
                                       C::switchToPreviousRoom, C::tidyCurrentRoom}},
        {K::clipboardCommands, {C::clipboardHistory, C::pasteSequentially}},
        {K::emojiCommands, {C::searchEmoji}},
        {K::calendarCommands, {C::joinNextMeeting, C::mySchedule, C::createEvent, C::copyMeetingLink, C::openInCalendar}},
    };
    return table;
}

// An empty result means there is no launcher kind to switch: kindEnabled then answers true and
// setKindEnabled does nothing.
std::optional<AppEntry::Kind> entryKindOf(LauncherEntryKind kind)
{
    switch (kind) {
    case LauncherEntryKind::application: return AppEntry::Kind::application;
    case LauncherEntryKind::systemSettings: return AppEntry::Kind::systemSettings;
    case LauncherEntryKind::command: return AppEntry::Kind::command;
    case LauncherEntryKind::systemAction: return AppEntry::Kind::systemAction;
    }
    return std::nullopt;
}

// The shortcut side reports keys as text. Text that matches no known key is filed under the
// fallback, so the issue is still reported. The message survives only for entry issues; an invalid
// value carries just its key.
SettingsFileIssue issueFromShortcut(const ShortcutFileIssue& issue, SettingsFileKey fallback)
{
    const SettingsFileKey key = settingsFileKey(issue.key).value_or(fallback);
    return issue.kind == ShortcutFileIssue::Kind::invalidValue ? SettingsFileIssue::invalidValue(key)
                                                               : SettingsFileIssue::invalidEntry(key, issue.message);
}

void appendIssues(SettingsFileIssues& to, SettingsFileIssues from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The yardstick for "nothing to write": records equal to it are left out when reading, and an item
// the file doesn't name is set back to it.
const LauncherSettingsFileStore::Record kDefaultRecord{};

} // namespace

// The hot key side.

std::optional<QString> HotKeyLauncherShortcuts::shortcutText(const HotKeyAction& action) const
{
    const auto binding = m_manager.binding(action);
    if (!binding)
        return std::nullopt;
    return HotKeySettingsFile::shortcutText(*binding, HotKeySettingsFile::currentContext());
}

// Collects the payloads of all bindings of one kind. For applications and settings panes
// knownBundleIDs takes these payloads as bundle IDs.
QStringList HotKeyLauncherShortcuts::boundPayloads(HotKeyAction::Kind kind) const
{
    QStringList payloads;
    for (const auto& [action, binding] : m_manager.bindings())
        if (action.kind() == kind)
            payloads.append(action.payload());
    return payloads;
}

// Passes the whole batch to the file side in one call and turns its issues into the section's own
// type, using this section's key where an issue names none that is recognised.
SettingsFileIssues HotKeyLauncherShortcuts::resolve(const std::vector<Wanted>& wanted, SettingsFileKey key)
{
    std::vector<HotKeySettingsFile::Wanted> forFile;
    forFile.reserve(wanted.size());
    for (const Wanted& w : wanted)
        forFile.push_back({w.action, w.text, w.label});
    SettingsFileIssues issues;
    for (const ShortcutFileIssue& issue : m_file.resolve(forFile, keyText(key)))
        issues.push_back(issueFromShortcut(issue, key));
    return issues;
}

// These changes belong to no single section, so an issue without a recognisable key is filed under
// applications.
SettingsFileIssues HotKeyLauncherShortcuts::applyChanges()
{
    SettingsFileIssues issues;
    for (const ShortcutFileIssue& issue : m_file.applyChanges())
        issues.push_back(issueFromShortcut(issue, K::applications));
    return issues;
}

Subscription HotKeyLauncherShortcuts::observe(std::function<void()> callback)
{
    return m_manager.observe(std::move(callback));
}

// The section store.

LauncherSettingsFileStore::LauncherSettingsFileStore(InstalledEntries installedEntries, AliasStore& aliases,
                                                     VisibilityStore& visibility, LauncherShortcuts& shortcuts,
                                                     UserDefaults& defaults)
    : m_installedEntries(std::move(installedEntries)), m_aliases(aliases), m_visibility(visibility),
      m_shortcuts(shortcuts), m_defaults(defaults)
{
    // Has to run before the first write: saving replaces the whole stored value, so records not
    // loaded by then would be erased.
    loadWaitingRecords();
}

// Built once from the three special sections and the command table, then sorted by key, so the
// order of the table's rows has no effect on the result.
const std::vector<SettingsFileKey>& LauncherSettingsFileStore::entrySections()
{
    static const std::vector<SettingsFileKey> keys = [] {
        std::vector<SettingsFileKey> all{K::applications, K::systemSettings, K::systemActions};
        for (const auto& [key, commands] : commandSections())
            all.push_back(key);
        std::sort(all.begin(), all.end());
        return all;
    }();
    return keys;
}

// Tells the four kinds of section apart for readEntries and writeEntries. A key that is no
// launcher section gives an empty result, which reads as an empty section and is refused when
// written.
std::optional<LauncherSettingsFileStore::ItemKind> LauncherSettingsFileStore::kindOf(SettingsFileKey key) const
{
    if (key == K::applications)
        return ItemKind::app;
    if (key == K::systemSettings)
        return ItemKind::settingsPane;
    if (key == K::systemActions)
        return ItemKind::systemAction;
    for (const auto& section : commandSections())
        if (section.first == key)
            return ItemKind::command;
    return std::nullopt;
}

// Lists the items of a section with a fixed set. The name is what the file uses, while the
// prefixed form is the key for aliases and visibility; a key with no table row gives an empty
// list.
std::vector<LauncherSettingsFileStore::Item> LauncherSettingsFileStore::sectionItems(SettingsFileKey key)
{
    std::vector<Item> items;
    if (key == K::systemActions) {
        for (const hotkeys::CatalogueItem& action : hotkeys::systemActionTable()) {
            const QString id = QString::fromLatin1(action.id);
            items.push_back({id, QStringLiteral("system-action:") + id, HotKeyAction::systemAction(id)});
        }
        return items;
    }
    for (const auto& [sectionKey, commands] : commandSections()) {
        if (sectionKey != key)
            continue;
        for (CommandID command : commands) {
            const QString full = commandRawValue(command);
            std::optional<HotKeyAction> action;
            // Quit gets no hot key action. Its alias and visibility can still be set, but
            // applyRecords answers a shortcut for it with an issue.
            if (command != CommandID::quit)
                action = HotKeyAction::command(full);
            // Takes everything after the first colon, so "command:about" is called "about" in the
            // file and keeps its full form as the preference key.
            items.push_back({full.section(u':', 1), full, action});
        }
    }
    return items;
}

// An ID is known if it has a shortcut or belongs to an installed entry of the right kind. A bound
// application therefore counts even when it isn't installed, and an ID found both ways appears
// once.
std::set<QString> LauncherSettingsFileStore::knownBundleIDs(SettingsFileKey key) const
{
    const bool apps = key == K::applications;
    std::set<QString> ids;
    for (const QString& id : m_shortcuts.boundPayloads(apps ? HotKeyAction::Kind::app : HotKeyAction::Kind::settingsPane))
        ids.insert(id);
    const AppEntry::Kind kind = apps ? AppEntry::Kind::application : AppEntry::Kind::systemSettings;
    // The callback may be empty, in which case only the bound IDs are known.
    if (m_installedEntries)
        for (const AppEntry& entry : m_installedEntries())
            if (entry.kind == kind && entry.bundleID && !entry.bundleID->isEmpty())
                ids.insert(*entry.bundleID);
    return ids;
}

// Builds an item for any ID without checking that it exists. The ID serves as both file name and
// preference key, and any key but applications produces settings pane actions.
std::vector<LauncherSettingsFileStore::Item> LauncherSettingsFileStore::bundleItems(SettingsFileKey key,
                                                                                    const std::set<QString>& ids)
{
    std::vector<Item> items;
    for (const QString& id : ids)
        items.push_back({id, id, key == K::applications ? HotKeyAction::app(id) : HotKeyAction::settingsPane(id)});
    return items;
}

// Assembles the record from the three stores on each call and caches nothing, so changes made
// elsewhere are picked up. Visibility is stored as a set of hidden keys, hence the negation.
LauncherSettingsFileStore::Record LauncherSettingsFileStore::currentRecord(const Item& item) const
{
    Record record;
    if (item.action)
        record.shortcut = m_shortcuts.shortcutText(*item.action);
    record.alias = m_aliases.alias(item.preferenceKey);
    record.showInLauncher = !m_visibility.hiddenItemKeys().contains(item.preferenceKey);
    return record;
}

// Keeps the order of the items and drops those at the default, so the file lists only what was
// changed.
std::vector<std::pair<QString, LauncherSettingsFileStore::Record>>
LauncherSettingsFileStore::currentRecords(const std::vector<Item>& items) const
{
    std::vector<std::pair<QString, Record>> records;
    for (const Item& item : items) {
        Record record = currentRecord(item);
        if (record != kDefaultRecord)
            records.emplace_back(item.name, std::move(record));
    }
    return records;
}

const std::map<QString, LauncherSettingsFileStore::Record>& LauncherSettingsFileStore::waitingRecords(SettingsFileKey key) const
{
    // Lets the function return a reference even when the section has no records. A reference to
    // real records changes with the next write or adoption, so it is no snapshot.
    static const std::map<QString, Record> none;
    const auto it = m_bundleRecords.find(key);
    return it == m_bundleRecords.end() ? none : it->second.waiting;
}

bool LauncherSettingsFileStore::kindEnabled(LauncherEntryKind kind) const
{
    const auto entryKind = entryKindOf(kind);
    return !entryKind || !m_visibility.isKindDisabled(*entryKind);
}

void LauncherSettingsFileStore::setKindEnabled(bool enabled, LauncherEntryKind kind)
{
    if (const auto entryKind = entryKindOf(kind))
        m_visibility.setKindHidden(*entryKind, !enabled);
}

SettingsFileJSON LauncherSettingsFileStore::readEntries(SettingsFileKey key) const
{
    const auto kind = kindOf(key);
    if (!kind)
        return LauncherFileFormat::sectionValue({});
    std::vector<std::pair<QString, Record>> records;
    if (*kind == ItemKind::app || *kind == ItemKind::settingsPane) {
        std::set<QString> ids = knownBundleIDs(key);
        const auto entry = m_bundleRecords.find(key);
        // Adds IDs that were applied earlier but are no longer known, such as an uninstalled
        // application that still has an alias. Without them its record would drop out of the file.
        if (entry != m_bundleRecords.end())
            ids.insert(entry->second.applied.begin(), entry->second.applied.end());
        records = currentRecords(bundleItems(key, ids));
        // A waiting record is added only if the live state gave none of that name. If "a" has a
        // live alias and both "a" and "b" wait, "a" shows its live record and "b" its waiting one.
        if (entry != m_bundleRecords.end()) {
            std::set<QString> rendered;
            for (const auto& record : records)
                rendered.insert(record.first);
            for (const auto& [name, record] : entry->second.waiting)
                if (!rendered.contains(name))
                    records.emplace_back(name, record);
        }
        // Waiting records were added at the end, so the combined list is sorted by name again.
        // Sections with a fixed set skip this and keep their table order.
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        records = currentRecords(sectionItems(key));
    }
    return LauncherFileFormat::sectionValue(records);
}

SettingsFileIssues LauncherSettingsFileStore::writeEntries(SettingsFileKey key, const SettingsFileJSON& value)
{
    const auto kind = kindOf(key);
    if (!kind)
        return {SettingsFileIssue::invalidValue(key)};
    if (*kind == ItemKind::app || *kind == ItemKind::settingsPane)
        return writeBundles(key, *kind, value);
    return writeItems(key, *kind, value);
}

// Sets every given item, not just the ones with a record: an item missing from the records gets
// the default one, which clears its alias, shows it again and asks for no shortcut. The caller
// thus decides through the item list what may be reset.
SettingsFileIssues LauncherSettingsFileStore::applyRecords(const std::map<QString, Record>& records,
                                                           const std::vector<Item>& items, ItemKind kind,
                                                           SettingsFileKey key)
{
    SettingsFileIssues issues;
    std::vector<LauncherShortcuts::Wanted> wanted;
    for (const Item& item : items) {
        const auto found = records.find(item.name);
        const Record record = found == records.end() ? Record{} : found->second;
        m_aliases.setAlias(record.alias.value_or(QString()), item.preferenceKey);
        m_visibility.setHidden(item.preferenceKey, !record.showInLauncher);
        const QString label = itemLabel(kind, item.name);
        if (item.action)
            wanted.push_back({*item.action, record.shortcut, label});
        else if (record.shortcut)
            issues.push_back(SettingsFileIssue::invalidEntry(key, trSection("%1 can't have a shortcut").arg(label)));
    }
    // Shortcuts are handed over together after the loop rather than one by one, so the resolver
    // sees the whole section at once, including the items that give a shortcut up.
    if (!wanted.empty())
        appendIssues(issues, m_shortcuts.resolve(wanted, key));
    return issues;
}

SettingsFileIssues LauncherSettingsFileStore::writeItems(SettingsFileKey key, ItemKind kind, const SettingsFileJSON& value)
{
    const std::vector<Item> items = sectionItems(key);
    // The pointers refer into the items vector, which is const and outlives the map.
    std::map<QString, const Item*> byName;
    for (const Item& item : items)
        byName[item.name] = &item;
    // The decoder can ask for an item's current record by its name; a name outside this section
    // gets an empty answer.
    const auto decoded = LauncherFileFormat::readItems(value, [&](const QString& name) -> std::optional<Record> {
        const auto it = byName.find(name);
        return it == byName.end() ? std::nullopt : std::optional<Record>(currentRecord(*it->second));
    });
    // Returns before any store is touched, so a section that can't be decoded leaves the current
    // settings as they were.
    if (!decoded)
        return {SettingsFileIssue::invalidValue(key)};

    SettingsFileIssues issues;
    for (const QString& problem : decoded->problems)
        issues.push_back(SettingsFileIssue::invalidEntry(key, problem));
    // std::map keeps the names in plain ascending order.
    for (const auto& [name, record] : decoded->records)
        if (!byName.contains(name))
            issues.push_back(SettingsFileIssue::invalidEntry(
                key, (kind == ItemKind::systemAction ? trSection("no system action in this section is called “%1”")
                                                     : trSection("no command in this section is called “%1”"))
                         .arg(name)));

    // Every item of the section: one the file does not name goes back to the default record.
    appendIssues(issues, applyRecords(decoded->records, items, kind, key));
    return issues;
}

SettingsFileIssues LauncherSettingsFileStore::writeBundles(SettingsFileKey key, ItemKind kind, const SettingsFileJSON& value)
{
    const auto previous = m_bundleRecords.find(key);
    // Points into m_bundleRecords, so it may only be used before that entry is replaced further
    // down.
    const std::map<QString, Record>* waiting = previous == m_bundleRecords.end() ? nullptr : &previous->second.waiting;
    // Any name gets a record here, even one that isn't installed, because bundleItems makes an
    // item out of any ID.
    const auto decoded = LauncherFileFormat::readBundles(value, waiting, [&](const QString& name) -> std::optional<Record> {
        return currentRecord(bundleItems(key, {name}).front());
    });
    if (!decoded)
        return {SettingsFileIssue::invalidValue(key)};

    // IDs applied by an earlier write count as well, so an entry that has vanished since can still
    // be changed or reset through the file.
    std::set<QString> ids = knownBundleIDs(key);
    if (previous != m_bundleRecords.end())
        ids.insert(previous->second.applied.begin(), previous->second.applied.end());

    BundleRecords next;
    std::map<QString, Record> present;
    // Splits the decoded records. With "a" known and "b" not, "a" is applied now and "b" is only
    // kept waiting.
    for (const auto& [name, record] : decoded->records) {
        if (ids.contains(name)) {
            next.applied.insert(name);
            present.emplace(name, record);
        } else {
            next.waiting.emplace(name, record);
        }
    }

    SettingsFileIssues issues;
    for (const QString& problem : decoded->problems)
        issues.push_back(SettingsFileIssue::invalidEntry(key, problem));

    // An installed entry the file no longer names returns to the default record; names of
    // entries not installed wait for them, silently, as they may be installed later.
    std::set<QString> names;
    for (const auto& record : present)
        names.insert(record.first);
    // Items that are unnamed and already at the default need no reset and are left out. If the
    // file names "a", while "b" has an alias and "c" is untouched, the names become "a" and "b",
    // and "b" loses its alias.
    for (const Item& item : bundleItems(key, ids))
        if (currentRecord(item) != kDefaultRecord)
            names.insert(item.name);

    // Replaces the section's bookkeeping as a whole, so a waiting record that the decoder no
    // longer returns is forgotten. This happens before the stores change, so a read made while
    // they do already sees the new split.
    m_bundleRecords[key] = next;
    saveWaitingRecords();
    appendIssues(issues, applyRecords(present, bundleItems(key, names), kind, key));
    return issues;
}

// Applies waiting records whose IDs have become known since the file was read. Records of IDs that
// are still unknown stay where they are.
SettingsFileIssues LauncherSettingsFileStore::adoptWaitingRecords()
{
    SettingsFileIssues issues;
    for (auto& [key, records] : m_bundleRecords) {
        if (records.waiting.empty())
            continue;
        const std::set<QString> known = knownBundleIDs(key);
        std::map<QString, Record> present;
        // The record is copied out before it is erased, and the loop goes on from the iterator
        // that erase returns, since the erased one is no longer valid.
        for (auto it = records.waiting.begin(); it != records.waiting.end();) {
            if (known.contains(it->first)) {
                present.insert(*it);
                records.applied.insert(it->first);
                it = records.waiting.erase(it);
            } else {
                ++it;
            }
        }
        if (present.empty())
            continue;
        std::set<QString> names;
        for (const auto& record : present)
            names.insert(record.first);
        // The items are exactly the adopted names, so nothing else in the section goes back to the
        // default, unlike in writeBundles.
        appendIssues(issues, applyRecords(present, bundleItems(key, names),
                                          key == K::applications ? ItemKind::app : ItemKind::settingsPane, key));
    }
    // Saved after the loop so that adopted records aren't loaded as waiting again at the next
    // start. Shortcut changes are applied even if nothing was adopted.
    saveWaitingRecords();
    appendIssues(issues, m_shortcuts.applyChanges());
    return issues;
}

// Restores only the waiting records; the applied IDs start out empty. A missing value, one of
// another type or data that is no JSON object leaves the store without waiting records.
void LauncherSettingsFileStore::loadWaitingRecords()
{
    const auto stored = m_defaults.value(QString::fromLatin1(kWaitingRecordsKey));
    const QByteArray* data = stored ? stored->asData() : nullptr;
    if (!data)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return;
    const QJsonObject sections = document.object();
    for (SettingsFileKey key : {K::applications, K::systemSettings}) {
        // A missing section turns into an empty object here, so the loop below simply finds
        // nothing.
        const QJsonObject section = sections.value(keyText(key)).toObject();
        BundleRecords records;
        // An entry that can't be turned back into a record is skipped and the others are still
        // loaded.
        for (auto it = section.begin(); it != section.end(); ++it)
            if (const auto record = LauncherFileFormat::fromStoredForm(it.value().toObject()))
                records.waiting.emplace(it.key(), *record);
        if (!records.waiting.empty())
            m_bundleRecords[key] = std::move(records);
    }
}

// Writes the waiting records of all sections as one JSON object, first by section key and then by
// name. Applied records are not included, since their values live in the alias, visibility and
// shortcut stores.
void LauncherSettingsFileStore::saveWaitingRecords()
{
    QJsonObject sections;
    for (const auto& [key, records] : m_bundleRecords) {
        if (records.waiting.empty())
            continue;
        QJsonObject section;
        for (const auto& [name, record] : records.waiting)
            section.insert(name, LauncherFileFormat::storedForm(record));
        sections.insert(keyText(key), section);
    }
    const QString defaultsKey = QString::fromLatin1(kWaitingRecordsKey);
    // With nothing waiting the key is removed rather than left holding an empty object.
    if (sections.isEmpty())
        m_defaults.removeValue(defaultsKey);
    else
        m_defaults.setValue(defaultsKey, DefaultsValue::data(QJsonDocument(sections).toJson(QJsonDocument::Compact)));
}

// Joins three sources into one subscription. Each inner callback shares ownership of the function,
// so it lives as long as any of them does, and ending the returned subscription destroys the three
// inner ones together. The callback isn't told which store changed, and one write to the section
// can trigger it more than once.
Subscription LauncherSettingsFileStore::observe(std::function<void()> callback)
{
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    auto subscriptions = std::make_shared<std::vector<Subscription>>();
    subscriptions->push_back(m_aliases.observeRevision([shared](const std::int64_t&) { (*shared)(); }));
    subscriptions->push_back(m_visibility.observeRevision([shared](const std::int64_t&) { (*shared)(); }));
    subscriptions->push_back(m_shortcuts.observe([shared] { (*shared)(); }));
    return Subscription([subscriptions] { subscriptions->clear(); });
}

} // namespace kv
