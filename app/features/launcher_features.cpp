// What the launcher screen reaches through the core; see launcher.h.

#include "app/features/launcher.h"

#include "app/kernel/launcher_screen_parts.h"
#include "app/features/support_window.h"
#include "app/features/custom_commands.h"
#include "app/features/file_search.h"
#include "platform/memory_advice.h"
#include "app/features/quick_actions_app.h"
#include "app/features/quick_actions.h"
#include "app/features/ai_chat.h"
#include "app/features/extensions.h"
#include "uninstall/uninstall_coordinator.h"

#include "launcher/fallbacks.h"
#include "quicklinks/quicklink_destination.h"
#include "platform/reduce_motion.h"

#include "app/features/built_in_commands.h"
#include "app/kernel/app_core_environment.h"
#include "app/kernel/built_in_commands.h"
#include "app/kernel/deep_link_coordinator.h"
#include "ai/chat/ai_chat_surfaces.h"
#include "calculator/calc_memo.h"
#include "calculator/currency_rate_store.h"
#include "core/region_number_format.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/alias_store.h"
#include "launcher/favorites_store.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/visibility_store.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"
#include "snippets/snippets_store.h"
#include "quicklinks/quicklink_store.h"
#include "commands/custom_command.h"
#include "uninstall/uninstall_session.h"
#include "app/features/calculator.h"
#include "app/features/calendar.h"
#include "app/features/quicklinks.h"
#include "app/features/rooms.h"
#include "app/features/window_management.h"
#include "app/features/snippets.h"
#include "app/features/system_actions.h"
#include "app/features/uninstall.h"
#include "app/features/window_management_layouts.h"
#include "uninstall/uninstall_coordinator.h"
#include "calculator/ui/calculator_card.h"
#include "calculator/ui/calculator_coordinator.h"
#include "calculator/ui/calculator_lead_cards.h"
#include "calculator/ui/color_card.h"
#include "launcher/apps/icon_style.h"
#include "launcher/apps/icon_theme.h"
#include "launcher/apps/icon_theme_follower.h"
#include "launcher/command_info.h"
#include "launcher/ui/compact_bar.h"
#include "launcher/ui/launcher_list_view.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "app/features/window_management_commands.h"
#include "palette/core/palette_window_controller.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "core/localized_text.h"
#include "launcher/ui/panel_animation.h"
#include "platform/async.h"
#include "platform/icon_theme_name.h"
#include "platform/scheduler.h"
#include "platform/web_link.h"
#include "settings_window/panes/compact_shortcuts.h"
#include "snippets/snippet_coordinator.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QHash>
#include <QPalette>
#include <QSet>
#include <QThreadPool>

#include <cmath>
#include <mutex>

