/*
 * Runs stored window layouts and keeps their launcher rows, editor requests and shortcuts in step
 * with the layout store. The constructor builds an environment of callbacks through which the
 * layout runner reads the desktop, places windows and opens applications, so running a layout and
 * capturing one see windows the same way. start() subscribes to two settings and the store, and
 * each change republishes the rows. apply() cancels earlier runs before it starts its own, and the
 * outcome comes back later through a report that is shown only when something went wrong. Creating
 * and capturing end in a settings request that opens the editor, while deleting and replacing also
 * clear what the launcher keeps for layouts that are gone.
 */
#include "app/features/window_management_layouts.h"

#include "app/features/window_management_commands.h"

#include "platform/boottime_wait.h"
#include "platform/desktop_session.h"
#include "app/kernel/core_services.h"
#include "launcher/app_index.h"
#include "launcher/apps/application_scan.h"
#include "settings/app_settings.h"
#include "windows/window_layout_store.h"
#include "app/kernel/window_access.h"
#include "launcher/apps/app_launcher.h"
#include "palette/core/palette_window_controller.h"
#include "platform/window_frames.h"
#include "platform/window_system.h"
#include "quicklinks/quicklink_launcher.h"
#include "settings/kit/settings_tabs.h"
#include "windows/editor/window_layout_editor_panel.h"
#include "windows/window_mover.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <set>

