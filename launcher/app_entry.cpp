/*
 * Builds the launcher's entries and derives from them what searching, hot keys and icons need. The
 * factories set each entry's id and kind, and commandID(), hotKeyAction() and symbol() later steer
 * by these. withSearchProfiles() turns searchFields() into a profile, shared through a memo behind
 * a mutex, so an entry's titles and keywords must be complete before it runs. A Kind's integer
 * value indexes the descriptors, the raw values and the words of KindNames, which works out the
 * kinds a typed text names.
 */
#include "launcher/app_entry.h"

#include "launcher/command_info.h"
#include "launcher/matching/name_order.h"
#include "launcher/matching/text_folding.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <algorithm>
#include <mutex>

namespace kv {
namespace {

using Kind = AppEntry::Kind;

// One row per Kind, found by the enum's integer value, so the rows must keep the order of the enum
// and of kKindRawValues. A new kind needs a row in both tables and a higher count in the loops
// that run to 14. The label and section title are also translation keys, and KindNames accepts
// them in English whatever the language.
const AppEntry::KindDescriptor kDescriptors[] = {
    {"Application", "Applications", "Open Application", true, true, true, false, 4},
    {"Desktop Setting", "Desktop Settings", "Open Desktop Setting", true, true, false, false, 1},
    {"Command", "Commands", "Run Command", true, false, false, true, 3},
    {"Quick Action", "Quick Actions", "Run Quick Action", true, false, false, true, 3},
    {"Custom Command", "Custom Commands", "Run Custom Command", false, false, false, true, 3},
    {"Snippet", "Snippets", "Paste Snippet", false, true, false, true, 3},
    {"System Action", "System Actions", "Run System Action", true, false, false, true, 3},
    {"Window Command", "Window Management", "Move Window", true, false, false, true, 3},
    {"Window Layout", "Window Layouts", "Arrange Windows", true, false, false, true, 3},
    {"Room", "Rooms", "Enter Room", true, false, false, true, 3},
    {"Quicklink", "Quicklinks", "Open Quicklink", false, false, false, true, 2},
    {"Apple Shortcut", "Apple Shortcuts", "Run Shortcut", true, false, false, false, 3},
    {"Extension", "Extensions", "Run Command", true, false, false, true, 3},
    {"Meeting", "Meetings", "Join Meeting", false, false, false, true, 1},
};

// In the order of the enum: kindRawValue() reads a name by position, and kindFromRawValue() turns
// the position found back into a Kind.
const char* const kKindRawValues[] = {
    "application", "systemSettings", "command", "quickAction", "customCommand", "snippet", "systemAction",
    "windowCommand", "windowLayout", "windowRoom", "quicklink", "appleShortcut", "extensionCommand", "meeting",
};

// Entry ids carry a UUID in lower case and the deep links built beside them carry it in upper
// case. deepLinkFor() on such an id therefore gives the lower-case spelling, so compare these
// links without regard to the case of the UUID.
QString lowerUuid(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toLower(); }
QString upperUuid(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

// Sets the four fields that the link-based factories share; the others keep their defaults until
// the factory fills them in.
AppEntry basic(QString id, QString name, QString deepLink, Kind kind)
{
    AppEntry entry;
    entry.id = std::move(id);
    entry.name = std::move(name);
    entry.url = QUrl(deepLink);
    entry.kind = kind;
    return entry;
}

// The settings tab that owns each feature command. commandOwner() searches it for a command and
// takes the first tab that lists it, while featureCommandEntries() returns a tab's commands in the
// order written here.
const std::vector<std::pair<SettingsTab, std::vector<CommandID>>>& featureCommands()
{
    using C = CommandID;
    using T = SettingsTab;
    static const std::vector<std::pair<SettingsTab, std::vector<CommandID>>> table{
        {T::commands, {C::createCustomCommand, C::searchCustomCommands}},
        {T::quicklinks, {C::createQuicklink, C::searchQuicklinks, C::importQuicklinks, C::exportQuicklinks}},
        {T::clipboard, {C::clipboardHistory, C::pasteSequentially}},
        {T::snippets, {C::searchSnippets, C::createSnippet}},
        {T::fileSearch, {C::searchFiles}},
        {T::windowManagement, {C::createWindowLayout, C::captureWindowLayout, C::switchRoom, C::createRoom,
                               C::switchToPreviousRoom, C::tidyCurrentRoom}},
        {T::navigation, {C::switchWindows, C::switchWindowsBackwards, C::searchMenuItems}},
        {T::notes, {C::showNotes, C::createNote, C::searchNotes}},
        {T::calendar, {C::joinNextMeeting, C::mySchedule, C::createEvent, C::copyMeetingLink, C::openInCalendar}},
        {T::emoji, {C::searchEmoji}},
        {T::ai, {C::quickAI, C::aiChat}},
        {T::quickActions, {C::fixGrammar, C::rewrite, C::translate, C::summarize}},
    };
    return table;
}

// These are the commands of the quickActions row in featureCommands(). commandEntry() gives them
// Kind::quickAction instead of Kind::command, so a built-in action added to that row belongs here
// as well.
bool isBuiltInQuickAction(CommandID c)
{
    return c == CommandID::fixGrammar || c == CommandID::rewrite || c == CommandID::translate || c == CommandID::summarize;
}

// The English text is the key itself, and Qt returns the key when it has no translation, so an
// untranslated label comes back in English.
QString localizedKindText(const char* key) { return QCoreApplication::translate("AppEntry.Kind", key); }

} // namespace

QString kindRawValue(Kind kind) { return QString::fromLatin1(kKindRawValues[static_cast<int>(kind)]); }

std::optional<Kind> kindFromRawValue(const QString& raw)
{
    // The comparison is exact and respects case: "snippet" sits at position 5 and gives
    // Kind::snippet, while "Snippet" gives nullopt.
    for (int i = 0; i < 14; ++i) {
        if (raw == QLatin1String(kKindRawValues[i]))
            return static_cast<Kind>(i);
    }
    return std::nullopt;
}

const AppEntry::KindDescriptor& kindDescriptor(Kind kind) { return kDescriptors[static_cast<int>(kind)]; }

const std::vector<Kind>& allKinds()
{
    static const std::vector<Kind> kinds = [] {
        std::vector<Kind> all;
        for (int i = 0; i < 14; ++i)
            all.push_back(static_cast<Kind>(i));
        return all;
    }();
    return kinds;
}

QString deepLinkFor(const QString& entryID)
{
    // "kind:rest" as kestrova://kind/rest, the rest escaped as a link's path is read back.
    const qsizetype colon = entryID.indexOf(QLatin1Char(':'));
    // Covers both an id without a colon, where indexOf gives -1, and one that starts with it,
    // where the kind would be empty.
    if (colon <= 0)
        return {};
    return QStringLiteral("kestrova://") + entryID.left(colon) + QLatin1Char('/')
           + QString::fromLatin1(QUrl::toPercentEncoding(entryID.mid(colon + 1), QByteArrayLiteral("!$&'()*+,;=:@/")));
}

AppEntry::SearchFields AppEntry::searchFields() const
{
    // A subtitle that only reports a status is not searched, and the owner's name takes its place
    // below.
    const std::optional<QString> searched = subtitleIsStatus ? std::nullopt : subtitle;
    // The profile has a single subtitle slot. With subtitle "Work" and owner "Mail", "Work" fills
    // the slot and "Mail" joins the keywords; if "Work" is a status, "Mail" fills the slot and no
    // keyword is added.
    SearchFields fields{name, alternateTitles, searched ? searched : ownerName, keywords};
    if (searched && ownerName)
        fields.keywords.append(*ownerName);
    return fields;
}

namespace {

// The profiles made so far, by the texts they were made from. The catalogue is built again whole
// whenever one of its lists changes, and most entries come back with the texts they had; the
// built-in lists' profiles are made on a worker while the program starts, and the main thread
// finds them made when it first builds the list. The language does not change in a process.
class ProfileMemo {
public:
    std::optional<SearchProfile> find(const QString& key)
    {
        const std::lock_guard hold(m_lock);
        const auto found = m_made.constFind(key);
        if (found == m_made.cend())
            return std::nullopt;
        // Returned as a copy made under the lock, since an insert on another thread may clear the
        // hash right after.
        return *found;
    }
    void insert(const QString& key, const SearchProfile& profile)
    {
        const std::lock_guard hold(m_lock);
        // Renamed and deleted items leave theirs behind: a full memo starts again.
        if (m_made.size() >= kMost)
            m_made.clear();
        // Two threads may both miss the same key and each insert a profile; the later one replaces
        // the other, and both were made from the same texts.
        m_made.insert(key, profile);
    }

private:
    // The size is tested before inserting, so the hash never holds more than this. With 8192
    // profiles in it, the next insert clears them and leaves one.
    static constexpr qsizetype kMost = 8192;
    std::mutex m_lock;
    QHash<QString, SearchProfile> m_made;
};

ProfileMemo& profileMemo()
{
    // Created on the first call; C++ lets only one thread initialise a local static, so the worker
    // and the main thread can both come here first.
    static ProfileMemo memo;
    return memo;
}

// Each text with its length before it, so that no two sets of texts share a key.
QString profileKey(const AppEntry::SearchFields& fields)
{
    // The title "Ab" with the keyword "cd" gives "t2:Abk2:cd". The tag letter keeps equal texts in
    // different fields apart, so an alternate title "cd" gives a different key. A field that
    // searchFields() gains must be added here too, or entries that differ only in it would share a
    // profile.
    QString key;
    const auto add = [&key](QChar tag, const QString& text) {
        key += tag;
        key += QString::number(text.size());
        key += u':';
        key += text;
    };
    add(u't', fields.title);
    for (const QString& title : fields.alternateTitles)
        add(u'a', title);
    if (fields.subtitle)
        add(u's', *fields.subtitle);
    for (const QString& keyword : fields.keywords)
        add(u'k', keyword);
    return key;
}

} // namespace

std::vector<AppEntry> AppEntry::withSearchProfiles(std::vector<AppEntry> entries)
{
    ProfileMemo& memo = profileMemo();
    for (AppEntry& entry : entries) {
        const SearchFields fields = entry.searchFields();
        const QString key = profileKey(fields);
        if (auto made = memo.find(key)) {
            entry.search = std::move(*made);
            continue;
        }
        // The profile is made outside the memo's lock, which is held only for the lookup and the
        // insert, so a slow build does not hold up the other thread.
        entry.search = SearchProfile(fields.title, fields.alternateTitles, fields.subtitle, fields.keywords);
        memo.insert(key, entry.search);
    }
    return entries;
}

void AppEntry::addAlternateTitle(const QString& title)
{
    if (title.isEmpty())
        return;
    // Titles are compared as folded for search, so a spelling that differs only in what folding
    // removes is not added again. The first spelling is the one kept. The entry's name takes part
    // in the comparison, so it must be set before this is called.
    const QString folded = foldForSearch(title);
    if (foldForSearch(name) == folded)
        return;
    for (const QString& existing : alternateTitles) {
        if (foldForSearch(existing) == folded)
            return;
    }
    alternateTitles.append(title);
}

std::optional<HotKeyAction> AppEntry::hotKeyAction() const
{
    // Applications and settings panes are bound by their bundle ID and have no action without one.
    // Extension commands and meetings yield none here. Any other kind, a newly added one included,
    // falls to the default and is bound through its entry id.
    switch (kind) {
    case Kind::application:
        return bundleID ? std::optional(HotKeyAction::app(*bundleID)) : std::nullopt;
    case Kind::systemSettings:
        return bundleID ? std::optional(HotKeyAction::settingsPane(*bundleID)) : std::nullopt;
    case Kind::extensionCommand:
    case Kind::meeting:
        return std::nullopt;
    default:
        return HotKeyAction::fromEntryID(id);
    }
}

// Works from the id alone, which commandEntry() sets to the command's raw value.
std::optional<CommandID> AppEntry::commandID() const { return commandFromRawValue(id); }

EntryIcon AppEntry::symbol(const SymbolLookup& lookup) const
{
    if (!kindDescriptor(kind).isSymbolIcon)
        return EntryIcon::file(iconStamp);
    // The entry's own symbol wins over the fallback. Kinds that do not go through this helper
    // ignore symbolName.
    auto symbolOr = [this](const char* fallback) { return symbolName ? *symbolName : QString::fromLatin1(fallback); };
    switch (kind) {
    case Kind::command:
    case Kind::quickAction:
        // Command and quick action entries made by commandEntry() are resolved here through their
        // id. A quick action whose id names no command goes on to its own symbol or the wand, and
        // such a command gets the question mark.
        if (const auto command = commandID())
            return EntryIcon::tile(commandSymbolName(*command), commandTint(*command));
        if (kind == Kind::command)
            return EntryIcon::symbol(QStringLiteral("questionmark"));
        return EntryIcon::tile(symbolOr("wand.and.stars"), IconTint::indigo);
    case Kind::customCommand:
        return EntryIcon::tile(symbolOr("terminal"), IconTint::graphite);
    case Kind::snippet:
        return EntryIcon::tile(QStringLiteral("text.quote"), IconTint::brown);
    case Kind::systemAction:
        // The lookup's functions may be unset, so each is tested before it is called. An unset
        // function and an id it does not know end in the same fallback.
        if (lookup.systemAction) {
            if (const auto found = lookup.systemAction(id))
                return EntryIcon::tile(found->first, found->second);
        }
        return EntryIcon::symbol(QStringLiteral("questionmark"));
    case Kind::windowCommand:
        if (lookup.windowCommand) {
            if (const auto found = lookup.windowCommand(id))
                return EntryIcon::tile(*found, IconTint::mint);
        }
        return EntryIcon::tile(QStringLiteral("macwindow.and.cursorarrow"), IconTint::mint);
    case Kind::windowLayout:
        return EntryIcon::tile(symbolOr("rectangle.3.group"), IconTint::mint);
    case Kind::windowRoom:
        return EntryIcon::tile(QStringLiteral("door.left.hand.open"), IconTint::mint);
    case Kind::quicklink:
        return EntryIcon::tile(symbolOr("link"), IconTint::blue);
    case Kind::meeting:
        return EntryIcon::tile(symbolOr("video.fill"), IconTint::red);
    case Kind::extensionCommand:
        return EntryIcon::symbol(symbolOr("questionmark"));
    default:
        return EntryIcon::file(iconStamp);
    }
}

// A text that changes when the icon to be drawn changes. The prefix keeps the cases apart, so a
// symbol and a tile of the same name differ, and a tile also differs by its tint.
QString EntryIcon::identity() const
{
    switch (kind) {
    case Case::file: return QStringLiteral("file:") + QString::number(stamp);
    case Case::symbol: return QStringLiteral("symbol:") + name;
    case Case::tile: return QStringLiteral("tile:%1:%2").arg(static_cast<int>(tint)).arg(name);
    // 17 significant digits are enough to tell any two doubles apart, so close extents do not
    // merge. The name is filled in last because arg() also replaces markers in text already
    // inserted, and a name holding "%2" would otherwise be altered.
    case Case::artwork: return QStringLiteral("artwork:%1:%2").arg(extent, 0, 'g', 17).arg(name);
    case Case::contentType: return QStringLiteral("type:") + name;
    }
    return {};
}

QString AppEntry::iconIdentity(const SymbolLookup& lookup) const
{
    // A file icon's identity holds only its stamp, so the entry id is needed to keep two files
    // with the same stamp apart.
    return id + QLatin1Char('|') + shownIcon(lookup).identity();
}

AppEntry AppEntry::windowLayoutEntry(const QUuid& uuid, const QString& name, const std::optional<QString>& iconSymbol)
{
    AppEntry e = basic(QStringLiteral("window-layout:") + lowerUuid(uuid), name,
                       QStringLiteral("kestrova://window-layout/") + upperUuid(uuid), Kind::windowLayout);
    e.symbolName = iconSymbol;
    return e;
}

AppEntry AppEntry::roomEntry(const QUuid& uuid, const QString& name)
{
    return basic(QStringLiteral("window-room:") + lowerUuid(uuid), name,
                 QStringLiteral("kestrova://window-room/") + upperUuid(uuid), Kind::windowRoom);
}

AppEntry AppEntry::windowCommandEntry(const QString& identifier, const QString& name, const QString& englishName)
{
    AppEntry e = basic(QStringLiteral("window-command:") + identifier, name,
                       QStringLiteral("kestrova://window-command/") + identifier, Kind::windowCommand);
    // Lets the command be found by its English name when the name shown is in another language.
    e.alternateTitles = {englishName};
    return e;
}

AppEntry AppEntry::customWindowSizeEntry(const QUuid& uuid, const QString& name)
{
    // Has the kind of the window commands but its own prefix, "window-size:", so its id cannot
    // collide with a "window-command:" one.
    return basic(QStringLiteral("window-size:") + lowerUuid(uuid), name,
                 QStringLiteral("kestrova://window-size/") + upperUuid(uuid), Kind::windowCommand);
}

AppEntry AppEntry::quickActionEntry(const QUuid& uuid, const QString& name, const std::optional<QString>& iconSymbol)
{
    AppEntry e = basic(QStringLiteral("quick-action:") + lowerUuid(uuid), name,
                       QStringLiteral("kestrova://quick-action/") + upperUuid(uuid), Kind::quickAction);
    e.symbolName = iconSymbol;
    return e;
}

AppEntry AppEntry::customCommandEntry(const QUuid& uuid, const QString& name, const std::optional<QString>& iconSymbol)
{
    AppEntry e = basic(QStringLiteral("custom-command:") + lowerUuid(uuid), name,
                       QStringLiteral("kestrova://custom-command/") + upperUuid(uuid), Kind::customCommand);
    e.symbolName = iconSymbol;
    return e;
}

AppEntry AppEntry::quicklinkEntry(const QUuid& uuid, const QString& name, const std::optional<QString>& symbolName)
{
    AppEntry e = basic(QStringLiteral("quicklink:") + lowerUuid(uuid), name,
                       QStringLiteral("kestrova://quicklink/") + upperUuid(uuid), Kind::quicklink);
    e.symbolName = symbolName;
    return e;
}

AppEntry AppEntry::systemActionEntry(const QString& identifier, const QString& name, const QString& englishName)
{
    AppEntry e = basic(QStringLiteral("system-action:") + identifier, name,
                       QStringLiteral("kestrova://system-action/") + identifier, Kind::systemAction);
    e.alternateTitles = {englishName};
    return e;
}

AppEntry AppEntry::snippetEntry(const QString& filePath, const QString& name, const std::optional<QString>& keyword)
{
    // The id is made from the cleaned path, so "/a//b.txt" and "/a/./b.txt" both give
    // "snippet:/a/b.txt" and name one entry. The path is not made absolute, and the url is the
    // file itself, not a deep link.
    const QString path = QDir::cleanPath(filePath);
    AppEntry e;
    e.id = QStringLiteral("snippet:") + path;
    e.name = name;
    e.url = QUrl::fromLocalFile(path);
    e.kind = Kind::snippet;
    // An empty keyword counts as none, so no empty alternate title reaches the search.
    if (keyword && !keyword->isEmpty())
        e.alternateTitles = {*keyword};
    return e;
}

std::optional<SettingsTab> AppEntry::commandOwner(CommandID command)
{
    for (const auto& [tab, commands] : featureCommands()) {
        if (std::find(commands.begin(), commands.end(), command) != commands.end())
            return tab;
    }
    // Commands in no tab's list, such as CommandID::settings, have no owner.
    return std::nullopt;
}

AppEntry AppEntry::commandEntry(CommandID command, const std::optional<QUrl>& url, const std::optional<QString>& subtitle)
{
    AppEntry e;
    e.id = commandRawValue(command);
    e.name = commandTitle(command);
    // A given url replaces the deep link; openInBrowserEntry() passes the web address this way.
    e.url = url ? *url : QUrl(deepLinkFor(e.id));
    e.kind = isBuiltInQuickAction(command) ? Kind::quickAction : Kind::command;
    e.settingsOwner = commandOwner(command);
    e.subtitle = subtitle;
    // This assignment replaces the whole list, so it has to come before the titles added below.
    e.alternateTitles = {QString::fromUtf8(commandTitleKey(command))};
    if (command == CommandID::settings) {
        // Inside the program its settings are plainly "Settings", the word a newcomer types: as
        // an exact title it leads every entry that only contains the word ("Qt6 Settings"),
        // and it still yields to an application called exactly that, the desktop's own.
        e.addAlternateTitle(QCoreApplication::translate("CommandID", "Settings"));
        // Where the translation above is also "Settings", addAlternateTitle() finds it already
        // there and adds nothing.
        e.addAlternateTitle(QStringLiteral("Settings"));
    }
    return e;
}

AppEntry AppEntry::extensionSettingsEntry()
{
    AppEntry e;
    e.id = QStringLiteral("settings:extensions");
    e.name = QCoreApplication::translate("Launcher", "Extension Settings");
    e.url = QUrl(QStringLiteral("kestrova://settings/extensions"));
    e.kind = Kind::command;
    // Typed alone, "extension" and "extensions" name the kind of extension commands; the row is
    // listed with that kind under both, and found under the words of the pane it leads to.
    e.alternateTitles = {QStringLiteral("Extension Settings"), QStringLiteral("Extensions"), QStringLiteral("Extension")};
    e.keywords = {QCoreApplication::translate("Launcher", "Add Extension"), QCoreApplication::translate("Launcher", "Enable Extensions")};
    // symbol() does not look at this override; it picks an icon by kind and id only.
    e.iconOverride = EntryIcon::tile(QStringLiteral("puzzlepiece.extension"), IconTint::purple);
    return e;
}

std::optional<QString> AppEntry::settingsTabOfEntry(const QString& id)
{
    static const QString prefix = QStringLiteral("settings:");
    // "settings:extensions" gives "extensions", while the bare "settings:" gives nullopt. The rest
    // is returned as it stands, without a check that such a tab exists.
    if (!id.startsWith(prefix) || id.size() == prefix.size())
        return std::nullopt;
    return id.mid(prefix.size());
}

const std::vector<AppEntry>& AppEntry::allCommandEntries()
{
    static const std::vector<AppEntry> entries = [] {
        std::vector<AppEntry> all;
        for (CommandID command : allCases<CommandID>()) {
            // openInBrowser has no fixed entry: openInBrowserEntry() makes one for each query,
            // with the address it leads to.
            if (command == CommandID::openInBrowser || command == CommandID::runShellCommand)
                continue;
            all.push_back(commandEntry(command));
        }
        const NameOrder::CaseInsensitiveCollator collator;
        // Sorted by the shown title. Being stable, the sort leaves titles the collator finds equal
        // in the order of allCases(). This happens once, and later calls get the same list.
        std::stable_sort(all.begin(), all.end(),
                         [&](const AppEntry& a, const AppEntry& b) { return collator.compare(a.name, b.name) < 0; });
        return all;
    }();
    return entries;
}

// Returns a copy of the prepared entry, without building it anew. The two commands that
// allCommandEntries() leaves out give nullopt.
std::optional<AppEntry> AppEntry::cachedCommandEntry(CommandID command)
{
    const QString id = commandRawValue(command);
    for (const AppEntry& entry : allCommandEntries()) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

std::vector<AppEntry> AppEntry::featureCommandEntries(SettingsTab tab)
{
    std::vector<AppEntry> entries;
    for (const auto& [owner, commands] : featureCommands()) {
        if (owner != tab)
            continue;
        // Built anew on each call and left in the table's order, not sorted by name. A tab without
        // a row gives an empty list.
        for (CommandID command : commands)
            entries.push_back(commandEntry(command));
    }
    return entries;
}

std::optional<AppEntry> AppEntry::openInBrowserEntry(const QString& query,
                                                     const std::function<std::optional<QUrl>(const QString&)>& webAddressOf)
{
    // The conversion from query to address is the caller's. Without one, or when it finds no
    // address in the query, there is no entry to offer.
    if (!webAddressOf)
        return std::nullopt;
    const auto address = webAddressOf(query);
    if (!address)
        return std::nullopt;
    return commandEntry(CommandID::openInBrowser, *address, QCoreApplication::translate("AppEntry", "URL"));
}

namespace KindNames {
namespace {

// byName answers whole names; words serves partial ones. The position in words is the Kind's
// integer value, so it must be filled in the order of allKinds(). Both hold texts folded for
// search.
struct Tables {
    QHash<QString, Kind> byName;
    std::vector<QStringList> words;
};

const Tables& tables()
{
    static const Tables t = [] {
        Tables built;
        // English names are gathered apart and inserted after the loop. Inserting into a QHash
        // replaces an equal key, so where a translated name of one kind folds to the English name
        // of another, the English meaning wins.
        QHash<QString, Kind> english;
        for (Kind kind : allKinds()) {
            const auto& d = kindDescriptor(kind);
            const QString englishLabel = QString::fromUtf8(d.label);
            const QString englishTitle = QString::fromUtf8(d.sectionTitle);
            const QString localLabel = localizedKindText(d.label);
            const QString localTitle = localizedKindText(d.sectionTitle);
            built.byName.insert(foldForSearch(localLabel), kind);
            built.byName.insert(foldForSearch(localTitle), kind);
            english.insert(foldForSearch(englishLabel), kind);
            english.insert(foldForSearch(englishTitle), kind);
            QStringList words{foldForSearch(englishLabel), foldForSearch(englishTitle)};
            for (const QString& local : {localLabel, localTitle}) {
                // An untranslated label adds nothing, which leaves such a kind with just its two
                // English words.
                if (local != englishLabel && local != englishTitle)
                    words.append(foldForSearch(local));
            }
            built.words.push_back(words);
        }
        for (auto it = english.cbegin(); it != english.cend(); ++it)
            built.byName.insert(it.key(), it.value());
        return built;
    }();
    return t;
}

// Matches a whole name, or a part that starts where a word starts. For the name "window
// management", "win" matches as a prefix and "man" because a space stands before it, while "age"
// fails because an "n" does.
bool wordMatches(const QString& word, const QString& q, qsizetype queryCharacters)
{
    if (word == q)
        return true;
    // One or two characters would begin too many names, so such a short query must equal a name
    // exactly.
    if (queryCharacters <= 2)
        return false;
    if (word.startsWith(q))
        return true;
    const qsizetype found = word.indexOf(q);
    if (found < 0)
        return false;
    if (found == 0)
        return true;
    const QChar before = word[found - 1];
    // A character beyond U+FFFF takes two QChars. Half of one is no letter by itself and would
    // pass for a word boundary, so the pair is joined before it is tested.
    if (before.isLowSurrogate() && found >= 2) {
        const char32_t scalar = QChar::surrogateToUcs4(word[found - 2], before);
        return !QChar::isLetterOrNumber(scalar);
    }
    return !before.isLetterOrNumber();
}

} // namespace

// Takes a text already folded by foldForSearch(), as the keys are; an unfolded one may miss.
std::optional<Kind> byName(const QString& foldedName)
{
    const auto& table = tables().byName;
    const auto it = table.constFind(foldedName);
    if (it == table.constEnd())
        return std::nullopt;
    return it.value();
}

std::set<Kind> namedBy(const QString& foldedText, const FuzzyMatch::Query& matchText)
{
    // A text that is exactly one kind's name means that kind alone. With names folded to lower
    // case, "command" gives only Kind::command, though "custom command" contains it too, while the
    // unfinished "comm" gives the custom and window commands as well.
    if (const auto kind = byName(foldedText))
        return {*kind};
    std::set<Kind> result;
    const QString& q = matchText.text;
    if (q.isEmpty())
        return result;
    const qsizetype characters = matchText.characters.size();
    const auto& words = tables().words;
    for (size_t i = 0; i < words.size(); ++i) {
        for (const QString& word : words[i]) {
            if (wordMatches(word, q, characters)) {
                // words is in the order of the enum, so the index converts straight back to the
                // Kind. One matching name is enough to count the kind.
                result.insert(static_cast<Kind>(i));
                break;
            }
        }
    }
    return result;
}

} // namespace KindNames
} // namespace kv