namespace kv {

// A null result stands for "no such runner". findFeature() walks the kernel's module list with a
// dynamic_cast and ends in null, whereas feature() would stop the program with qFatal. Accessors
// here that use findFeature can therefore still be called while the modules are being torn down.
BuiltInCommandRunner* AppCoreLauncherServices::builtInCommands()
{
    auto* module = m_reach.findFeature<BuiltInCommandsFeature>();
    return module ? &module->commands() : nullptr;
}

std::optional<QUrl> AppCoreLauncherServices::deepLink(const QString& entryID, const LauncherArguments& arguments)
{
    // Only a link the program itself opens: items that have none (applications, panels) get
    // no "Copy Deeplink".
    return m_reach.kernel.deepLinkCoordinator().deepLink(entryID, arguments);
}

void AppCoreLauncherServices::showUnavailable(const QString& name)
{
    m_reach.services.showMessage(featureUnavailableMessage(name), kit::DialogTone::neutral);
}

// The answer may come after this call has returned and its lambda uses `this`, so m_linkContext,
// which this object owns, is passed along as the context. A lambda that captures more than `this`
// must hold copies, as `url` is only a reference.
void AppCoreLauncherServices::openURL(const QUrl& url)
{
    // The palette has gone by now: a browser that does not come is told, not silent.
    openWebLink(url, m_linkContext.get(), [this](std::optional<QString> failure) {
        // The answer carries a text only when opening failed. An empty optional is the success
        // case and shows nothing.
        if (failure)
            m_reach.services.showFailure(*failure);
    });
}

void AppCoreLauncherServices::showFailure(const QString& message)
{
    m_reach.services.showFailure(message);
}

// Entries can ask for the palette to go when none has been made, so closePalette is called only
// behind hasPalette(). `focusBack` is handed on unchanged: true gives the focus back, false leaves
// it alone.
void AppCoreLauncherServices::hide(bool focusBack)
{
    // The menu search and window switcher sessions end here once they are part of the program.
    if (m_reach.services.hasPalette())
        m_reach.services.closePalette(focusBack);
}

// --- Extensions: an extension command entry runs through the extension coordinator ---
ExtensionCommandEntryRunner* AppCoreLauncherServices::extensions()
{
    // None once the module has gone in the core's teardown.
    ExtensionsFeature* feature = m_reach.findFeature<ExtensionsFeature>();
    return feature ? &feature->extensions() : nullptr;
}

// Copies the coordinator's argument list into the screen's own type, in the same order. No value
// and an empty list stay apart: no value means the coordinator has no argument list for this
// entry, an empty list means it has one with nothing in it.
std::optional<std::vector<launcher_ui::ExtensionArgument>> AppLauncherFeatures::extensionArguments(const AppEntry& entry) const
{
    const auto arguments = m_reach.feature<ExtensionsFeature>().extensions().coordinator().inlineArguments(entry);
    if (!arguments)
        return std::nullopt;
    std::vector<launcher_ui::ExtensionArgument> fields;
    for (const auto& argument : *arguments)
        fields.push_back({argument.name, argument.type, argument.placeholder, argument.required});
    return fields;
}
// --- end extensions ---

// --- Calendar: a meeting row joins through the calendar coordinator; the card and rows show the
// countdown of the meeting clock ---
MeetingEntryRunner* AppCoreLauncherServices::meetings()
{
    // The calendar module is itself the runner, so its own address is returned. Unlike
    // extensions() and quickActions() this never returns null: without the module feature() ends
    // the program.
    return &m_reach.feature<CalendarFeature>();
}

void AppLauncherFeatures::joinMeeting(const launcher_ui::MeetingCard& meeting)
{
    m_reach.feature<CalendarFeature>().joinCard(meeting);
}

void AppLauncherFeatures::copyMeetingLink(const launcher_ui::MeetingCard& meeting)
{
    m_reach.feature<CalendarFeature>().copyCardLink(meeting);
}

// The entry's id is the key to the meeting's card. No value means the calendar has no card for
// that id, and callers have to allow for it, as the meetingItems lookup below does.
std::optional<launcher_ui::MeetingCard> AppLauncherFeatures::meetingForEntry(const AppEntry& entry) const
{
    return m_reach.feature<CalendarFeature>().cardFor(entry.id);
}

std::vector<kit::PopoverMenuItem> AppLauncherFeatures::meetingMenu(const launcher_ui::MeetingCard& meeting)
{
    return m_reach.feature<CalendarFeature>().cardMenu(meeting);
}

void AppLauncherFeatures::openMeetingInCalendar(const launcher_ui::MeetingCard& meeting)
{
    m_reach.feature<CalendarFeature>().openCardInCalendar(meeting);
}

void AppLauncherFeatures::showMeetingDetails(const launcher_ui::MeetingCard& meeting)
{
    m_reach.feature<CalendarFeature>().showCardDetails(meeting);
}
// --- end calendar ---

WindowCommandEntryRunner* AppCoreLauncherServices::windowCommands()
{
    return startedWindowCommands(m_reach.kernel);
}

WindowLayoutEntryRunner* AppCoreLauncherServices::windowLayouts()
{
    return startedWindowLayouts(m_reach.kernel);
}

// --- Rooms
RoomEntryRunner* AppCoreLauncherServices::rooms()
{
    return startedRooms(m_reach.kernel);
}
// --- end rooms

SystemActionEntryRunner* AppCoreLauncherServices::systemActions()
{
    return m_reach.feature<SystemActionsFeature>().entryRunner();
}

const std::map<QString, QString>& AppCoreLauncherServices::commandArguments() const
{
    return m_reach.services.palette.commandArguments();
}

// Fills m_lookups, the table of functions that entryLookups() hands to the screen. Each one that
// needs the program's state captures `this` and reads that state when it is called, so a menu
// shows what holds at that moment. The functions must not be called after this object has gone.
AppLauncherFeatures::AppLauncherFeatures(LauncherReach& reach) : m_reach(reach)
{
    m_lookups.deepLink = [this](const AppEntry& entry) { return deepLink(entry); };
    m_lookups.hasRankingRecord = [this](const QString& key) { return m_reach.services.launcherRanking.hasRecord(key); };
    // --- Extensions: a command that refreshes in the background offers its switch ---
    m_lookups.backgroundRefresh = [this](const AppEntry& entry) -> std::optional<bool> {
        // Three answers are possible: no value for an entry that is not an extension command or
        // cannot refresh in the background, else true or false for the switch's present state. The
        // id is parsed first, because the metadata is kept by extension name and command name and
        // not by entry id.
        auto& manager = m_reach.feature<ExtensionsFeature>().extensions().manager();
        const auto ref = extensions::ExtensionCommandRef::fromEntryID(entry.id);
        if (!ref || !manager.supportsBackgroundRefresh(entry.id))
            return std::nullopt;
        return manager.commandMetadata().metadata(ref->extensionName, ref->commandName).backgroundEnabled;
    };
    // --- end extensions ---
    m_lookups.snippetLoaded = [this](const QString& path) { return m_reach.stores.snippets.findSnippet(path) != nullptr; };
    // The two layers of optional mean different things. An empty outer one says that no custom
    // command has this entry id; a filled outer one with an empty inner one says that the command
    // exists but has no symbol of its own. Flattening them would lose that difference.
    m_lookups.customCommandSymbol = [this](const QString& entryID) -> std::optional<std::optional<QString>> {
        const CustomCommand* command = m_reach.stores.customCommands.findCommandForEntryKey(entryID);
        if (!command)
            return std::nullopt;
        return command->iconSymbol;
    };
    m_lookups.quicklinkExists = [this](const AppEntry& entry) {
        return m_reach.stores.quicklinks.quicklinkForEntry(entry.id).has_value();
    };
    // --- Calendar: a meeting row's own actions ---
    m_lookups.meetingItems = [this](const AppEntry& entry) -> std::optional<std::vector<kit::PopoverMenuItem>> {
        // The card is looked up anew for each request, so the actions belong to the meeting as the
        // calendar knows it now. Without a card there is no value, which is not the same as a
        // meeting with an empty menu.
        const auto card = m_reach.feature<CalendarFeature>().cardFor(entry.id);
        if (!card)
            return std::nullopt;
        return m_reach.feature<CalendarFeature>().cardMenu(*card);
    };
    // --- end calendar ---
    m_lookups.desktopActions = [this](const AppEntry& entry) {
        // A plain search through the scan's identities by entry id; the first match wins and its
        // actions are returned as a copy. An entry that the scan does not know, such as a snippet,
        // gets an empty list. The lambda's return type is deduced, so both returns must have the
        // very same type.
        for (const ApplicationIdentity& identity : m_reach.services.appScan.identities())
            if (identity.entryID == entry.id)
                return identity.actions;
        return std::vector<DesktopAction>{};
    };
    m_lookups.runDesktopAction = [this](const AppEntry& entry, const QString& action) {
        m_reach.feature<LauncherFeature>().coordinator().runDesktopAction(entry, action);
    };
    // The one place where a chosen action of an entry's menu is carried out. Most cases lead to
    // the same methods the screen calls directly, such as runEntry or quit, so both ways behave
    // alike. `query` matters to the run case, where the typed text goes along with the entry.
    m_lookups.perform = [this](launcher_ui::EntryAction action, const AppEntry& entry, const QString& query) {
        using A = launcher_ui::EntryAction;
        // A new EntryAction that gets no case here ends in `default` and tells the user that the
        // feature is unavailable. The compiler will not point it out, because the default covers
        // it.
        switch (action) {
        case A::run: runEntry(entry, query); break;
        case A::revealInFinder: revealEntry(entry); break;
        case A::copyDeepLink:
            if (auto link = deepLink(entry))
                copyDeepLink(*link);
            else
                m_reach.services.showFailure(DeepLinkCoordinator::cannotOpenMessage());
            break;
        case A::restartApplication: restart(entry); break;
        case A::quitApplication: quit(entry, false); break;
        case A::forceQuitApplication: quit(entry, true); break;
        case A::uninstallApplication: m_reach.feature<UninstallFeature>().coordinator().open(entry); break;
        // --- Extensions: background refresh and settings of an extension command ---
        case A::toggleBackgroundRefresh:
            // The switch is turned by reading the stored value and writing its opposite, so it
            // acts on the state at the moment of the choice and not on what the menu showed when
            // it opened. An id that is not an extension command changes nothing.
            if (const auto ref = extensions::ExtensionCommandRef::fromEntryID(entry.id)) {
                auto& manager = m_reach.feature<ExtensionsFeature>().extensions().manager();
                const bool enabled = manager.commandMetadata().metadata(ref->extensionName, ref->commandName).backgroundEnabled;
                manager.setBackgroundEnabled(!enabled, ref->extensionName, ref->commandName);
            }
            break;
        case A::refreshNow: m_reach.feature<ExtensionsFeature>().extensions().manager().refreshNow(entry.id); break;
        case A::configureExtension:
            // An id that no longer belongs to an installed extension command finds nothing, and
            // then no preferences open. `first` of the result points to the extension that owns
            // the command.
            if (const auto found = m_reach.feature<ExtensionsFeature>().extensions().manager().command(entry.id))
                m_reach.feature<ExtensionsFeature>().extensions().coordinator().openPreferences(*found->first);
            break;
        case A::uninstallExtension:
            if (const auto found = m_reach.feature<ExtensionsFeature>().extensions().manager().command(entry.id)) {
                // A copy, because the answer to the confirmation comes through a callback, when
                // the pointer found here may no longer hold. The lambda takes its own copy of it
                // for the same reason.
                const extensions::InstalledExtension extension = *found->first;
                m_reach.feature<ExtensionsFeature>().extensions().coordinator().confirmUninstall(extension, [this, extension](bool confirmed) {
                    if (!confirmed)
                        return;
                    // The installer is reached through the module list again here, and not through
                    // a reference kept from before the question. A removal that works says nothing
                    // at this point; one that fails shows the error text it came with.
                    m_reach.feature<ExtensionsFeature>().extensions().installs().uninstall(extension, [this](std::expected<void, QString> removed) {
                        if (!removed)
                            m_reach.services.showFailure(removed.error());
                    });
                });
            }
            break;
        // --- end extensions ---
        case A::editSnippet:
            if (!editEntry(entry))
                m_reach.services.showFailure(kv::tr("Snippets are turned off in Settings."));
            break;
        case A::editCustomCommand:
            // The command may have been deleted since the row was drawn; then no editor opens. The
            // store's pointer is used at once and not kept.
            if (const CustomCommand* command = m_reach.stores.customCommands.findCommandForEntryKey(entry.id))
                m_reach.feature<CustomCommandsFeature>().customCommands().coordinator().openEditor(*command);
            break;
        case A::copyQuicklink:
            if (!copyQuicklinkLink(entry))
                m_reach.services.showMessage(LauncherFeatures::featureUnavailableMessage(entry.name), kit::DialogTone::neutral);
            break;
        case A::editQuicklink:
            if (!editEntry(entry))
                m_reach.services.showMessage(LauncherFeatures::featureUnavailableMessage(entry.name), kit::DialogTone::neutral);
            break;
        default:
            // The editors and extensions are not part of the program yet.
            m_reach.services.showMessage(LauncherFeatures::featureUnavailableMessage(entry.name), kit::DialogTone::neutral);
            break;
        }
    };
}

// Gathers what the screen needs for one query. With an argument entry the whole search block is
// skipped, so entries, counts and files keep their defaults, while the meeting, the calculation,
// the colour and the fallback rows are still filled in. Some members are finished data, and others
// are functions that the screen calls later and that use `this`.
launcher_ui::LauncherScreenSources AppLauncherFeatures::sources(const QString& query, const std::optional<QString>& argumentEntryID)
{
    launcher_ui::LauncherScreenSources sources;
    sources.query = query;
    // A command opened for its arguments stands alone while the query still reads its name;
    // once the user types something else the launcher searches as usual.
    if (argumentEntryID)
        if (const CustomCommand* command = m_reach.stores.customCommands.findCommandForEntryKey(*argumentEntryID))
            if (command->name == query)
                sources.argumentEntry = AppEntry::customCommandEntry(command->id, command->name, command->iconSymbol);
    sources.meeting = m_reach.feature<CalendarFeature>().upcomingCard(); // calendar: the lead card in the join window
    sources.meetingLoading = m_reach.feature<CalendarFeature>().meetingsLoading();
    if (!sources.argumentEntry) {
        // `this` goes along as the HotKeyBindingLookup, a private base, so the conversion works
        // only inside this class. The entries and all the counts have to come from this one
        // result: the counts describe that list, and mixing them with entries of another search
        // would split it in the wrong places.
        const AppIndex::ResultsPtr results = m_reach.services.appIndex.results(query, m_reach.services.visibility, m_reach.services.favorites, this);
        sources.entries = results->entries;
        sources.favoriteCount = results->favoriteCount;
        sources.meetingCount = results->meetingCount;
        sources.suggestionCount = results->suggestionCount;
        sources.matchCount = results->matchCount;
        const QString home = QDir::homePath();
        // Tells web addresses from the other things a quicklink may point to: a text that cannot
        // be classified, or one that is a destination of another kind, gives no value. It holds
        // `home` by reference, so it may be used only within this block.
        auto webAddress = [&home](const QString& text) -> std::optional<QUrl> {
            const auto destination = QuicklinkDestination::classify(text, home);
            if (!destination || destination->kind() != QuicklinkDestination::Kind::web)
                return std::nullopt;
            return destination->url();
        };
        // This row is built here and does not come out of the index's results, so the user's
        // hidden items have to be checked here as well.
        if (auto entry = AppEntry::openInBrowserEntry(query, webAddress); entry && m_reach.services.visibility.isVisible(*entry))
            sources.webAddressEntry = std::move(entry);
        // Blanks count as nothing typed: a query of three spaces shows the favourite files and
        // starts no file search. With text in it the file search answers instead, so one call
        // fills favoriteFiles or files, not both.
        if (query.trimmed().isEmpty())
            sources.favoriteFiles = m_reach.services.favorites.favoriteFiles(home);
        else
            sources.files = m_reach.feature<FileSearchFeature>().search().launcherFiles(query);
    }
    sources.calculate = [this](const QString& text) -> std::optional<calc::CalcResult> {
        // Nothing typed answers nothing; the evaluation would still read the clock's zone data
        // (a first show of the palette paid for it).
        if (text.isEmpty())
            return std::nullopt;
        // Rates, number format and currency are read at the time of the call, not when the sources
        // were put together, so a rate that arrives in between is already used. The memo belongs
        // to the core's stores and is shared beyond this object.
        return m_reach.stores.calcMemo.evaluate(text.toStdString(), m_reach.stores.currencyRates.currentRates(),
                                        calculatorNumberFormat(m_reach.services.settings, m_reach.stores.regionFormat), localeCurrency());
    };
    sources.parseColor = [](const QString& text) { return calc::ColorValue::parse(text.toStdString()); };
    sources.pin = [this](const std::vector<AppEntry>& entries, const std::vector<FavoriteFile>& files) {
        return m_reach.services.favorites.entries(entries, files);
    };
    // Each row's title is read before its entry is moved into the list. The entry's id is what
    // runFallback() later matches against the fallback's key, so it has to arrive there unchanged.
    for (FallbackCoordinator::Row& row : m_reach.feature<LauncherFeature>().fallbacks().rows(query))
        sources.fallbacks.push_back({row.fallback.title(), std::move(row.entry)});
    // The heading is made only when there are rows to stand under it; without fallbacks the title
    // keeps its default.
    if (!sources.fallbacks.empty())
        sources.fallbackSectionTitle = Fallback::sectionTitle(query, 72);
    return sources;
}

// A fingerprint of everything the rows depend on, one number per source. Each value has its fixed
// place, so two lists can be compared position by position. A new source that can change the rows
// needs its revision added here, or its changes will not show in the comparison.
std::vector<std::int64_t> AppLauncherFeatures::revisions() const
{
    // The empty query's suggestions and the decay of ranking move with time: a new minute
    // counts as a change.
    const auto minute = std::chrono::duration_cast<std::chrono::minutes>(m_reach.services.clock.now().time_since_epoch()).count();
    // Looked up without insisting on the module: with no calculator its place holds 0, so the list
    // keeps its length and the later values keep their positions. The division into minutes drops
    // the rest: 1,000,020 to 1,000,079 seconds all give 16667, and 1,000,080 gives 16668.
    const auto* calculator = m_reach.findFeature<CalculatorFeature>();
    return {m_reach.services.appIndex.entriesRevision(), m_reach.services.launcherRanking.revision(), m_reach.services.aliases.revision(),
            m_reach.services.visibility.revision(),      m_reach.services.favorites.revision(),       revision(),
            static_cast<std::int64_t>(minute), calculator ? calculator->revision() : 0,
            m_reach.feature<FileSearchFeature>().search().launcherRevision(), m_reach.feature<CalendarFeature>().revision()};
}

// Part of the binding lookup that this object hands to the index, and also one of the values in
// revisions(). A changed shortcut therefore counts as a change of the rows.
std::int64_t AppLauncherFeatures::revision() const
{
    return static_cast<std::int64_t>(m_reach.services.hotKeys.manager.revision());
}

bool AppLauncherFeatures::hasBinding(const HotKeyAction& action) const
{
    return m_reach.services.hotKeys.manager.binding(action).has_value();
}

void AppLauncherFeatures::runEntry(const AppEntry& entry, const QString& query)
{
    m_reach.feature<LauncherFeature>().runEntry(entry, query);
}

void AppLauncherFeatures::copyText(const QString& text)
{
    copyPlainText(m_reach.services, text);
}

void AppLauncherFeatures::copyAnswer(const calc::CalcResult& result)
{
    m_reach.feature<CalculatorFeature>().coordinator().copyAnswer(result);
}

void AppLauncherFeatures::copyCalculation(const calc::CalcResult& result)
{
    m_reach.feature<CalculatorFeature>().coordinator().copyCalculation(result);
}

void AppLauncherFeatures::putAnswerInSearch(const calc::CalcResult& result)
{
    m_reach.feature<CalculatorFeature>().coordinator().putAnswerInSearchBar(result);
}

bool AppLauncherFeatures::isComposing() const
{
    return m_reach.services.palette.isComposing();
}

// The menu's actions run after this method has returned. They hold a pointer to the reach and not
// `this`, and fetch the coordinator when a row is chosen. The reach must outlive the menu; this
// object and `result` are not captured here.
kit::PopoverMenuContent AppLauncherFeatures::calcMenu(const calc::CalcResult& result)
{
    LauncherReach* core = &m_reach;
    auto menu = calc::calculatorResultActions(result, calculatorNumberFormat(m_reach.services.settings, m_reach.stores.regionFormat),
                                              [core]() -> calc::CalculatorCoordinator& {
                                                  return core->feature<CalculatorFeature>().coordinator();
                                              });
    return {menu.title, std::move(menu.items)};
}

kit::PopoverMenuContent AppLauncherFeatures::colorMenu(const calc::ColorValue& color)
{
    LauncherReach* core = &m_reach;
    // The colour is captured by value, since the reference passed in need not live until a format
    // is picked from the menu.
    auto menu = calc::colorCopyMenu(color, [core, color](calc::ColorFormat format) {
        core->feature<CalculatorFeature>().coordinator().copyColor(color, format);
    });
    return {menu.title, std::move(menu.items)};
}

launcher_ui::LeadCardViews* AppLauncherFeatures::leadCardViews()
{
    return &m_reach.feature<CalculatorFeature>().cards();
}

// The text goes through the same copyText() as a deep link, but here the palette is closed first.
void AppLauncherFeatures::copyColorText(const QString& text)
{
    // Like the colour card's own copy: the palette closes without handing focus back.
    m_reach.services.closePalette(false);
    copyText(text);
}

// The row holds the launcher's short form of a file, which the file search has to turn back into
// its own result. If it cannot, for instance because it no longer knows the row, nothing opens and
// nothing is said. revealFile() works the same way.
void AppLauncherFeatures::openFile(const launcher_ui::LauncherFileResult& file)
{
    if (const auto result = m_reach.feature<FileSearchFeature>().search().result(file))
        m_reach.feature<FileSearchFeature>().search().coordinator.openResult(*result);
}

void AppLauncherFeatures::revealFile(const launcher_ui::LauncherFileResult& file)
{
    if (const auto result = m_reach.feature<FileSearchFeature>().search().result(file))
        m_reach.feature<FileSearchFeature>().search().coordinator.revealSearchResult(*result);
}

std::vector<kit::PopoverMenuItem> AppLauncherFeatures::fileMenu(const launcher_ui::LauncherFileResult& file,
                                                                const launcher_ui::FavoriteContext& favorite)
{
    return m_reach.feature<FileSearchFeature>().search().launcherMenu(file, favorite);
}

bool AppLauncherFeatures::fileRowCommand(const launcher_ui::LauncherFileResult& file, const PaletteRowCommand& command)
{
    return m_reach.feature<FileSearchFeature>().search().launcherRowCommand(file, command);
}

void AppLauncherFeatures::revealEntry(const AppEntry& entry)
{
    m_reach.feature<LauncherFeature>().coordinator().reveal(entry);
}

void AppLauncherFeatures::runFallback(const launcher_ui::FallbackItem& item, const QString& query)
{
    // A fallback and the launcher entry it stands for share one identifier.
    FallbackCoordinator& fallbacks = m_reach.feature<LauncherFeature>().fallbacks();
    // The match is looked for among the fallbacks available now, so a row whose fallback has been
    // turned off since it was drawn does nothing. The loop ends with the first match by returning,
    // and so does not go on through the list after perform() has run.
    for (const Fallback& fallback : fallbacks.available())
        if (fallback.key() == item.entry.id)
            return fallbacks.perform(fallback, query);
}

void AppLauncherFeatures::configureFallbacks()
{
    m_reach.feature<LauncherFeature>().fallbacks().openSettings();
}

std::optional<QString> AppLauncherFeatures::deepLink(const AppEntry& entry) const
{
    // Here the link is needed as text: the URL becomes a string, or no value if the entry has no
    // link. The copyDeepLink action in the constructor turns that empty case into a message to the
    // user.
    if (const auto link = m_reach.feature<LauncherFeature>().coordinator().copyDeepLink(entry))
        return link->toString();
    return std::nullopt;
}

void AppLauncherFeatures::copyDeepLink(const QString& link)
{
    copyText(link);
}

bool AppLauncherFeatures::hasFavoriteKey(const QString& key) const
{
    return m_reach.services.favorites.keys().contains(key);
}

void AppLauncherFeatures::toggleFavorite(const QString& key)
{
    m_reach.services.favorites.toggle(key);
}

void AppLauncherFeatures::showConfirmation(const QString& text)
{
    m_reach.services.showMessage(text, kit::DialogTone::success);
}

void AppLauncherFeatures::exchangeFavorites(const QString& first, const QString& second)
{
    m_reach.services.favorites.swap(first, second);
}

void AppLauncherFeatures::hideItem(const QString& key)
{
    m_reach.services.visibility.setHidden(key, true);
}

void AppLauncherFeatures::forgetRanking(const QString& key)
{
    m_reach.services.launcherRanking.forget(key);
}

bool AppLauncherFeatures::isRunning(const AppEntry& entry) const
{
    return m_reach.services.runningApps.isRunning(entry);
}

void AppLauncherFeatures::quit(const AppEntry& entry, bool force)
{
    m_reach.feature<LauncherFeature>().coordinator().quitApplication(entry, force);
}

void AppLauncherFeatures::restart(const AppEntry& entry)
{
    m_reach.feature<LauncherFeature>().coordinator().relaunchApplication(entry);
}

void AppLauncherFeatures::rowDropped()
{
    // False keeps the palette from giving the focus back to the window that was active before it,
    // as the row has just been dropped somewhere else.
    m_reach.services.closePalette(false);
}

// The launcher's hooks of the palette's root view

RootPaletteHooks launcherPaletteHooks(LauncherReach& core)
{
    // Every hook that needs the reach keeps a reference to it, so the reach passed in must stay at
    // its address for as long as the hooks can be called. AppCoreLauncherScreenParts below sees to
    // that by passing its own member.
    RootPaletteHooks hooks;
    // Tab with a query asks Quick AI.
    hooks.askQuickAI = [&core](const QString& query) { core.feature<AIChatFeature>().quickAI().ask(query); };
    // A paste of files on the launcher opens Quick AI with them; on the AI screen it attaches them.
    hooks.pasteAttachments = core.quickAIPasteHandler();
    hooks.removeLastQuickAIAttachment = [&core] { return core.stores.aiChats.quickAI().removeLastAttachment(); };
    // Commands cross this border as their raw text, since the palette's root does not deal in
    // CommandID. The list is worked out at each call from the user's setting, less the commands
    // hidden in the index, so a change of either shows the next time the bar asks.
    hooks.visibleCompactCommands = [&core] {
        std::vector<QString> visible;
        for (const CommandID command :
             CompactShortcuts::availableCommands(core.services.settings.compactBarCommands.value(), core.services.appIndex.hiddenCommands()))
            visible.push_back(commandRawValue(command));
        return visible;
    };
    hooks.runCompactCommand = [&core](const QString& raw) {
        // A raw text that names no known command is passed over in silence.
        if (const auto command = commandFromRawValue(raw))
            core.feature<LauncherFeature>().coordinator().runCommand(*command);
    };
    // Leaving the uninstaller's screen ends its run.
    hooks.endUninstall = [&core] { core.stores.uninstall.reset(); };
    // True means that the mode is refused and the user has already been told why, so the caller
    // should show nothing more. A mode whose screen is registered gives false and says nothing.
    hooks.refusesMode = [&core](PaletteMode mode) {
        if (core.kernel.paletteAssembly().screens.hasScreen(mode))
            return false;
        // Only the screens Tab leads to are asked about.
        core.services.showFailure(mode == PaletteMode::ai ? kv::tr("Quick AI isn't available yet")
                                                 : kv::tr("Clipboard History isn't available yet"));
        return true;
    };
    // Builds the application menu anew each time it is asked for. Other kinds of menu get no
    // value, which leaves them to whoever else provides them.
    hooks.menuModel = [&core](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        if (kind != OpenMenu::Kind::app)
            return std::nullopt;
        const QString name = QGuiApplication::applicationDisplayName();
        const QString version = QCoreApplication::applicationVersion();
        PopoverMenuContent content;
        // With the name "App" and the version "1.4" the header reads "App v1.4". With no version
        // set it is the name alone, without a dangling "v".
        content.header = version.isEmpty() ? name : name + QStringLiteral(" v") + version;
        // Makes a row from the four things every row here has. The rare extras, a shortcut or the
        // destructive mark, are set on the returned row before it is added. `symbol` is read as
        // Latin-1, so it must be a plain ASCII name.
        auto item = [](QString title, const char* symbol, bool startsSection, std::function<void()> action) {
            kit::PopoverMenuItem row;
            row.title = std::move(title);
            row.icon = kit::PopoverMenuIcon::symbol(QString::fromLatin1(symbol));
            row.startsSection = startsSection;
            row.action = std::move(action);
            return row;
        };
        content.items.push_back(item(kv::tr("Check for Updates"), "arrow.down.circle", false,
                                     [&core] { core.feature<LauncherFeature>().coordinator().runCommand(CommandID::checkForUpdates); }));
        content.items.push_back(item(kv::tr("Changelog"), "clock.arrow.trianglehead.2.counterclockwise.rotate.90", false, [&core] {
            // An address that does not parse opens nothing rather than a browser on a blank page.
            const QUrl page = SupportCoordinator::changelogPageURL();
            if (!page.isValid())
                return;
            // Through the launcher quicklinks use, which waits for the desktop's answer: a desktop
            // with no browser for web links says so instead of doing nothing.
            core.services.openLink(page.toString(), std::nullopt, [&core](std::optional<QString> failure) {
                // An empty optional means that the page was handed over to the desktop. The
                // notice's last argument does nothing, as there is nothing to do once it has been
                // read.
                if (failure)
                    core.services.showNotice(kv::tr("Couldn’t Open the Changelog"), *failure,
                                             QStringLiteral("exclamationmark.triangle"), kit::DialogTone::danger, [] {});
            });
        }));
        content.items.push_back(item(kv::tr("About Kestrova"), "info.circle", true,
                                     [&core] { core.services.showSettings(SettingsRequest{QStringLiteral("about"), {}, {}}); }));
        content.items.push_back(item(kv::tr("Support Kestrova"), "heart", false, [&core] {
            // Asked when the row is chosen, not when the menu is built, so a support window that
            // comes later works from a menu that is already open.
            if (!core.hasSupportWindow()) {
                core.services.showFailure(kv::tr("Support Kestrova isn't available yet"));
                return;
            }
            core.showSupportWindow();
        }));
        auto settings = item(kv::tr("Settings"), "gearshape", false, [&core] { core.services.showSettings(SettingsRequest{}); });
        settings.shortcut = QStringLiteral("Ctrl+,");
        content.items.push_back(std::move(settings));
        auto quit = item(kv::tr("Quit ") + name, "rectangle.portrait.and.arrow.right", true, [&core] {
            // The program does not exit at once: shutdown gets five seconds as its deadline, and
            // the event loop is ended from its `done` callback. Calling exit directly here would
            // skip the orderly quit.
            core.shutdown(std::chrono::seconds(5), [] { QCoreApplication::exit(0); });
        });
        quit.isDestructive = true;
        content.items.push_back(std::move(quit));
        return content;
    };
    // Ctrl+Return saves an editor screen, Escape leaves it, through the module that shows it.
    hooks.saveEditor = [&core](PaletteMode mode) {
        // The table maps a palette mode to the function of the module that shows its editor. It is
        // searched at each key press, and a mode without an entry, such as a plain list screen,
        // ignores the key. closeEditor below follows the same rule.
        if (const auto save = core.kernel.featureTables().saveEditor.find(mode); save != core.kernel.featureTables().saveEditor.end())
            save->second();
    };
    hooks.closeEditor = [&core](PaletteMode mode) {
        if (const auto close = core.kernel.featureTables().closeEditor.find(mode); close != core.kernel.featureTables().closeEditor.end())
            close->second();
    };
    return hooks;
}

namespace {
// The preference is optional in the environment: a null pointer counts as no wish for less motion,
// so animations stay on.
bool reducesMotion(LauncherReach& core)
{
    const ReduceMotionPreference* motion = core.services.environment.reduceMotion;
    return motion && motion->reducesMotion();
}
} // namespace

PaletteCompactBarViews launcherCompactBarViews(LauncherReach& core, Scheduler& scheduler, kit::KitEnvironment& kit)
{
    // The palette sees the bar as a bare QWidget. `make` is the one function that creates it, and
    // the other two cast it back without a check, so they may be given only widgets that came from
    // `make`. The scheduler, the kit and the reach are held by reference and must outlive these
    // functions.
    PaletteCompactBarViews views;
    views.make = [&core, &scheduler, &kit](QWidget* parent, const std::vector<QString>& raw) -> QWidget* {
        // Ids that name no command are left out, so the bar can have fewer buttons than `raw` has
        // items. The order of the rest is kept.
        std::vector<CommandID> commands;
        for (const QString& id : raw)
            if (const auto command = commandFromRawValue(id))
                commands.push_back(*command);
        auto* bar = new launcher_ui::CompactBar(std::move(commands), kit, scheduler, [] { return motionEnabled(); }, parent);
        bar->setReduceMotion(reducesMotion(core));
        // A click goes back through the palette's root as raw text, not straight to the
        // coordinator. The palette is checked first, because the root belongs to it.
        bar->onRun = [&core](CommandID command) {
            if (core.services.hasPalette())
                core.kernel.paletteAssembly().root.runCompactCommand(commandRawValue(command));
        };
        return bar;
    };
    views.select = [](QWidget* bar, const std::optional<QString>& selection) {
        // No selection and a selection that names no known command both end as an empty optional,
        // which clears the mark in the bar.
        std::optional<CommandID> command;
        if (selection)
            command = commandFromRawValue(*selection);
        static_cast<launcher_ui::CompactBar*>(bar)->setSelection(command);
    };
    views.paletteVisibilityChanged = [&core](QWidget* bar, bool visible) {
        auto* compact = static_cast<launcher_ui::CompactBar*>(bar);
        // The desktop's wish may have changed while the bar stayed made; each reveal reads it.
        compact->setReduceMotion(reducesMotion(core));
        compact->paletteVisibilityChanged(visible);
    };
    return views;
}

// Row decorations

namespace {

std::shared_ptr<const IconThemeResolver> startingIconTheme()
{
    // The theme Qt found in the desktop's settings, until the portal names one.
    QString name = QIcon::themeName();
    // The fallback name is the follower's own constant, so the start and the later following agree
    // on which theme to use when the desktop names none.
    if (name.isEmpty())
        name = QString::fromLatin1(IconThemeFollower::kFallbackTheme);
    return std::make_shared<const IconThemeResolver>(IconThemeResolver::fromEnvironment(name));
}

} // namespace

namespace {

// Menu rows and header buttons draw a file's icon in a 20-point slot from the cache's row images
// (decoded off the main thread on a miss). They ask for the launcher rows' size: the cache keeps
// one size per file, and the same application shows in both.
class MenuFileIcons final : public kit::MenuIconSource {
public:
    MenuFileIcons(IconCache& cache, kit::KitEnvironment& kit, QObject* context)
        : m_cache(cache), m_kit(kit), m_context(context)
    {
    }
    // Answers from memory alone and loads nothing. On a miss the caller can ask rowImage(), which
    // fetches the same picture at the same size, so that the next call here finds it.
    std::optional<QImage> cachedFileIcon(const QString& path) override
    {
        const auto [points, scale] = rowSize();
        return m_cache.lookupRow(EntryIcon::file(0), QUrl::fromLocalFile(path), points, scale);
    }
    void rowImage(const QString& path, std::function<void(std::optional<QImage>)> done) override
    {
        const auto [points, scale] = rowSize();
        m_cache.loadRowImage(EntryIcon::file(0), QUrl::fromLocalFile(path), points, scale, m_context, std::move(done));
    }

private:
    // Must give the same size as the `rowSize` lambda in LauncherRowDecorations. The cache keeps
    // one size per file, so two different sizes would push each other's pictures out and each
    // place would decode them again. Without an application object the ratio falls back to 1.
    std::pair<double, double> rowSize() const
    {
        return {m_kit.scaled(26), qApp ? qApp->devicePixelRatio() : 1.0};
    }
    IconCache& m_cache;
    kit::KitEnvironment& m_kit;
    QObject* m_context;
};

// The template pictures of the row tiles' symbols, one per symbol and size in device pixels.
// The main thread makes one at its tile's first paint, unless the pool made it beforehand: a new
// list names the tiles it shows first, and their pictures are made while the palette still
// builds and maps its window, instead of in its first frame.
struct TileGlyphs {
    QHash<QString, QImage> made; // the main thread's
    QSet<QString> asked;         // the main thread's: handed to the pool
    std::mutex lock;
    QHash<QString, QImage> ahead; // under `lock`: made on the pool, not yet taken
};

// Painting and preparing both get their size from here, because a difference of one pixel would
// give another key and the prepared picture would never be found. For a tile 24 points wide at a
// ratio of 2, 24 × 0.6 × 2 is 28.8, which is rounded up to 29 pixels.
int tileGlyphPixels(const QRectF& square, double ratio)
{
    const QRectF tile = IconTile::tileRect(square, IconTile::kRowExtent);
    return int(std::ceil(tile.width() * 0.6 * ratio));
}

// The symbol "heart" at 29 pixels has the key "heart@29". The size is part of it so that a screen
// with another scale gets a picture of its own instead of a stretched one.
QString tileGlyphKey(const QString& symbol, int pixels) { return symbol + u'@' + QString::number(pixels); }

// What drawing the symbol in black into a transparent square of its size leaves there: the
// symbol's own pixels (none for a name without a symbol), on any thread.
QImage makeTileGlyph(const QString& symbol, int pixels, double ratio)
{
    QImage glyph = kit::renderSymbol(symbol, QSize(pixels, pixels), Qt::black);
    // An unknown symbol must still give a real image, because paintTile takes a null one to mean
    // that the pool has made nothing yet. The fill is needed, as a new QImage starts with
    // undefined pixels.
    if (glyph.isNull()) {
        glyph = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        glyph.fill(Qt::transparent);
    }
    // Set last, so that it holds for both ways of making the image. At a ratio of 2, 29 pixels are
    // drawn 14.5 points wide.
    glyph.setDevicePixelRatio(ratio);
    return glyph;
}

} // namespace

// Sets up the icon cache, the loader that rows draw through, the source for menu icons and the
// subscriptions that keep them current. Work that could hold up the first frame, following the
// desktop's theme and looking up icons, is put off until the start's steps have run.
LauncherRowDecorations::LauncherRowDecorations(LauncherReach& core, Scheduler& scheduler, kit::KitEnvironment& kit,
                                               const UserDefaults& defaults)
    : m_reach(core), m_kit(kit),
      m_cache(startingIconTheme(), [](QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
          return kit::drawSymbol(painter, name, rect, color);
      })
{
    m_cache.setDarkAppearance(kit.isDark());
    launcher_ui::IconSource source;
    // File icons come scaled to the row's size once, so rows draw them without scaling.
    const auto rowSize = [this] { return std::pair{m_kit.scaled(26), qApp ? qApp->devicePixelRatio() : 1.0}; };
    // What can be drawn right now from memory. File icons have their own store of ready-scaled row
    // images, so they are looked up with a size; the other kinds use the general lookup.
    source.peek = [this, rowSize](const EntryIcon& icon, const QUrl& url) {
        if (icon.kind != EntryIcon::Case::file)
            return m_cache.lookup(icon, url);
        const auto [points, scale] = rowSize();
        return m_cache.lookupRow(icon, url, points, scale);
    };
    source.generation = [this] { return m_cache.generation(); };
    // Lets a row tell "has no icon" from "not loaded yet", so that it need not ask for a load that
    // is known to bring nothing.
    source.knownMissing = [this](const EntryIcon& icon, const QUrl& url) { return m_cache.isKnownWithoutIcon(icon, url); };
    // Fetches what `peek` did not have, by a separate way for each kind of icon. For file icons a
    // missing picture arrives as a null QImage, so `done` is called in that case too.
    source.load = [this, rowSize](const EntryIcon& icon, const QUrl& url, QObject* context, std::function<void(QImage)> done) {
        switch (icon.kind) {
        case EntryIcon::Case::file: {
            const auto [points, scale] = rowSize();
            m_cache.loadRowImage(icon, url, points, scale, context,
                                 [done = std::move(done)](std::optional<QImage> image) { done(image.value_or(QImage())); });
            break;
        }
        case EntryIcon::Case::artwork: m_cache.loadArtwork(icon.name, icon.extent, context, std::move(done)); break;
        case EntryIcon::Case::contentType: m_cache.loadTypeImage(icon.name, context, std::move(done)); break;
        case EntryIcon::Case::symbol:
        case EntryIcon::Case::tile:
            // The job gets its own copy of the name, since `icon` is a reference that is good only
            // during this call. `done` is moved into the second function, which takes the finished
            // image.
            runOffMain(context, [cache = &m_cache, name = icon.name] { return cache->cachedImage(name); },
                       [done = std::move(done)](QImage image) { done(std::move(image)); });
            break;
        }
    };
    source.peekFitted = [this](const QByteArray& path) { return m_cache.cachedFittedImage(path); };
    source.loadFitted = [this](const QByteArray& path, QObject* context, std::function<void(std::optional<QImage>)> done) {
        m_cache.loadFittedImage(path, context, std::move(done));
    };
    // The loader also serves as the context object for loads and connections made here. It is
    // declared after the cache and is therefore destroyed before it, so those callbacks are cut
    // off while the cache still exists.
    m_loader = std::make_unique<launcher_ui::EntryIconLoader>(std::move(source));
    m_menuIcons = std::make_unique<MenuFileIcons>(m_cache, kit, m_loader.get());
    // This sets a pointer for the whole program that does not own its target. The destructor has
    // to take it back before m_menuIcons goes.
    kit::setMenuIconSource(m_menuIcons.get());
    // onIconsInvalidated is empty until the screen sets it, which happens after this constructor,
    // so it is tested before each call. prepareIcons() may also run this early; it returns at once
    // until m_started is set.
    m_generation = m_cache.style().generation.observe([this](std::int64_t) {
        if (onIconsInvalidated)
            onIconsInvalidated();
        prepareIcons(); // another theme: its files are looked up anew
    });
    // The style keeps a pointer to `defaults`, which this object does not own. The destructor sets
    // it back to null.
    m_cache.style().setDefaults(&defaults);
    m_runningRefresh = ScheduledTask(scheduler);
    m_releaseHidden = ScheduledTask(scheduler);
    // One observer handles both directions. Showing puts off the reading of running applications
    // by 50 milliseconds to keep it out of the first frame; hiding drops the fitted images at once
    // and trims the rest three seconds later. Other changes of the palette's state are passed
    // over.
    m_paletteShown = core.services.palette.observeChanges([this](const PaletteState::Changes& changes) {
        if (!changes.contains(PaletteState::Property::isVisible))
            return;
        if (m_reach.services.palette.isVisible())
            m_runningRefresh.arm(std::chrono::milliseconds(50), [this] { m_reach.services.runningApps.refresh(); });
        else { // file lists' icons are kept only while the palette shows, the rest trimmed a moment later
            m_cache.purgeFitted();
            m_releaseHidden.arm(std::chrono::seconds(3), [this] { releaseWhileHidden(); });
            prepareIcons(); // icons installed meanwhile show at the next show

        }
    });
    // The marks follow windows opening and closing, whether or not the palette shows.
    core.services.runningApps.followChanges(scheduler);
    // The set of paths is not needed here: rows ask isRunning() themselves when they draw, so a
    // repaint is enough to move the dots.
    m_running = core.services.runningApps.runningAppPaths().observe([this](const std::set<QString>&) {
        if (onIconsInvalidated)
            onIconsInvalidated();
    });
        // Tiles follow the system's icon style unless the user chose the colourful look.
    m_cache.style().tilesFollowSystem.set(core.services.settings.iconStyle.value() == IconStyle::system);
    // The new value is written before the repaint is asked for, because paintTile reads
    // tilesFollowSystem as it paints. In the other order rows could be drawn once more in the old
    // style.
    m_iconStyle = core.services.settings.iconStyle.observe([this](const IconStyle& style) {
        m_cache.style().tilesFollowSystem.set(style == IconStyle::system);
        if (onIconsInvalidated)
            onIconsInvalidated();
    });
    m_appearance = QObject::connect(&kit, &kit::KitEnvironment::changed, m_loader.get(),
                                    [this] { m_cache.setDarkAppearance(m_kit.isDark()); });
    // The portal is asked over the session bus once the start's steps have run (after the
    // palette's first frame when the start shows it); its answer comes later anyway.
    std::weak_ptr<bool> alive = m_alive;
    // The task may run at once or much later, when this object may have gone. It therefore checks
    // a weak pointer to m_alive before it touches `this`. m_started is set after the theme is
    // followed, so a change of theme during that step does not start a lookup that the last line
    // would repeat.
    core.afterStartSteps([this, alive] {
        if (!alive.lock())
            return;
        followDesktopTheme();
        m_started = true;
        prepareIcons();
    });
    // Each scan's applications are looked up in the themes on the pool once it ends, after the
    // start's first frame, so the first letters typed find out at once which rows have no icon
    // instead of walking every theme folder for each of them while the list settles.
    QObject::connect(&core.services.appScan, &ApplicationScanner::scanFinished, m_loader.get(), [this] { prepareIcons(); });
}

// Hands the index's applications to the cache so that their icon files are looked up ahead of
// need. It is called after the start, after a change of theme, after each scan and when the
// palette hides, so it has to bear being called again and again.
void LauncherRowDecorations::prepareIcons()
{
    if (!m_started)
        return; // the first frame comes first
    std::vector<std::pair<EntryIcon, QUrl>> files;
    // Entries drawn with a symbol, a tile or artwork have no file to look up and are left out. The
    // list is a copy of icons and addresses, so it does not depend on the index staying as it is.
    for (const AppEntry& entry : m_reach.services.appIndex.apps())
        if (const EntryIcon icon = entry.shownIcon(); icon.kind == EntryIcon::Case::file)
            files.emplace_back(icon, entry.url);
    m_cache.prepareFileIcons(std::move(files), m_loader.get());
}

LauncherRowDecorations::~LauncherRowDecorations()
{
    // Cleared only if it is still this object's source. Should another one have been set in the
    // meantime, resetting it would take the icons away from menus that have a valid source.
    if (kit::menuIconSource() == m_menuIcons.get())
        kit::setMenuIconSource(nullptr);
    m_cache.style().setDefaults(nullptr);
    QObject::disconnect(m_appearance);
    // Loads still decoding write into the cache: the cache waits for its own as it goes.
}

void LauncherRowDecorations::releaseWhileHidden()
{
    // Showing the palette again does not cancel the three-second task. If it hides and is back
    // after one second, the task still fires at three, and trimming then would throw out icons
    // that the visible rows are using.
    if (m_reach.services.palette.isVisible())
        return;
    // The two limits are 1,048,576 bytes each, one for the icons and one for the row images.
    // Trimming comes before the heap is released, as there would otherwise be little to give back.
    m_cache.trim(kHiddenIconBytes, kHiddenRowBytes);
    // What the palette's images and lists freed goes back to the system, not to the heap's
    // free lists.
    releaseFreedHeapPages();
}

void LauncherRowDecorations::followDesktopTheme()
{
    // The name source must exist before the follower, which is built on it and on the cache. The
    // members are declared in the same order, so the follower is destroyed first. This runs once,
    // from the task handed to afterStartSteps.
    m_themeNames = IconThemeNameSource::desktop();
    m_follower = std::make_unique<IconThemeFollower>(*m_themeNames, m_cache);
}

launcher_ui::LauncherListDecorations LauncherRowDecorations::decorations()
{
    // Most sources capture the reach and not `this`, but the loader and the cache's style are used
    // by address. The decorations returned must therefore not be used after this object has gone,
    // which is why AppCoreLauncherScreenParts declares it ahead of the screen.
    launcher_ui::RowDecorationSources sources;
    LauncherReach& core = m_reach;
    sources.alias = [&core](const QString& itemKey) { return core.services.aliases.alias(itemKey); };
    // An action without a binding gives an empty list, so the row shows no caps.
    sources.keyCaps = [&core](const HotKeyAction& action) {
        QStringList caps;
        if (const auto binding = core.services.hotKeys.manager.binding(action))
            for (const QString& cap : binding->keyCaps())
                caps << cap;
        return caps;
    };
    sources.isRunning = [&core](const AppEntry& entry) { return core.services.runningApps.isRunning(entry); };
    sources.meetingTiming = [&core](const AppEntry& entry) { return core.feature<CalendarFeature>().entryTiming(entry.id); }; // calendar
    sources.meetingBarColor = [&core](const AppEntry& entry) {
        return core.feature<CalendarFeature>().entryCalendarColor(entry.id);
    };
    sources.icons = m_loader.get();
    // Tiles in the user's icon style; each symbol's template image is drawn once per size.
    auto glyphs = std::make_shared<TileGlyphs>();
    // Runs on the main thread for each tile painted. Style, system theme and accent are read at
    // every paint, so changing one of them needs a repaint but no new pictures: the stored
    // pictures are black templates, and the colours are passed in separately.
    sources.paintTile = [glyphs, &style = std::as_const(m_cache.style())](QPainter& painter, const QRectF& square, const QString& symbol,
                                                                        IconTint tint, bool dark) {
        const SystemIconTheme theme = IconTile::theme(style.tilesFollowSystem.value(), style.systemTheme.value());
        const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const int pixels = tileGlyphPixels(square, ratio);
        const QString key = tileGlyphKey(symbol, pixels);
        // A picture moves through the three stores: its key goes into `asked` when the pool gets
        // the job, the image into `ahead` when it is done, and then into `made` at the first
        // paint. A tile that nobody prepared goes straight into `made`.
        auto found = glyphs->made.find(key);
        if (found == glyphs->made.end()) {
            QImage glyph;
            {
                // The lock covers just the taking out, and its block ends before any drawing. Held
                // over makeTileGlyph it would make the pool's jobs wait for the main thread.
                // take() gives a null image when the key is not there.
                const std::lock_guard hold(glyphs->lock);
                glyph = glyphs->ahead.take(key);
            }
            // Not asked for, or the pool has not got to it yet: made here.
            if (glyph.isNull())
                glyph = makeTileGlyph(symbol, pixels, ratio);
            // Keeps the store from growing without end. With 513 pictures in it, the next new one
            // empties it first and leaves one. `asked` is emptied too, or prepareTiles would go on
            // taking those pictures for handled and not make them ahead again. Clearing before the
            // insert keeps `found` valid.
            if (glyphs->made.size() > 512) {
                glyphs->made.clear();
                glyphs->asked.clear();
            }
            found = glyphs->made.insert(key, glyph);
        }
        IconTile::paint(painter, square, IconTile::kRowExtent, IconTile::colors(tint, theme, dark, accent), *found);
    };
    // Called on the main thread with the symbols a new list shows first. It only hands out work
    // and does not wait: a tile painted before its picture is ready makes its own in paintTile.
    sources.prepareTiles = [glyphs](const QStringList& symbols, double square, double ratio) {
        const int pixels = tileGlyphPixels(QRectF(0, 0, square, square), ratio);
        QStringList wanted;
        for (const QString& symbol : symbols) {
            const QString key = tileGlyphKey(symbol, pixels);
            if (!glyphs->made.contains(key) && !glyphs->asked.contains(key)) {
                // Noted before the job starts, so a symbol that appears twice in the list, or in
                // the next list while the pool is still busy, is made once.
                glyphs->asked.insert(key);
                wanted << symbol;
            }
        }
        // A few to a job, so that the pool's idle threads share them.
        constexpr qsizetype kPerJob = 3;
        // Seven symbols become jobs of 3, 3 and 1, as mid() stops at the end of the list. Each job
        // holds its part of the list and the shared glyph store by value, so it can finish even if
        // the decorations have gone.
        for (qsizetype from = 0; from < wanted.size(); from += kPerJob) {
            async_detail::startOnPool(*QThreadPool::globalInstance(), [glyphs, part = wanted.mid(from, kPerJob), pixels, ratio] {
                try {
                    for (const QString& symbol : part) {
                        // Drawn before the lock is taken, which is then held just for the insert.
                        // The order matters for the main thread, which takes the same lock while
                        // it paints.
                        QImage glyph = makeTileGlyph(symbol, pixels, ratio);
                        const std::lock_guard hold(glyphs->lock);
                        glyphs->ahead.insert(tileGlyphKey(symbol, pixels), std::move(glyph));
                    }
                } catch (...) {
                    // The tile's first paint makes what is missing.
                    async_detail::reportDroppedException(std::current_exception());
                }
            });
        }
    };
    auto decorations = launcher_ui::rowDecorations(sources);
    // Handed over as a function and not as a value, so that a change of the desktop's wish takes
    // effect without new decorations.
    decorations.reduceMotion = [&core] { return reducesMotion(core); };
    return decorations;
}

// --- Snippets ---

void AppCoreLauncherServices::insert(const QString& snippetID, const std::optional<LauncherPasteTarget>&)
{
    // The palette remembers the window that was active before it showed; that window takes
    // the text (the program's own editors take none yet).
    std::optional<InjectionTarget> target;
    // With no window remembered the target stays empty, and it is left to the snippet coordinator
    // what to do without one. The target passed by the caller is not used, as pasteTarget() of
    // this class never has one to give.
    if (const auto& previous = m_reach.services.previousApp())
        target = InjectionTarget::external(*previous);
    m_reach.feature<SnippetsFeature>().coordinator().insert(snippetID, target, std::nullopt, 0, true);
}

// --- Quicklinks ---

void AppCoreLauncherServices::openQuicklink(const QString& id, bool forceDefaultApplication, const LauncherArguments& arguments)
{
    // The entry carries the id as text. A text that is not a UUID becomes Qt's null UUID instead
    // of raising an error, so an ill-formed id is left to the lookup to turn down.
    m_reach.feature<QuicklinksFeature>().coordinator().openQuicklink(QUuid::fromString(id), forceDefaultApplication, arguments);
}

std::optional<LauncherArguments> AppCoreLauncherServices::arguments(const QString& id,
                                                                    const std::map<QString, QString>& commandArguments) const
{
    // No value means that the quicklink does not exist. One that exists without needing arguments
    // goes on to the coordinator's own evaluation of the typed values.
    const auto quicklink = m_reach.stores.quicklinks.findQuicklink(QUuid::fromString(id));
    if (!quicklink)
        return std::nullopt;
    return QuicklinkCoordinator::arguments(*quicklink, commandArguments);
}

void AppLauncherFeatures::hideQuicklinkFromRoot(const QUuid& id)
{
    m_reach.feature<QuicklinksFeature>().coordinator().setShowsInRootSearch(id, false);
}

// Opens the editor that fits the entry's kind. The result tells whether an editor was opened; on
// false nothing has been shown yet, and the caller has to tell the user, as the edit cases of
// `perform` do.
bool AppLauncherFeatures::editEntry(const AppEntry& entry)
{
    // --- Snippets: the entry's id is "snippet:" and the file's path ---
    if (entry.kind == AppEntry::Kind::snippet) {
        // The prefix is eight characters long, so "snippet:/home/u/a.md" becomes "/home/u/a.md",
        // the path by which the store finds the snippet.
        const StoredSnippet* record = m_reach.stores.snippets.findSnippet(entry.id.mid(QStringLiteral("snippet:").size()));
        if (!record || !m_reach.services.settings.snippetsEnabled.value())
            return false;
        m_reach.feature<SnippetsFeature>().coordinator().openEditor(*record);
        return true;
    }
    if (entry.kind == AppEntry::Kind::customCommand) {
        const CustomCommand* command = m_reach.stores.customCommands.findCommandForEntryKey(entry.id);
        if (!command)
            return false;
        m_reach.feature<CustomCommandsFeature>().customCommands().coordinator().openEditor(*command);
        return true;
    }
    // Kinds that have no editor, such as applications, end here.
    if (entry.kind != AppEntry::Kind::quicklink)
        return false;
    const auto quicklink = m_reach.stores.quicklinks.quicklinkForEntry(entry.id);
    // Both conditions are checked: the quicklink has to exist still, and the feature has to be
    // turned on in the settings. A row may have been drawn before either changed.
    if (!quicklink || !m_reach.services.settings.quicklinksEnabled.value())
        return false;
    m_reach.feature<QuicklinksFeature>().coordinator().openEditor(*quicklink);
    return true;
}

bool AppLauncherFeatures::copyQuicklinkLink(const AppEntry& entry)
{
    const auto quicklink = m_reach.stores.quicklinks.quicklinkForEntry(entry.id);
    // Needs the quicklink to exist and the coordinator to regard it as enabled. False leaves the
    // message to the caller, and nothing has been copied then.
    if (!quicklink || !m_reach.feature<QuicklinksFeature>().coordinator().enabledQuicklink(quicklink->id))
        return false;
    m_reach.feature<QuicklinksFeature>().coordinator().copyLink(quicklink->id);
    return true;
}

std::optional<launcher_ui::QuicklinkArguments> AppLauncherFeatures::quicklinkArguments(const AppEntry& entry) const
{
    const auto quicklink = m_reach.stores.quicklinks.quicklinkForEntry(entry.id);
    if (!quicklink)
        return std::nullopt;
    launcher_ui::QuicklinkArguments result;
    result.id = quicklink->id;
    result.symbol = quicklink->symbolName(m_reach.stores.quicklinks.homeDirectory());
    // The arguments are read out of the link itself, with the template engine that snippets use,
    // and in the order it reports them. The name fills both of the first two fields, since a
    // link's argument has no other label.
    for (const auto& declared : SnippetTemplateEngine::declaredArguments(quicklink->link))
        result.arguments.push_back(launcher_ui::InlineArgument{declared.name, declared.name,
                                                  std::vector<QString>(declared.options.begin(), declared.options.end()),
                                                  declared.isOptional});
    return result;
}

} // namespace kv

