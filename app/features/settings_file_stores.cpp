/*
 * Translates the settings file's values to and from the stores that hold them in the running
 * program. Reading a key builds its JSON from the records of a store, joined with their shortcuts
 * and aliases; writing decodes the JSON, replaces the records, then brings shortcuts and aliases
 * in line with the list the store ends up with. Problems come back as issues, so one bad entry
 * does not stop the others. A key with no store at hand goes through a dictionary of JSON texts in
 * user defaults. Entry ids of the old records must be gathered before a store is replaced, since
 * they tell which aliases to remove.
 */
#include "app/features/settings_file_stores.h"

#include "ai/quick_actions/quick_action_settings_store.h"

#include "launcher/alias_store.h"
#include "launcher/apps/launcher_settings_section.h"
#include "platform/user_defaults.h"
#include "launcher/app_entry.h"
#include "windows/custom_window_size_store.h"
#include "windows/rooms/room_file_format.h"
#include "windows/rooms/room_store.h"
#include "windows/window_layout_store.h"
#include "windows/window_management_file_format.h"

#include <utility>

namespace kv {

namespace {

// The value a key shows while nothing is kept for it. The shape follows the ending of the key's
// text: a key ending in ".aliases" gives an empty object, one without either ending an empty list.
SettingsFileJSON windowFileDefault(SettingsFileKey key)
{
    const QString name = keyText(key);
    if (name.endsWith(QLatin1String(".shortcuts")) || name.endsWith(QLatin1String(".aliases")))
        return SettingsFileJSON::object({});
    return SettingsFileJSON(SettingsFileJSON::Array{});
}

} // namespace

DefaultsQuickActionSettingsFile::DefaultsQuickActionSettingsFile(QuickActionSettingsStore& settings)
{
    m_store.targetLanguage = {[&settings] { return settings.settings().targetLanguage; },
                              [&settings](QString value) {
                                  // The settings are copied, changed in one field and set as a
                                  // whole, so the other quick-action settings keep their values.
                                  QuickActionSettings changed = settings.settings();
                                  changed.targetLanguage = std::move(value);
                                  settings.setSettings(std::move(changed));
                              }};
    m_store.observe = [&settings](std::function<void()> callback) {
        // The store is also the context object of the connection, so the connection ends with the
        // store even if the Subscription is still held.
        const QMetaObject::Connection connection =
            QObject::connect(&settings, &QuickActionSettingsStore::settingsChanged, &settings, std::move(callback));
        return Subscription([connection] { QObject::disconnect(connection); });
    };
}

// Bound keys are answered from their stores and never reach user defaults. What falls through is
// the rooms key while there is no room store, and keys without a branch here.
SettingsFileJSON KeptWindowManagementSettingsFile::read(SettingsFileKey key) const
{
    if (key == SettingsFileKey::windowShortcuts)
        return commandShortcuts();
    if (key == SettingsFileKey::windowAliases)
        return commandAliases();
    if (key == SettingsFileKey::customWindowSizes)
        return customSizes();
    if (key == SettingsFileKey::windowLayouts)
        return layouts();
    // The room store is asked for on each call and not remembered, because it can come into being
    // between two calls. An empty function counts as no store.
    if (RoomStore* store = m_rooms ? m_rooms() : nullptr; store && key == SettingsFileKey::windowRooms)
        return rooms(*store);
    const auto stored = m_defaults.value(QLatin1String(kDefaultsKey));
    // Points into `stored`, which therefore has to stay in scope until the lookup is done.
    const auto* kept = stored ? stored->asDictionary() : nullptr;
    if (kept) {
        const auto it = kept->find(keyText(key));
        if (it != kept->end())
            if (const auto* textValue = it->second.asString())
                if (auto json = readJSON(textValue->toUtf8()))
                    return *json;
    }
    // Reached when nothing is kept for the key, when the kept entry is no string, or when its text
    // does not parse as JSON.
    return windowFileDefault(key);
}

// The choice of branch mirrors read(), so a value is written to the same place it is read from. A
// key added to one has to be added to the other.
SettingsFileIssues KeptWindowManagementSettingsFile::write(SettingsFileKey key, const SettingsFileJSON& value)
{
    if (key == SettingsFileKey::windowShortcuts)
        return applyCommandShortcuts(key, value);
    if (key == SettingsFileKey::windowAliases)
        return applyCommandAliases(key, value);
    if (key == SettingsFileKey::customWindowSizes)
        return applyCustomSizes(key, value);
    if (key == SettingsFileKey::windowLayouts)
        return applyLayouts(key, value);
    if (RoomStore* store = m_rooms ? m_rooms() : nullptr; store && key == SettingsFileKey::windowRooms)
        return applyRooms(*store, key, value);
    // An equal value causes neither a write nor a notification. This includes the default: an
    // empty list for a key with nothing kept ends here and leaves no entry behind.
    if (value == read(key))
        return {};
    const auto stored = m_defaults.value(QLatin1String(kDefaultsKey));
    // Starts from the dictionary as it stands, so the entries of other keys survive the write. A
    // missing or differently typed value starts an empty one.
    DefaultsValue::Dictionary kept;
    if (stored && stored->asDictionary())
        kept = *stored->asDictionary();
    kept.insert_or_assign(keyText(key), DefaultsValue::string(value.rendered()));
    m_defaults.setValue(QLatin1String(kDefaultsKey), DefaultsValue::dictionary(std::move(kept)));
    // No store announces a value that is only kept in user defaults, so the observers are told
    // from here.
    m_observers.notify();
    return {};
}

// Merges the changes of all sources into one callback. The callback is not told which source
// changed, and a write that touches records, shortcuts and aliases can run it more than once.
Subscription KeptWindowManagementSettingsFile::observe(std::function<void()> callback)
{
    // One shared copy of the callback serves each source and lives as long as the last of them
    // holds it.
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    auto subscriptions = std::make_shared<std::vector<Subscription>>();
    subscriptions->push_back(m_observers.add([shared] { (*shared)(); }));
    subscriptions->push_back(m_shortcuts.observe([shared] { (*shared)(); }));
    subscriptions->push_back(m_aliases.observeRevision([shared](const std::int64_t&) { (*shared)(); }));
    subscriptions->push_back(m_sizes.observe([shared](const std::vector<CustomWindowSize>&) { (*shared)(); }));
    subscriptions->push_back(m_layouts.observe([shared](const std::vector<WindowLayout>&) { (*shared)(); }));
    // Rooms are joined in only if their store exists at the moment of this call; a subscription
    // made before that hears the other sources.
    if (RoomStore* store = m_rooms ? m_rooms() : nullptr)
        subscriptions->push_back(store->observe([shared](const std::vector<Room>&) { (*shared)(); }));
    // Ending the returned Subscription clears the list, which ends the separate subscriptions
    // together.
    return Subscription([subscriptions] { subscriptions->clear(); });
}

// The window commands' shortcuts and aliases: the hot key manager and the alias store hold them.

namespace {

QString commandText(WindowCommand::ID id)
{
    // A string view need not end in a null character, so its length is passed along.
    const std::string_view raw = WindowCommand::rawValue(id);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

// The id under which the alias store knows a window command: the entry prefix followed by the
// command's raw text. Shortcuts use the raw text alone, through HotKeyAction.
QString commandEntryID(WindowCommand::ID id)
{
    return QString::fromLatin1(WindowCommand::kEntryPrefix.data(), qsizetype(WindowCommand::kEntryPrefix.size())) + commandText(id);
}

} // namespace

// Commands without a shortcut are left out of the map handed to the format, so the format decides
// how they appear.
SettingsFileJSON KeptWindowManagementSettingsFile::commandShortcuts() const
{
    std::map<WindowCommand::ID, QString> texts;
    for (const WindowCommand& command : WindowCommand::all())
        if (auto text = m_shortcuts.shortcutText(HotKeyAction::windowCommand(commandText(command.id))))
            texts.emplace(command.id, *text);
    return WindowManagementFileFormat::commandShortcutsValue(texts);
}

// Works as commandShortcuts() does, but looks up the launcher entry id instead of a hot key
// action.
SettingsFileJSON KeptWindowManagementSettingsFile::commandAliases() const
{
    std::map<WindowCommand::ID, QString> texts;
    for (const WindowCommand& command : WindowCommand::all())
        if (auto alias = m_aliases.alias(commandEntryID(command.id)))
            texts.emplace(command.id, *alias);
    return WindowManagementFileFormat::commandAliasesValue(texts);
}

SettingsFileIssues KeptWindowManagementSettingsFile::applyCommandShortcuts(SettingsFileKey key, const SettingsFileJSON& value)
{
    const auto decoded = WindowManagementFileFormat::decodeCommandShortcuts(value);
    // A value that cannot be decoded as a whole gives a single issue and changes no shortcut.
    // Problems with single entries are listed further down while the decoded ones are applied.
    if (!decoded)
        return {SettingsFileIssue::invalidValue(key)};
    SettingsFileIssues issues;
    for (const QString& problem : decoded->problems)
        issues.push_back(SettingsFileIssue::invalidEntry(key, problem));
    // The third part of a wish is its label, here the command's text in quotation marks. A missing
    // text is passed on as it is, for resolve() to treat.
    std::vector<LauncherShortcuts::Wanted> wanted;
    for (const auto& [id, text] : decoded->texts)
        wanted.push_back({HotKeyAction::windowCommand(commandText(id)), text, QStringLiteral("“%1”").arg(commandText(id))});
    // Unbindings happen now; new shortcuts are bound once the whole file has been read.
    SettingsFileIssues resolved = m_shortcuts.resolve(wanted, key);
    issues.insert(issues.end(), std::make_move_iterator(resolved.begin()), std::make_move_iterator(resolved.end()));
    return issues;
}

SettingsFileIssues KeptWindowManagementSettingsFile::applyCommandAliases(SettingsFileKey key, const SettingsFileJSON& value)
{
    const auto decoded = WindowManagementFileFormat::decodeCommandAliases(value);
    if (!decoded)
        return {SettingsFileIssue::invalidValue(key)};
    // An entry decoded without a text is handed over as an empty alias. Commands the decoded map
    // does not name are not touched.
    for (const auto& [id, text] : decoded->texts)
        m_aliases.setAlias(text.value_or(QString()), commandEntryID(id));
    SettingsFileIssues issues;
    for (const QString& problem : decoded->problems)
        issues.push_back(SettingsFileIssue::invalidEntry(key, problem));
    return issues;
}

// Custom sizes and layouts: their stores hold them, the hot key manager and the alias store hold
// their shortcuts and aliases.

namespace {

// Only the id of the built entry is used. Taking it from AppEntry keeps it equal to the id of the
// launcher's entry for the same record, under which the alias is stored.
QString sizeEntryID(const CustomWindowSize& size) { return AppEntry::customWindowSizeEntry(size.id, size.name).id; }
QString layoutEntryID(const WindowLayout& layout) { return AppEntry::windowLayoutEntry(layout.id, layout.name, layout.iconSymbol).id; }

} // namespace

// The list keeps the order of the store. A size without a shortcut or alias is still listed, with
// that part passed as missing.
SettingsFileJSON KeptWindowManagementSettingsFile::customSizes() const
{
    SettingsFileJSON::Array values;
    for (const CustomWindowSize& size : m_sizes.sizes())
        values.push_back(WindowManagementFileFormat::customSizeValue(
            size, m_shortcuts.shortcutText(HotKeyAction::customWindowSize(size.id)), m_aliases.alias(sizeEntryID(size))));
    return SettingsFileJSON(std::move(values));
}

SettingsFileJSON KeptWindowManagementSettingsFile::layouts() const
{
    SettingsFileJSON::Array values;
    for (const WindowLayout& layout : m_layouts.layouts())
        values.push_back(WindowManagementFileFormat::layoutValue(
            layout, m_shortcuts.shortcutText(HotKeyAction::windowLayout(layout.id)), m_aliases.alias(layoutEntryID(layout))));
    return SettingsFileJSON(std::move(values));
}

// Before sizes and layouts were bound, the file's value was only kept aside, and the file showed
// an empty list while the stores held the user's records. That value, unchanged since, is no
// list to take over: it is forgotten, and the next write shows the stores.
bool KeptWindowManagementSettingsFile::isUnboundKeptValue(SettingsFileKey key, const SettingsFileJSON& value)
{
    const auto stored = m_defaults.value(QLatin1String(kDefaultsKey));
    if (!stored || !stored->asDictionary())
        return false;
    // A copy, because the entry is erased from it before the dictionary is stored again.
    DefaultsValue::Dictionary kept = *stored->asDictionary();
    const auto it = kept.find(keyText(key));
    if (it == kept.end())
        return false;
    // Parsed values are compared, not texts, so a difference in spacing does not count. Text that
    // cannot be parsed counts as different.
    bool same = false;
    if (const QString* text = it->second.asString())
        if (const auto json = readJSON(text->toUtf8()))
            same = *json == value;
    // The entry goes whether or not it matched. The question can thus be answered with true only
    // once for a kept value: writing the same list a second time applies it.
    kept.erase(it);
    m_defaults.setValue(QLatin1String(kDefaultsKey), DefaultsValue::dictionary(std::move(kept)));
    return same;
}

SettingsFileIssues KeptWindowManagementSettingsFile::applyCustomSizes(SettingsFileKey key, const SettingsFileJSON& value)
{
    // Has to come before any change to the stores: on a match the sizes, shortcuts and aliases all
    // stay as they are.
    if (isUnboundKeptValue(key, value))
        return {};
    const auto decoded = WindowManagementFileFormat::decodeCustomSizes(value);
    if (!decoded)
        return {SettingsFileIssue::invalidValue(key)};
    // Gathered before setSizes(), after which the removed sizes could no longer be named.
    std::set<QString> previous;
    for (const CustomWindowSize& size : m_sizes.sizes())
        previous.insert(sizeEntryID(size));
    const std::vector<CustomWindowSize> kept = m_sizes.sanitized(decoded->records);
    m_sizes.setSizes(kept);
    SettingsFileIssues issues;
    for (const QString& problem : decoded->problems)
        issues.push_back(SettingsFileIssue::invalidEntry(key, problem));
    // The shortfall is reported as a count. With five decoded sizes of which four are kept, the
    // message is made for one.
    if (kept.size() < decoded->records.size())
        issues.push_back(SettingsFileIssue::invalidEntry(
            key, WindowManagementFileFormat::skippedSizesMessage(int(decoded->records.size() - kept.size()))));
    // Read back from the store instead of from `kept`, so shortcuts and aliases are attached only
    // to sizes it really holds.
    std::vector<Record> records;
    for (const CustomWindowSize& size : m_sizes.sizes())
        records.push_back({size.id, size.name, sizeEntryID(size)});
    // The label prefix ends with an opening quotation mark; the called method adds the name and
    // the closing one.
    SettingsFileIssues more = applyRecordShortcutsAndAliases(decoded->shortcuts, decoded->aliases, records, previous,
                                                             HotKeyAction::Kind::customWindowSize, key, WindowManagementFileFormat::rules::settingsFileText("custom size") + QStringLiteral(" “"));
    issues.insert(issues.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return issues;
}

// Takes the same steps in the same order as applyCustomSizes(), with layouts; a change to one
// usually belongs in the other and in applyRooms() too.
SettingsFileIssues KeptWindowManagementSettingsFile::applyLayouts(SettingsFileKey key, const SettingsFileJSON& value)
{
    if (isUnboundKeptValue(key, value))
        return {};
    const auto decoded = WindowManagementFileFormat::decodeLayouts(value);
    if (!decoded)
        return {SettingsFileIssue::invalidValue(key)};
    std::set<QString> previous;
    for (const WindowLayout& layout : m_layouts.layouts())
        previous.insert(layoutEntryID(layout));
    const std::vector<WindowLayout> kept = m_layouts.sanitized(decoded->records);
    m_layouts.replaceAll(kept);
    SettingsFileIssues issues;
    for (const QString& problem : decoded->problems)
        issues.push_back(SettingsFileIssue::invalidEntry(key, problem));
    if (kept.size() < decoded->records.size())
        issues.push_back(SettingsFileIssue::invalidEntry(
            key, WindowManagementFileFormat::skippedLayoutsMessage(int(decoded->records.size() - kept.size()))));
    std::vector<Record> records;
    for (const WindowLayout& layout : m_layouts.layouts())
        records.push_back({layout.id, layout.name, layoutEntryID(layout)});
    SettingsFileIssues more = applyRecordShortcutsAndAliases(decoded->shortcuts, decoded->aliases, records, previous,
                                                             HotKeyAction::Kind::windowLayout, key, WindowManagementFileFormat::rules::settingsFileText("layout") + QStringLiteral(" “"));
    issues.insert(issues.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return issues;
}

// Both maps know three cases for a record: no entry leaves its shortcut or alias alone, an entry
// without a value clears the alias or passes an empty wish, and an entry with a text sets it.
// `records` is the store's list after the change, `previousEntries` the entry ids from before it.
SettingsFileIssues KeptWindowManagementSettingsFile::applyRecordShortcutsAndAliases(
    const std::map<QUuid, std::optional<QString>>& shortcuts, const std::map<QUuid, std::optional<QString>>& aliases,
    const std::vector<Record>& records, const std::set<QString>& previousEntries, HotKeyAction::Kind kind, SettingsFileKey key,
    const QString& labelPrefix)
{
    const auto action = [kind](const QUuid& id) { return HotKeyAction::withUuid(kind, id); };
    std::set<QUuid> ids;
    std::set<QString> entries;
    for (const Record& record : records) {
        ids.insert(record.id);
        entries.insert(record.entryID);
    }
    // The shortcuts and aliases of records the file no longer has go with them.
    std::vector<LauncherShortcuts::Wanted> wanted;
    // Goes through the bindings themselves, not the earlier records, so a binding whose record
    // vanished some other way is released too. A payload that is no UUID is passed over.
    for (const QString& payload : m_shortcuts.boundPayloads(kind)) {
        const QUuid id = QUuid::fromString(payload);
        if (!id.isNull() && !ids.contains(id))
            wanted.push_back({action(id), std::nullopt, {}});
    }
    std::set<QString> gone;
    // Both sets are sorted, as set_difference requires. With A and C before and A and B now, only
    // C is gone and loses its alias.
    std::set_difference(previousEntries.begin(), previousEntries.end(), entries.begin(), entries.end(), std::inserter(gone, gone.end()));
    if (!gone.empty())
        m_aliases.removeAliases(gone);
    // Aliases of gone records were removed first, so an alias the file moves from a deleted record
    // to a new one is already free.
    for (const Record& record : records)
        if (const auto it = aliases.find(record.id); it != aliases.end())
            m_aliases.setAlias(it->second.value_or(QString()), record.entryID);
    for (const Record& record : records)
        if (const auto it = shortcuts.find(record.id); it != shortcuts.end())
            wanted.push_back({action(record.id), it->second, labelPrefix + record.name + QStringLiteral("”")});
    // Releases and new shortcuts go in one call, the releases first in the list, so a shortcut can
    // pass from a deleted record to another one in the same write.
    return m_shortcuts.resolve(wanted, key);
}

namespace {

// The prefix is followed by the id in lower case without braces. Aliases of rooms are stored under
// this text, so another spelling would no longer find them.
QString roomEntryID(const Room& room) { return QStringLiteral("window-room:") + room.id.toString(QUuid::WithoutBraces).toLower(); }

} // namespace

SettingsFileJSON KeptWindowManagementSettingsFile::rooms(const RoomStore& store) const
{
    SettingsFileJSON::Array values;
    for (const Room& room : store.rooms())
        values.push_back(WindowManagementFileFormat::roomValue(room, m_shortcuts.shortcutText(HotKeyAction::windowRoom(room.id)),
                                                               m_aliases.alias(roomEntryID(room))));
    return SettingsFileJSON(std::move(values));
}

// Differs from sizes and layouts in one step: a room carries runtime state that the decoded
// records lack, and it is carried over from the stored room.
SettingsFileIssues KeptWindowManagementSettingsFile::applyRooms(RoomStore& store, SettingsFileKey key, const SettingsFileJSON& value)
{
    if (isUnboundKeptValue(key, value))
        return {};
    const auto decoded = WindowManagementFileFormat::decodeRooms(value);
    if (!decoded)
        return {SettingsFileIssue::invalidValue(key)};
    std::set<QString> previous;
    // Pointers into the store's own list, used only until replaceAll() changes that list.
    std::map<QUuid, const Room*> stored;
    for (const Room& room : store.rooms()) {
        previous.insert(roomEntryID(room));
        stored.emplace(room.id, &room);
    }
    std::vector<Room> merged;
    for (const Room& room : decoded->records) {
        const auto it = stored.find(room.id);
        // A room with a known id takes over the state of its stored counterpart; a new id goes in
        // as decoded. Without this, each edit of the file would reset the state of running rooms.
        merged.push_back(it == stored.end() ? room : room.adoptingRuntimeState(*it->second));
    }
    const std::vector<Room> kept = store.sanitized(merged);
    store.replaceAll(kept);
    SettingsFileIssues issues;
    for (const QString& problem : decoded->problems)
        issues.push_back(SettingsFileIssue::invalidEntry(key, problem));
    // Merging yields one room for each decoded one, so the difference counts exactly the rooms
    // that sanitized() dropped.
    if (kept.size() < decoded->records.size())
        issues.push_back(SettingsFileIssue::invalidEntry(
            key, WindowManagementFileFormat::skippedRoomsMessage(int(decoded->records.size() - kept.size()))));
    std::vector<Record> records;
    for (const Room& room : store.rooms())
        records.push_back({room.id, room.name, roomEntryID(room)});
    SettingsFileIssues more = applyRecordShortcutsAndAliases(decoded->shortcuts, decoded->aliases, records, previous,
                                                             HotKeyAction::Kind::windowRoom, key, WindowManagementFileFormat::rules::settingsFileText("room") + QStringLiteral(" “"));
    issues.insert(issues.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return issues;
}

} // namespace kv
