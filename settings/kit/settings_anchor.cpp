/*
 * Builds, lists, hashes and converts the names of places in the settings panes. of() turns a tab
 * and an English title into an anchor in the interface language, and all() runs a fixed table
 * through it once. The encode and decode pairs carry anchors and targets as JSON, the target
 * functions nesting the anchor ones; decoding stops at the first error and hands it back to the
 * caller.
 */
#include "settings/kit/settings_anchor.h"

#include "core/localized_text.h"
#include "settings/kit/settings_tabs.h"

#include <cstring>

namespace kv {

SettingsAnchor SettingsAnchor::of(SettingsTab tab, const char* englishTitle)
{
    // Words that name something else elsewhere are translated under a key of their own.
    struct Keyed {
        SettingsTab tab;
        const char* english;
        const char* key;
    };
    static const Keyed keyed[]{
        {SettingsTab::appleShortcuts, "Shortcuts", "apple-shortcuts-section"},
        {SettingsTab::extensions, "Installed", "extensions-installed-section"},
        {SettingsTab::extensions, "Install", "extensions-install-section"},
    };
    // strcmp compares the letters, as two equal literals may have different addresses, and the tab
    // must match too. "Install" under extensions gets its own key, while "Extensions" there falls
    // through to tr(). englishTitle must not be null.
    for (const Keyed& k : keyed)
        if (k.tab == tab && std::strcmp(k.english, englishTitle) == 0)
            return {tab, localized(k.key, QString::fromUtf8(englishTitle))};
    return {tab, tr(englishTitle)};
}

const std::vector<SettingsAnchor>& SettingsAnchor::all()
{
    using T = SettingsTab;
    // Built on the first call and kept for the life of the program, so the titles hold the wording
    // looked up at that moment, and the returned reference stays valid.
    static const std::vector<SettingsAnchor> anchors = [] {
        const std::vector<std::pair<SettingsTab, std::vector<const char*>>> table{
            {T::general, {"Global Shortcuts", "Search", "Hyper Key", "Appearance", "Compact Shortcuts", "Calculator", "General", "Deeplinks"}},
            {T::iCloudSync, {"Cloud Sync", "Content", "General Settings", "Always Synced", "Not Synced", "Computers", "Sync Server Data"}},
            {T::applications, {"Search Scopes", "Applications"}},
            {T::systemSettings, {"Desktop Settings"}},
            {T::systemActions, {"System Actions"}},
            {T::commands, {"Commands", "Custom Commands"}},
            {T::quicklinks, {"Quicklinks", "Commands", "Behaviour", "Import & Export"}},
            {T::appleShortcuts, {"Apple Shortcuts", "Shortcuts"}},
            {T::fallbacks, {"Fallbacks"}},
            {T::clipboard, {"Clipboard", "Commands", "History", "Excluded Applications"}},
            {T::snippets, {"Snippets", "Commands", "Library"}},
            {T::fileSearch, {"File Search", "Index", "Commands", "Search Scopes", "Ignore Patterns"}},
            {T::windowManagement, {"Window Management", "Window Layouts", "Rooms", "Layout and Room Commands", "Options", "Custom Sizes"}},
            {T::navigation, {"Navigation", "Commands", "Search Menu Bar Items"}},
            {T::notes, {"Notes", "Options", "Commands"}},
            {T::calendar, {"Calendar", "Commands", "Joining", "System Tray", "Calendars"}},
            {T::emoji, {"Commands", "Appearance"}},
            {T::dictation, {"Dictation", "Commands", "Model", "Memory", "Output"}},
            {T::ai, {"AI", "Providers", "Default", "Chat", "Usage", "Conversations", "System prompt", "Chat Presets", "MCP Servers", "Commands"}},
            {T::quickActions, {"Quick Actions", "Actions", "Model", "Translate"}},
            {T::extensions, {"Extensions", "Compatibility", "Installed", "Install", "Storage"}},
            {T::permissions, {"Accessibility", "File Access", "Calendars", "Microphone"}},
            {T::backup, {"Export", "Not Included", "Import", "Import from Raycast", "Settings File"}},
            {T::about, {"About", "Links"}},
        };
        std::vector<SettingsAnchor> result;
        for (const auto& [tab, titles] : table)
            for (const char* title : titles)
                result.push_back(of(tab, title));
        return result;
    }();
    return anchors;
}

// Mixes the same two fields that equality compares; the title alone would give the eleven
// "Commands" sections one hash.
size_t qHash(const SettingsAnchor& anchor, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(anchor.tab), anchor.title);
}

// The kind takes part, so a section and a row with an empty title under it are hashed from
// different input.
size_t qHash(const SettingsTarget& target, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(target.kind), static_cast<int>(target.anchor.tab), target.anchor.title,
                      target.rowTitle);
}

// The title goes out as the translated text, not as an English key, so the reader finds an equal
// anchor only if its own lookup gives the same words.
QJsonObject encodeSettingsAnchor(const SettingsAnchor& anchor)
{
    return QJsonObject{{QStringLiteral("tab"), SettingsTabs::encode(anchor.tab)}, {QStringLiteral("title"), anchor.title}};
}

// The title may be any string: it isn't checked against all(). With both members wrong, the tab's
// error is the one returned.
wire::Decoded<SettingsAnchor> decodeSettingsAnchor(const QJsonValue& value, const wire::Path& path)
{
    auto object = wire::readObject(value, path);
    if (!object)
        return std::unexpected(object.error());
    auto tab = wire::readMember(*object, QStringLiteral("tab"), path, SettingsTabs::decode);
    if (!tab)
        return std::unexpected(tab.error());
    auto title = wire::readMember(*object, QStringLiteral("title"), path, wire::readString);
    if (!title)
        return std::unexpected(title.error());
    return SettingsAnchor{*tab, *title};
}

QJsonObject encodeSettingsTarget(const SettingsTarget& target)
{
    QJsonObject payload{{QStringLiteral("_0"), encodeSettingsAnchor(target.anchor)}};
    if (target.isRow())
        payload.insert(QStringLiteral("_1"), target.rowTitle);
    return wire::caseObject(target.isRow() ? QStringLiteral("row") : QStringLiteral("section"), payload);
}

wire::Decoded<SettingsTarget> decodeSettingsTarget(const QJsonValue& value, const wire::Path& path)
{
    auto which = wire::readCase(value, {QStringLiteral("section"), QStringLiteral("row")}, path);
    if (!which)
        return std::unexpected(which.error());
    auto anchor = wire::readMember(which->payload, QStringLiteral("_0"), which->payloadPath, decodeSettingsAnchor);
    if (!anchor)
        return std::unexpected(anchor.error());
    // readCase was given just these two names, so what isn't a section here is a row and must have
    // "_1"; a "_1" under a section isn't read.
    if (which->name == u"section")
        return SettingsTarget::section(*anchor);
    auto title = wire::readMember(which->payload, QStringLiteral("_1"), which->payloadPath, wire::readString);
    if (!title)
        return std::unexpected(title.error());
    return SettingsTarget::row(*anchor, *title);
}

} // namespace kv