// --- Custom commands: their entries run through the coordinator, with the argument fields
// their declared arguments make ---
namespace kv {

CustomCommandEntryRunner* AppCoreLauncherServices::customCommands()
{
    // Without the module this ends the program through feature(), unlike quickActions() below,
    // which answers null.
    return &m_reach.feature<CustomCommandsFeature>().customCommands();
}

// --- Quick actions ---
QuickActionEntryRunner* AppCoreLauncherServices::quickActions()
{
    // None once the module has gone in the core's teardown.
    QuickActionsFeature* feature = m_reach.findFeature<QuickActionsFeature>();
    return feature ? &feature->quickActions() : nullptr;
}

void AppLauncherFeatures::hideCustomCommandFromRoot(const QUuid& id)
{
    m_reach.stores.customCommands.setShowsInRootSearch(false, id);
}

std::optional<launcher_ui::CustomCommandArguments> AppLauncherFeatures::customCommandArguments(const AppEntry& entry) const
{
    const CustomCommand* command = m_reach.stores.customCommands.findCommandForEntryKey(entry.id);
    if (!command)
        return std::nullopt;
    launcher_ui::CustomCommandArguments arguments;
    arguments.id = command->id;
    arguments.symbol = command->iconSymbol;
    for (std::size_t i = 0; i < command->arguments.size(); ++i) {
        launcher_ui::InlineArgument field;
        // Fields are numbered from 1, so the first argument (i = 0) has the id "$1" and the second
        // "$2". As the id rests on the position and not on the name, two arguments with the same
        // name stay apart.
        field.id = u'$' + QString::number(i + 1);
        field.title = command->arguments[i].name;
        field.isOptional = command->arguments[i].isOptional;
        arguments.arguments.push_back(std::move(field));
    }
    return arguments;
}

namespace {

// Owns the launcher's side of the palette: the hooks, the compact bar, the screen and its
// decorations. Nearly everything it hands out refers to its m_reach, so it must stay in place and
// outlive what it has made.
class AppCoreLauncherScreenParts final : public LauncherScreenParts {
public:
    // m_warmUp is built from the member and not from the parameter, which has been moved from by
    // then. This relies on m_reach being declared before m_warmUp.
    explicit AppCoreLauncherScreenParts(LauncherReach reach) : m_reach(std::move(reach)), m_warmUp(m_reach.services.scheduler) {}

