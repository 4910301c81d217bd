#pragma once
// One row of the launcher catalogue, its fourteen kinds with their constants, the identifier
// and deep-link scheme, the builders for the kinds whose items live in other features, and the
// built-in command entries.

#include "hotkeys/hot_key_action.h"
#include "launcher/entry_icon.h"
#include "settings/values/launcher_settings_types.h"
#include "launcher/matching/fuzzy_match.h"
#include "launcher/matching/search_profile.h"
#include "launcher/settings_tab.h"
#include "platform/clock.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kv {

// Background refresh state of an extension command.
struct ExtensionRefreshState {
    enum class State { active, idle, failed };
    State state = State::idle;
    QString message;
    friend bool operator==(const ExtensionRefreshState&, const ExtensionRefreshState&) = default;
};

struct AppEntry {
    enum class Kind {
        application, systemSettings, command, quickAction, customCommand, snippet, systemAction,
        windowCommand, windowLayout, windowRoom, quicklink, appleShortcut, extensionCommand, meeting
    };

    struct KindDescriptor {
        const char* label;
        const char* sectionTitle;
        const char* openVerb;
        bool canHideFromSearch;
        bool canRevealInFinder;
        bool canDragOut;
        bool isSymbolIcon;
        int rankPriority;
    };

    QString id;
    QString name;
    QUrl url;
    std::optional<QString> bundleID;
    Kind kind = Kind::command;
    std::optional<QString> primaryInstallationID;
    std::optional<SettingsTab> settingsOwner;
    std::optional<QString> subtitle;
    // The subtitle tells the entry's state ("Turned off · Return turns it on"), not what the
    // entry is: it is shown but not searched, so that its words find no row.
    bool subtitleIsStatus = false;
    std::optional<ExtensionRefreshState> backgroundRefresh;
    QStringList alternateTitles;
    std::optional<QString> symbolName;
    QStringList keywords;
    std::int64_t iconStamp = 0;
    std::optional<EntryIcon> iconOverride;
    std::optional<QString> ownerName;
    std::optional<WallTime> installedAt;
    SearchProfile search = SearchProfile::empty();

    friend bool operator==(const AppEntry&, const AppEntry&) = default;

    // The key under which aliases, learned use, favourites and hidden items name the entry.
    const QString& itemKey() const { return bundleID ? *bundleID : id; }

    struct SearchFields {
        QString title;
        QStringList alternateTitles;
        std::optional<QString> subtitle;
        QStringList keywords;
    };
    SearchFields searchFields() const;
    static std::vector<AppEntry> withSearchProfiles(std::vector<AppEntry> entries);
    void addAlternateTitle(const QString& title);

    // The action a shortcut recorded for this entry binds, if it can carry one.
    std::optional<HotKeyAction> hotKeyAction() const;

    // The built-in command this entry stands for, from its identifier.
    std::optional<CommandID> commandID() const;

    // Symbol and tint of system actions and window commands, which their features own.
    struct SymbolLookup {
        std::function<std::optional<std::pair<QString, IconTint>>(const QString& entryID)> systemAction;
        std::function<std::optional<QString>(const QString& entryID)> windowCommand;
    };
    EntryIcon symbol(const SymbolLookup& lookup = {}) const;
    EntryIcon shownIcon(const SymbolLookup& lookup = {}) const { return iconOverride ? *iconOverride : symbol(lookup); }
    QString iconIdentity(const SymbolLookup& lookup = {}) const;

    // Builders; UUIDs are lower case in identifiers and upper case in deep links.
    static AppEntry windowLayoutEntry(const QUuid& uuid, const QString& name, const std::optional<QString>& iconSymbol);
    static AppEntry roomEntry(const QUuid& uuid, const QString& name);
    static AppEntry windowCommandEntry(const QString& identifier, const QString& name, const QString& englishName);
    static AppEntry customWindowSizeEntry(const QUuid& uuid, const QString& name);
    static AppEntry quickActionEntry(const QUuid& uuid, const QString& name, const std::optional<QString>& iconSymbol);
    static AppEntry customCommandEntry(const QUuid& uuid, const QString& name, const std::optional<QString>& iconSymbol);
    // `symbolName`: the quicklink's own symbol, else the symbol of its link's destination.
    static AppEntry quicklinkEntry(const QUuid& uuid, const QString& name, const std::optional<QString>& symbolName);
    static AppEntry systemActionEntry(const QString& identifier, const QString& name, const QString& englishName);
    // A snippet, identified by the standardized path of its file.
    static AppEntry snippetEntry(const QString& filePath, const QString& name, const std::optional<QString>& keyword);

    // Built-in commands.
    static AppEntry commandEntry(CommandID command, const std::optional<QUrl>& url = std::nullopt,
                                 const std::optional<QString>& subtitle = std::nullopt);
    // Every command but openInBrowser and runShellCommand, sorted by title; built once.
    static const std::vector<AppEntry>& allCommandEntries();
    // The row that leads to the extensions' settings pane, where extensions are switched on and
    // added: the way in for a user who types "extension" before any is installed.
    static AppEntry extensionSettingsEntry();
    // The settings tab a row of that sort opens, read from its identifier.
    static std::optional<QString> settingsTabOfEntry(const QString& id);
    static std::optional<AppEntry> cachedCommandEntry(CommandID command);
    static std::vector<AppEntry> featureCommandEntries(SettingsTab tab);
    static std::optional<SettingsTab> commandOwner(CommandID command);
    // The openInBrowser entry when `webAddressOf` reads the query as a web address.
    static std::optional<AppEntry> openInBrowserEntry(const QString& query,
                                                      const std::function<std::optional<QUrl>(const QString&)>& webAddressOf);
};

QString kindRawValue(AppEntry::Kind kind);
std::optional<AppEntry::Kind> kindFromRawValue(const QString& raw);
const AppEntry::KindDescriptor& kindDescriptor(AppEntry::Kind kind);
const std::vector<AppEntry::Kind>& allKinds();
// The entry identifier's kind word ("window-layout") for a deep link of the same item.
QString deepLinkFor(const QString& entryID);

// Kind names in queries: the whole query naming a kind, and the kinds a query names.
namespace KindNames {
// Folded label and section title (English and interface language) to kind.
std::optional<AppEntry::Kind> byName(const QString& foldedName);
std::set<AppEntry::Kind> namedBy(const QString& foldedText, const FuzzyMatch::Query& matchText);
}

} // namespace kv
