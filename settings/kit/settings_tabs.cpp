/*
 * Gives each settings tab its display data, its identifier and its place in the sidebar. Title,
 * symbol, tint and section come from one static table indexed by the tab's enum value, while
 * identifiers come from the enum's raw value and are matched back by searching the tabs. Sidebar
 * order is kept apart from the table, as a fixed list per section, so a tab's section is written
 * in two places that have to agree.
 */
#include "settings/kit/settings_tabs.h"

#include "core/localized_text.h"

namespace kv {

namespace {

// The title is the untranslated text that title() passes to tr, so the static table does not fix a
// language.
struct TabInfo {
    const char* title;
    const char* symbol;
    IconTint tint;
    SettingsSection section;
};

// A tab's row has to stand where the enum declares the tab: the tenth row, Clipboard, answers for
// value 9. One row too few still compiles and leaves the last entry with null strings, and the
// subscript checks no bounds.
const TabInfo& infoOf(SettingsTab tab)
{
    using S = SettingsSection;
    using T = IconTint;
    // Indexed by declaration order.
    static const std::array<TabInfo, 24> table{{
        {"General", "switch.2", T::gray, S::general},
        {"Cloud Sync", "icloud.fill", T::cyan, S::general},
        {"Applications", "square.grid.2x2.fill", T::cyan, S::launcher},
        {"Desktop Settings", "gearshape.fill", T::gray, S::launcher},
        {"System Actions", "bolt.fill", T::orange, S::launcher},
        {"Commands", "terminal.fill", T::graphite, S::launcher},
        {"Quicklinks", "link", T::blue, S::launcher},
        {"Apple Shortcuts", "square.2.layers.3d.fill", T::pink, S::launcher},
        {"Fallbacks", "arrow.turn.down.right", T::gray, S::launcher},
        {"Clipboard", "list.clipboard.fill", T::indigo, S::features},
        {"Snippets", "curlybraces", T::brown, S::features},
        {"File Search", "doc.text.magnifyingglass", T::blue, S::features},
        {"Window Management", "macwindow", T::mint, S::features},
        {"Navigation", "arrow.left.arrow.right", T::graphite, S::features},
        {"Notes", "text.page.fill", T::yellow, S::features},
        {"Calendar", "calendar", T::red, S::features},
        {"Emoji & Symbols", "face.smiling.inverse", T::orange, S::features},
        {"Dictation", "waveform", T::pink, S::features},
        {"AI", "sparkles", T::purple, S::features},
        {"Quick Actions", "wand.and.sparkles", T::indigo, S::features},
        {"Extensions", "puzzlepiece.extension.fill", T::green, S::features},
        {"Permissions", "lock.shield.fill", T::blue, S::general},
        {"Backup", "arrow.up.arrow.down.circle.fill", T::cyan, S::advanced},
        {"About", "info.circle.fill", T::gray, S::advanced},
    }};
    return table[static_cast<std::size_t>(tab)];
}

} // namespace

namespace SettingsTabs {

const std::array<SettingsTab, 24>& all()
{
    static const std::array<SettingsTab, 24> tabs = allCases<SettingsTab>();
    return tabs;
}

QString identifier(SettingsTab tab)
{
    const std::string_view raw = rawValue(tab);
    // The length is passed along because a string_view need not end in a null.
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString title(SettingsTab tab)
{
    return tr(infoOf(tab).title);
}

bool isShown(SettingsTab tab)
{
    return settingsTabIsShown(tab);
}

QString symbol(SettingsTab tab)
{
    return QString::fromLatin1(infoOf(tab).symbol);
}

IconTint tint(SettingsTab tab)
{
    return infoOf(tab).tint;
}

SettingsSection section(SettingsTab tab)
{
    return infoOf(tab).section;
}

// Does not ask isShown, so the identifier of a hidden tab is found and decoded as well.
std::optional<SettingsTab> fromIdentifier(QStringView text)
{
    for (SettingsTab tab : all())
        if (text == identifier(tab))
            return tab;
    return std::nullopt;
}

QJsonValue encode(SettingsTab tab)
{
    return identifier(tab);
}

// An error from readString is passed on as it is; a string that names no tab becomes corruptData
// at `path`.
wire::Decoded<SettingsTab> decode(const QJsonValue& value, const wire::Path& path)
{
    auto text = wire::readString(value, path);
    if (!text)
        return std::unexpected(text.error());
    if (auto tab = fromIdentifier(*text))
        return *tab;
    return std::unexpected(path.error(wire::DecodeError::Kind::corruptData, QStringLiteral("Unknown tab ") + *text));
}

} // namespace SettingsTabs

namespace SettingsSections {

const std::array<SettingsSection, 4>& all()
{
    static const std::array<SettingsSection, 4> sections{SettingsSection::general, SettingsSection::launcher,
                                                         SettingsSection::features, SettingsSection::advanced};
    return sections;
}

QString title(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general: return tr("General");
    case SettingsSection::launcher: return tr("Launcher");
    case SettingsSection::features: return tr("Features");
    case SettingsSection::advanced: return tr("Advanced");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // about a section left out.
    return {};
}

// The lists hold 3, 7, 12 and 2 tabs, together the 24. A tab moved here needs the same section in
// infoOf's table, which section() reads. The order is independent of that table: Permissions is
// third in its section here but 22nd there.
const std::vector<SettingsTab>& tabs(SettingsSection section)
{
    using T = SettingsTab;
    static const std::vector<SettingsTab> general{T::general, T::iCloudSync, T::permissions};
    static const std::vector<SettingsTab> launcher{T::applications, T::systemSettings, T::systemActions, T::commands,
                                                   T::quicklinks, T::appleShortcuts, T::fallbacks};
    static const std::vector<SettingsTab> features{T::clipboard, T::snippets, T::fileSearch, T::windowManagement,
                                                   T::navigation, T::notes, T::calendar, T::emoji,
                                                   T::dictation, T::ai, T::quickActions, T::extensions};
    static const std::vector<SettingsTab> advanced{T::backup, T::about};
    switch (section) {
    case SettingsSection::general: return general;
    case SettingsSection::launcher: return launcher;
    case SettingsSection::features: return features;
    // Leaves the switch for the return below, which also answers for a value outside the enum.
    case SettingsSection::advanced: break;
    }
    return advanced;
}

} // namespace SettingsSections

} // namespace kv