    RootPaletteHooks paletteHooks() override { return launcherPaletteHooks(m_reach); }
    PaletteCompactBarViews compactBar() override
    {
        return launcherCompactBarViews(m_reach, m_reach.services.scheduler, m_reach.services.kit);
    }
    // Builds the features first, then the screen that refers to them, then the decorations and
    // their link to the list. The decorations are made the first time only; a later call finds
    // them here and keeps the icons they have already loaded.
    void makeScreen(PaletteAssembly& assembly) override
    {
        std::unique_ptr<launcher_ui::LauncherScreenHost>& screen = m_screen;
        CoreServices& services = m_reach.services;
        m_features = std::make_unique<AppLauncherFeatures>(m_reach);
        launcher_ui::LauncherScreenHost::Callbacks callbacks;
        // The callbacks keep this pointer into the assembly, so they may be called only while that
        // assembly exists.
        RootPaletteController* root = &assembly.root;
        callbacks.openActions = [root] { root->openActions(); };
        callbacks.openArgumentOptions = [root](const QString&) { root->openMenu({OpenMenu::Kind::argumentOptions}); };
        callbacks.setArgumentFocus = [root](std::optional<QString> field) { root->setArgumentFocused(std::move(field)); };
        screen = std::make_unique<launcher_ui::LauncherScreenHost>(services.palette, *m_features, services.kit, std::move(callbacks));
        screen->registerWith(assembly.screens);
        // Row decorations: icons, aliases, key caps and the running dot.
        if (!m_decorations)
            m_decorations = std::make_unique<LauncherRowDecorations>(m_reach, services.scheduler, services.kit, services.defaults);
        launcher_ui::LauncherScreenHost* host = screen.get();
        // Set again each time a screen is made, so that it points to the present list and not to
        // an earlier one. update() only asks for a repaint; the rows then fetch their icons
        // through the loader.
        m_decorations->onIconsInvalidated = [host] { host->list()->viewport()->update(); };
        screen->setDecorations(m_decorations->decorations());
        host->list()->installScrollDecorations(services.scheduler);
    }
    launcher_ui::LauncherScreenHost* screen() const override { return m_screen.get(); }
    // Null until makeScreen() has run for the first time, as the cache comes with the decorations.
    IconCache* icons() override { return m_decorations ? &m_decorations->iconCache() : nullptr; }
    void warmUpWhileHidden() override
    {
        // Each hide starts again with the full count, however much of it the hide before had used
        // up.
        m_warmUpMinutesLeft = kWarmUpMinutes;
        armWarmUp(std::chrono::milliseconds(200));
    }

private:
    // The empty query's rows change with each minute (suggestions, the decay of ranking), so
    // they are built again while hidden at each new minute, but only for the first minutes
    // after a hide: after that the program sleeps until the next show, which then builds them.
    void armWarmUp(Duration delay)
    {
        m_warmUp.arm(delay, [this] {
            CoreServices& services = m_reach.services;
            // Returning here also ends the chain, because the next run is armed further down. Once
            // the palette is visible or the program is shutting down, nothing wakes up again until
            // the next warmUpWhileHidden().
            if (!services.hasPalette() || !m_screen || services.isPaletteVisible() || services.isShuttingDown())
                return;
            m_screen->prepareEmptyQuery();
            // The count is tested before it is lowered. Starting from 5, the runs see 5, 4, 3, 2,
            // 1 and 0, and the last of them stops: one build soon after the hide and five more at
            // the following minutes.
            if (m_warmUpMinutesLeft-- <= 0)
                return;
            // At 42 seconds past the minute the wait is 18 seconds plus 50 milliseconds. The extra
            // bit puts the run just after the turn of the minute; a run slightly before it would
            // still see the old minute in revisions() and build rows that are out of date at once.
            const auto sinceMinute = services.clock.now().time_since_epoch() % std::chrono::minutes(1);
            armWarmUp(std::chrono::duration_cast<Duration>(std::chrono::minutes(1) - sinceMinute) + std::chrono::milliseconds(50));
        });
    }