namespace kv {

namespace {

// Looks texts up under one translation context, which is part of the key: changing it loses the
// existing translations. Texts with a plural count call translate directly, because this helper
// passes no number.
QString layoutText(const char* text)
{
    return QCoreApplication::translate("WindowLayoutCoordinator", text);
}

// Names the application by two passes over the identities. An exact match on the window's
// application ID wins; when there is no ID, or no identity carries it, the window's process,
// instance and class names are compared instead. Within a pass the first matching identity is
// taken, so the order of the list matters. Empty when neither pass finds one.
std::optional<QString> applicationOf(const std::vector<ApplicationIdentity>& identities, const WindowFrames::Description& window)
{
    if (window.applicationID)
        for (const ApplicationIdentity& identity : identities)
            if (identity.bundleID == *window.applicationID)
                return identity.bundleID;
    const ApplicationWindow described{window.window, window.pid, window.instanceName, window.className, window.minimized};
    for (const ApplicationIdentity& identity : identities)
        if (windowBelongsTo(described, identity))
            return identity.bundleID;
    return std::nullopt;
}

WindowPlacementEngine::Anchor placementAnchor(WindowLayoutAnchor anchor)
{
    using Axis = WindowPlacementEngine::Anchor::Axis;
    // Indexed by the anchor's column and row, so both must lie in 0 to 2 and the order of the
    // entries matters. Column 0 with row 2 gives min across and max down.
    constexpr Axis axes[] = {Axis::min, Axis::center, Axis::max};
    return {axes[anchorColumn(anchor)], axes[anchorRow(anchor)]};
}

} // namespace

// environment() runs while the members are still being initialised and reads m_services, so that
// member has to be initialised before m_runner.
AppWindowLayouts::AppWindowLayouts(CoreServices& services, WindowLayoutStore& layouts, WindowFrames* frames,
                                   WindowSystem& windows)
    : m_services(services), m_layouts(layouts), m_runner(environment(frames, windows))
{
}

AppWindowLayouts::~AppWindowLayouts() = default;

// The callbacks keep references to the services and the window system and a plain pointer to the
// frames, so all three must outlive the runner. They do not capture this object.
WindowLayoutRunner::Environment AppWindowLayouts::environment(WindowFrames* frames, WindowSystem& windows)
{
    using Runner = WindowLayoutRunner;
    Runner::Environment e;
    CoreServices& core = m_services;
    const auto application = [&core](const WindowFrames::Description& w) { return applicationOf(core.appScan.identities(), w); };
    // The application list is read on every call rather than once here, so a later snapshot uses
    // the identities known at that time.
    e.snapshot = [frames, &core](bool requireMovable) { return windowSnapshot(frames, core.appScan.identities(), requireMovable); };
    // The system's monotonic clock stops while the computer sleeps; the boot-time clock goes on.
    // A clock of the program's own (a test's) already is the time to go by.
    e.continuousNow = [&core]() -> Duration {
        if (!dynamic_cast<const SystemClock*>(&core.clock))
            return core.clock.monotonicNow().time_since_epoch();
        return continuousClockNow();
    };
    // The window manager's answer comes later: the main thread goes on meanwhile.
    // A window left where it was says why in the run's report, by its application's name.
    e.place = [frames, &core](quintptr window, const WindowLayoutPlan::Placement& p, Runner::Environment::PlaceDone done) {
        // Looked up before the write, because a window that disappears during it can no longer
        // give its application's name for the refusal text.
        const QString application = windowApplicationName(core, *frames, window);
        const auto current = frames->frame(window);
        // A window whose frame cannot be read counts as gone, and the run is answered at once
        // without a write.
        if (!current)
            return done(false, windowRefusalText(WindowMover::Refusal::gone, application));
        // Shared by the two callbacks below: the refusal fills in the reason and the completion
        // passes it on. The refusal therefore has to come first for its text to reach the report;
        // with no refusal the text stays empty.
        auto why = std::make_shared<QString>();
        WindowMover::writeFrameLater(
            *frames, window, p.frame, placementAnchor(p.anchor), p.canvas, QRectF(*current), true,
            [done = std::move(done), why](std::optional<QRectF> landed) { done(landed.has_value(), *why); },
            [why, application](WindowMover::Refusal refusal) { *why = windowRefusalText(refusal, application); });
    };
    // The desktop entries of the data folders the process was started with, as the quicklinks
    // find theirs.
    const auto desktopFile = [places = QuicklinkLauncher::Environment::fromProcess()](const QString& bundleID) {
        return QuicklinkLauncher::desktopFileFor(bundleID, places.dataHome, places.dataDirs);
    };
    e.installed = [desktopFile](const QString& bundleID) { return desktopFile(bundleID).has_value(); };
    // A program already running is started again: the desktop has no way to ask it for another
    // window, and most programs answer a second start with one.
    e.openApplication = [&core, desktopFile](const QString& bundleID) {
        // An application without a desktop entry is skipped silently, and the result of the launch
        // is dropped, so the runner learns nothing from this call about whether a start succeeded.
        if (const auto path = desktopFile(bundleID))
            (void)core.appLauncher.launch(*path);
    };
    e.openArgument = [&core](const QString& argument, const QString& bundleID, Runner::OpenDone done) {
        core.openLink(argument, bundleID, std::move(done));
    };
    e.frontmost = [&windows, frames, application]() -> std::optional<Runner::Frontmost> {
        const auto active = windows.activeWindow();
        if (!active)
            return std::nullopt;
        // The process and window are known from the active window alone. The application is filled
        // in only when there are window frames, the window can still be described and an identity
        // matches it.
        Runner::Frontmost front{active->pid, std::nullopt, active->id};
        if (frames)
            if (const auto described = frames->describe({active->id}); !described.empty() && described.front())
                front.bundleID = application(*described.front());
        return front;
    };
    e.raise = [&windows](const WindowInventory::Element& element) { windows.activateWindow(element.window); };
    e.scheduler = &core.scheduler;
    e.clock = &core.clock;
    return e;
}

// Turns the window inventory into the form the runner plans with. Without window frames the
// snapshot stays empty, with no screens and no windows, rather than failing.
WindowLayoutRunner::Snapshot AppWindowLayouts::windowSnapshot(WindowFrames* frames, const std::vector<ApplicationIdentity>& identities,
                                                              bool requireMovable)
{
    WindowLayoutRunner::Snapshot snapshot;
    if (!frames)
        return snapshot;
    const auto application = [&identities](const WindowFrames::Description& w) { return applicationOf(identities, w); };
    auto listed = WindowInventory(*frames, application, QCoreApplication::applicationPid()).standardWindows(requireMovable);
    // A screen is identified by its UUID in lower case without braces. Any code that compares or
    // stores these identifiers needs the same spelling, since the comparison is between texts.
    for (const ax::LayoutScreen& s : ax::screenList(listed.screens, frames->displays()))
        snapshot.screens.push_back({{s.uuid.toString(QUuid::WithoutBraces).toLower(), s.name},
                                    {s.screen.id, QRectF(s.screen.frame), QRectF(s.screen.visibleFrame)}});
    snapshot.windows = std::move(listed.windows);
    snapshot.elements = std::move(listed.elements);
    snapshot.unknownApplications = std::move(listed.unknownApplications);
    return snapshot;
}

void AppWindowLayouts::start()
{
    m_enabled = m_services.settings.windowManagementEnabled.observe([this](const bool&) { applySettings(); });
    m_shown = m_services.settings.windowLayoutsShowInLauncher.observe([this](const bool&) { applySettings(); });
    m_stored = m_layouts.observe([this](const std::vector<WindowLayout>&) { applySettings(); });
    // Publishes the present state without waiting for a first change.
    applySettings();
}

void AppWindowLayouts::applySettings()
{
    const bool enabled = m_services.settings.windowManagementEnabled.value();
    const bool shown = m_services.settings.windowLayoutsShowInLauncher.value();
    // Stays empty when either setting is off, and is still handed to the index below, so that
    // turning a setting off takes out the rows published earlier.
    std::vector<AppEntry> rows;
    if (enabled && shown)
        for (const WindowLayout& layout : m_layouts.layouts())
            rows.push_back(AppEntry::windowLayoutEntry(layout.id, layout.name, layout.iconSymbol));
    m_services.appIndex.setEntries(AppIndex::List::windowLayouts, std::move(rows));
    const std::set<CommandID> commands{CommandID::createWindowLayout, CommandID::captureWindowLayout};
    m_services.appIndex.setCommandsHidden(commands, enabled);
    m_services.appIndex.setCommandsUnlisted(commands, shown);
}

// Takes the identifier as a launcher row carries it. Text that is no UUID parses to the null one
// and is ignored.
void AppWindowLayouts::apply(const QString& id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (!uuid.isNull())
        apply(uuid);
}

// A layout deleted meanwhile, or window management being off, makes this do nothing, and the
// palette then stays as it is.
void AppWindowLayouts::apply(const QUuid& id)
{
    if (!m_services.settings.windowManagementEnabled.value())
        return;
    const WindowLayout* stored = m_layouts.layout(id);
    if (!stored)
        return;
    // The layout decides which window ends in front; the palette hands focus to nobody.
    m_services.hidePalette(false);
    const double gap = double(m_services.settings.windowGap.value());
    // Finished runs are let go here, at the next apply, and not from their own report. The runs
    // still going are cancelled before the new one starts, so that two layouts do not move the
    // same windows in turn; they stay in the list until a later apply finds them finished.
    std::erase_if(m_runs, [](const auto& run) { return run->isFinished(); });
    for (const auto& run : m_runs)
        run->cancel();
    // A copy goes into the report callback, so the name and symbol shown at the end are those of
    // the layout that was run, even if it is edited or deleted in the meantime.
    const WindowLayout layout = *stored;
    // Held until it reports: a cancelled run still tells what it did.
    auto run = m_runner.run(layout, gap, [this, layout](WindowLayoutRunReport report) { reportRun(report, layout); });
    // A run can be over by the time run() returns, and then there is nothing to hold.
    if (!run->isFinished())
        m_runs.push_back(std::move(run));
}

// Joins the parts in a fixed order: skipped entries, applications that did not open, those that
// could not be opened, then windows left in place. Empty when there is nothing to tell, which
// reportRun takes as success.
std::optional<QString> AppWindowLayouts::problemSummary(const WindowLayoutRunReport& report)
{
    QStringList parts;
    if (const auto skipped = WindowLayoutPlan::skippedSummary(report.skipped))
        parts << *skipped;
    if (!report.notOpened.isEmpty())
        parts << QCoreApplication::translate("WindowLayoutCoordinator", "%n apps didn't open", nullptr, int(report.notOpened.size()));
    if (!report.failed.isEmpty())
        parts << QCoreApplication::translate("WindowLayoutCoordinator", "%n apps couldn't open", nullptr, int(report.failed.size()));
    // Each window left where it was, by name, up to a few; the rest counted.
    constexpr qsizetype kUnmovedNamed = 3;
    for (qsizetype i = 0; i < std::min(report.unmoved.size(), kUnmovedNamed); ++i)
        parts << report.unmoved[i];
    // With five unmoved windows, three are named above and this adds that 2 more couldn't be
    // moved.
    if (report.unmoved.size() > kUnmovedNamed)
        parts << QCoreApplication::translate("WindowLayoutCoordinator", "%n more windows couldn't be moved", nullptr,
                                             int(report.unmoved.size() - kUnmovedNamed));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

// A run without problems says nothing. If at least one placement was applied the problems go into
// a passing message; if none was, a dialog says that the layout could not be run.
void AppWindowLayouts::reportRun(const WindowLayoutRunReport& report, const WindowLayout& layout)
{
    auto problems = problemSummary(report);
    if (!problems)
        return;
    // Where only X11 programs' windows can be arranged (GNOME), a Wayland program's window never
    // shows among them: the user is told why its app seems not to open.
    if (!report.notOpened.isEmpty())
        if (const auto note = waylandWindowsLeftOutNote())
            *problems += QStringLiteral(" \u00B7 ") + *note;
    if (report.applied >= 1) {
        m_services.showMessage(layout.name + QStringLiteral(" \u2014 ") + *problems, kit::DialogTone::neutral);
        return;
    }
    kit::DialogRequest request;
    request.title = layoutText("Couldn't Run \u201C%1\u201D").arg(layout.name);
    request.message = *problems;
    request.symbol = layout.iconSymbol.value_or(WindowLayout::defaultSymbol());
    request.tone = kit::DialogTone::danger;
    request.actions = {{layoutText("OK"), kit::DialogAction::Role::cancel}};
    m_services.presentDialog(std::move(request), [](int) {});
}

// Compares names without regard to case and takes the first free number from 2 up. With "captured
// layout" and "Captured Layout 2" saved, the result is "Captured Layout 3".
QString AppWindowLayouts::capturedLayoutName(const std::vector<WindowLayout>& saved)
{
    std::set<QString> names;
    for (const WindowLayout& layout : saved)
        names.insert(layout.name.toLower());
    const QString base = layoutText("Captured Layout");
    if (!names.count(base.toLower()))
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = base + u' ' + QString::number(n);
        if (!names.count(candidate.toLower()))
            return candidate;
    }
}

// No layout means a new one. The request travels as the settings window's handoff, together with
// the tab that has to be in front to receive it.
void AppWindowLayouts::openEditor(const std::optional<WindowLayout>& layout, bool isCapture)
{
    SettingsRequest request;
    request.tab = SettingsTabs::identifier(SettingsTab::windowManagement);
    request.handoff = makeWindowLayoutEditRequest(layout, isCapture);
    m_services.showSettings(request);
}

void AppWindowLayouts::createLayout()
{
    if (!m_services.settings.windowManagementEnabled.value())
        return m_services.showMessage(layoutText("Window Management is turned off in Settings."), kit::DialogTone::neutral);
    openEditor(std::nullopt, false);
}

void AppWindowLayouts::captureLayout()
{
    if (!m_services.settings.windowManagementEnabled.value())
        return m_services.showMessage(layoutText("Window Management is turned off in Settings."), kit::DialogTone::neutral);
    const WindowLayoutRunner::Capture captured = m_runner.capture();
    const auto layout = capturedLayout(captured, m_layouts.layouts());
    auto leftOut = leftOutMessage(captured.leftOut);
    // Where only X11 programs' windows are seen (GNOME), the Wayland ones are never captured.
    if (const auto note = waylandWindowsLeftOutNote())
        leftOut = leftOut ? *leftOut + u' ' + *note : *note;
    if (!layout)
        return m_services.showMessage(leftOut ? layoutText("No windows to capture") + u' ' + *leftOut : layoutText("No windows to capture"),
                                      kit::DialogTone::neutral);
    // The editor opens before the message about windows left out, so a partial capture can still
    // be edited.
    openEditor(*layout, true);
    if (leftOut)
        m_services.showMessage(*leftOut, kit::DialogTone::neutral);
}

std::optional<QString> AppWindowLayouts::leftOutMessage(const std::vector<QString>& titles)
{
    if (titles.empty())
        return std::nullopt;
    // Titles come from other programs: quoted, a few at most, cut when long.
    QStringList named;
    // Only the first three titles are looked at. One that is blank after trimming is passed over
    // without another taking its place, so fewer than three may be named.
    for (std::size_t i = 0; i < titles.size() && i < 3; ++i) {
        QString title = titles[i].simplified();
        // A title over 40 characters keeps its first 39 and gets an ellipsis, which makes 40 in
        // all.
        if (title.size() > 40)
            title = title.left(39) + QChar(0x2026);
        if (!title.isEmpty())
            named << QChar(0x201C) + title + QChar(0x201D);
    }
    // Counts from the number of titles and not of names shown: five titles give "2 more".
    if (titles.size() > 3)
        named << layoutText("%1 more").arg(qint64(titles.size() - 3));
    const QString list = named.join(QStringLiteral(", "));
    if (titles.size() == 1)
        return list.isEmpty() ? layoutText("1 window was left out: no desktop entry names its program.")
                              : layoutText("1 window was left out: no desktop entry names its program (%1).").arg(list);
    // The titles are filled in last, so that a "%1" inside another program's title is not taken
    // for a place marker and replaced by the count.
    return list.isEmpty() ? layoutText("%1 windows were left out: no desktop entry names their programs.").arg(qint64(titles.size()))
                          : layoutText("%1 windows were left out: no desktop entry names their programs (%2).").arg(qint64(titles.size())).arg(list);
}

// Builds the layout for the editor without saving it. A capture with no entries gives none, which
// captureLayout turns into the message that there was nothing to capture.
std::optional<WindowLayout> AppWindowLayouts::capturedLayout(const WindowLayoutRunner::Capture& captured,
                                                             const std::vector<WindowLayout>& saved)
{
    if (captured.entries.empty())
        return std::nullopt;
    WindowLayout layout;
    layout.name = capturedLayoutName(saved);
    layout.usesPreferredGap = false;
    layout.entries = captured.entries;
    layout.frontmostEntryID = captured.frontmostEntryID;
    return layout;
}

// The launcher's records are cleared only when the store did remove the layout.
void AppWindowLayouts::deleteLayout(const QUuid& id)
{
    if (m_layouts.remove(id))
        forgetLayouts({id});
}

// Success is silent, since the store's observer republishes the rows; only a failure to save is
// shown.
void AppWindowLayouts::duplicateLayout(const QUuid& id)
{
    const auto copy = m_layouts.duplicate(id);
    if (copy)
        return;
    kit::DialogRequest request;
    request.title = layoutText("Couldn't Save the Layout");
    request.message = errorDescription(copy.error());
    request.symbol = WindowLayout::defaultSymbol();
    request.tone = kit::DialogTone::danger;
    request.actions = {{layoutText("OK"), kit::DialogAction::Role::cancel}};
    m_services.presentDialog(std::move(request), [](int) {});
}

// Replaces the stored layouts with the cleaned ones and returns how many passed the cleaning. What
// the launcher keeps is cleared only for identifiers that disappear: with A and B stored and B and
// C coming in, A is forgotten and B keeps its shortcut.
int AppWindowLayouts::replaceLayouts(const std::vector<WindowLayout>& layouts)
{
    std::set<QUuid> before;
    for (const WindowLayout& layout : m_layouts.layouts())
        before.insert(layout.id);
    auto cleaned = m_layouts.sanitized(layouts);
    const int kept = int(cleaned.size());
    m_layouts.replaceAll(std::move(cleaned));
    // Read from the store again after the replacement, so the comparison goes by what it now holds
    // and not by what was handed in.
    for (const WindowLayout& layout : m_layouts.layouts())
        before.erase(layout.id);
    forgetLayouts(std::vector<QUuid>(before.begin(), before.end()));
    return kept;
}

void AppWindowLayouts::forgetLayouts(const std::vector<QUuid>& ids)
{
    std::vector<HotKeyAction> actions;
    std::set<QString> keys;
    for (const QUuid& id : ids) {
        actions.push_back(HotKeyAction::windowLayout(id));
        // The row is built only to get its identifier, the same way applySettings builds it, so
        // the name and symbol are left empty. Building the key by hand here could drift from the
        // rows' own.
        keys.insert(AppEntry::windowLayoutEntry(id, {}, std::nullopt).id);
    }
    m_services.forgetLauncherItems(actions, keys);
}

} // namespace kv