    static constexpr int kWarmUpMinutes = 5;

    // A copy of the module's: the parts outlive the modules in the core's teardown.
    LauncherReach m_reach;
    // Members are destroyed from the last to the first: the warm-up task, then the screen, the
    // decorations, the features and the reach. Each one thus goes before the things it refers to.
    // Keep this order when adding members.
    std::unique_ptr<AppLauncherFeatures> m_features;
    // Outlives the list its decorations are drawn in.
    std::unique_ptr<LauncherRowDecorations> m_decorations;
    std::unique_ptr<launcher_ui::LauncherScreenHost> m_screen;
    ScheduledTask m_warmUp;
    int m_warmUpMinutesLeft = 0;
};

} // namespace

// Looks for the launcher's module in the kernel's list and gives the parts a copy of its reach. It
// must be called while the modules exist; a list without the launcher ends the program, as there
// would be no root screen.
std::unique_ptr<LauncherScreenParts> makeLauncherScreenParts(CoreServicesHost& core)
{
    for (const auto& module : core.features())
        if (auto* launcher = dynamic_cast<LauncherFeature*>(module.get()))
            return std::make_unique<AppCoreLauncherScreenParts>(launcher->reach());
    qFatal("the launcher module is missing from the feature list");
}

} // namespace kv
// --- end custom commands ---
