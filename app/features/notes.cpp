// Notes in the running program; see notes.h.

#include "app/features/notes.h"
#include "app/kernel/deep_link_coordinator.h"

#include "app/kernel/app_core_environment.h"
#include "launcher/app_index.h"
#include "app/kernel/deep_link.h"
#include "files/file_search_coordinator.h"
#include "notes/ui/notes_menu_bar_item.h"
#include "notes/ui/notes_panel.h"
#include "palette/ui/palette_panel.h"
#include "quicklinks/quicklink_launcher.h"
#include "platform/file_manager.h"
#include "platform/floating_window_state.h"
#include "platform/reduce_motion.h"
#include "platform/pasteboard.h"
#include "platform/scheduler.h"
#include "platform/status_item.h"
#include "platform/user_defaults.h"
#include "settings/app_settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace kv {

namespace {

QString notesText(const char* text)
{
    return QCoreApplication::translate("Notes", text);
}

// A tiling compositor would cut the panel down to a tile; it floats whole instead, within the
// screen it is on (a frame saved from elsewhere may reach past it).
void floatNotesPanel(WindowSystem& windows, const QWidget& panel)
{
    QRect frame = panel.geometry();
    if (const QScreen* screen = panel.screen()) {
        const QRect room = screen->availableGeometry();
        frame.setSize(frame.size().boundedTo(room.size()));
        frame.moveTo(std::clamp(frame.x(), room.left(), room.x() + room.width() - frame.width()),
                     std::clamp(frame.y(), room.top(), room.y() + room.height() - frame.height()));
    }
    windows.floatOwnWindow(panel.windowTitle(), frame);
}

} // namespace

// Stands in for the notes window until it is needed: asks that show or change it build it,
// the others answer for a window that is not there (hidden, nothing to close or fit).
class NotesFeature::LazyWindow final : public NotesWindowHost {
public:
    explicit LazyWindow(NotesFeature& feature) : m_feature(feature) {}
    bool isPanelVisible() const override { return m_feature.m_panel && m_feature.m_panel->isPanelVisible(); }
    void showPanel(bool focusEditor) override { m_feature.panelMadeOnUse().showPanel(focusEditor); }
    void hidePanel(bool handsFocusBack) override
    {
        if (m_feature.m_panel)
            m_feature.m_panel->hidePanel(handsFocusBack);
    }
    void showSwitcher() override { m_feature.panelMadeOnUse().showSwitcher(); }
    void closeSwitcher(bool restoresFocus) override
    {
        if (m_feature.m_panel)
            m_feature.m_panel->closeSwitcher(restoresFocus);
    }
    void revealInFileManager(const QString& path, bool isFolder) override
    {
        m_feature.panelMadeOnUse().revealInFileManager(path, isFolder);
    }
    void showHeadingMenu() override { m_feature.panelMadeOnUse().showHeadingMenu(); }
    void hideHeadingMenu() override
    {
        if (m_feature.m_panel)
            m_feature.m_panel->hideHeadingMenu();
    }
    void performEditorAction(const NoteEditAction& action) override { m_feature.panelMadeOnUse().performEditorAction(action); }
    void fitToNote() override
    {
        if (m_feature.m_panel)
            m_feature.m_panel->fitToNote();
    }

private:
    NotesFeature& m_feature;
};

NotesCoordinator& NotesFeature::coordinator()
{
    if (m_coordinator)
        return *m_coordinator;
    NotesCoordinator::Services services;
    services.notesEnabled = [this] { return m_services.settings.notesEnabled.value(); };
    services.setCommandsEnabled = [this](bool enabled) {
        m_services.appIndex.setCommandsHidden({CommandID::showNotes, CommandID::createNote, CommandID::searchNotes}, enabled);
    };
    services.presentDialog = [this](kit::DialogRequest request, std::function<void(int)> answer) {
        m_services.presentDialog(std::move(request), std::move(answer));
    };
    services.copyText = [this](const QString& link) {
        if (writePlainText(m_services, link))
            m_services.showMessage(notesText("Deeplink copied"), kit::DialogTone::success);
        else
            m_services.showMessage(notesText("Couldn’t copy link"), kit::DialogTone::danger);
    };
    services.linkForNote = [](const NoteID& id) -> std::optional<QString> {
        if (const auto url = DeepLink::urlForNote(id.rawValue, QStringLiteral("kestrova")))
            return url->toString(QUrl::FullyEncoded);
        return std::nullopt;
    };
    services.showsInMenuBar = [this] { return m_services.settings.notesShowsInMenuBar.value(); };
    services.updateMenuBarItem = [this](bool wanted) {
        m_menuBarItemWanted = wanted;
        if (!wanted) {
            m_menuBarItem.reset();
            return;
        }
        if (m_menuBarItem)
            return;
        // The desktop's answer comes later: the icon comes if it is still wanted then.
        askStatusAreaAvailable(&m_trayAnswers, [this](bool available) {
            if (available && m_menuBarItemWanted && !m_menuBarItem)
                m_menuBarItem = std::make_unique<NotesMenuBarItem>(*m_coordinator, [this] { return m_window->isPanelVisible(); });
        });
    };
    services.reducesMotion = [this] {
        const ReduceMotionPreference* motion = m_services.environment.reduceMotion;
        return motion && motion->reducesMotion();
    };
    services.formattingBarEnabled = [this] { return m_services.settings.notesRendersMarkdown.value() && m_services.settings.notesShowsFormattingBar.value(); };
    services.formattingBarExpanded = [this] {
        const auto stored = m_services.defaults.value(QStringLiteral("notesFormattingBarExpanded"));
        return stored && stored->toBool();
    };
    services.saveFormattingBarExpanded = [this](bool expanded) {
        m_services.defaults.setValue(QStringLiteral("notesFormattingBarExpanded"), DefaultsValue::boolean(expanded));
    };
    // Only a stored Boolean turns fitting off; anything else reads as on.
    services.fitsWindowToNote = [this] {
        const auto stored = m_services.defaults.value(QStringLiteral("notesWindowFitsNote"));
        return !stored || stored->asBool().value_or(true);
    };
    services.saveFitsWindowToNote = [this](bool fits) {
        m_services.defaults.setValue(QStringLiteral("notesWindowFitsNote"), DefaultsValue::boolean(fits));
    };
    m_coordinator = std::make_unique<NotesCoordinator>(m_store, std::move(services));
    m_window = std::make_unique<LazyWindow>(*this);
    m_coordinator->setWindowHost(m_window.get());
    m_store.onIssue = [guard = QPointer<NotesCoordinator>(m_coordinator.get())](const NotesStore::Issue& issue) {
        if (guard)
            guard->report(issue);
    };
    return *m_coordinator;
}

NotesPanel& NotesFeature::panelMadeOnUse()
{
    if (m_panel)
        return *m_panel;
    NotesPanel::Hooks hooks;
    // Focus goes back to the window that had it before the panel came up.
    hooks.rememberFocus = [this] {
        auto active = m_services.environment.windows.activeWindow();
        const bool own = active && m_panel && active->id == quintptr(m_panel->winId());
        // Shown from the palette that is still up: focus goes back to where the palette took it.
        // Under Wayland the compositor's id of the palette is never its winId(), so there any
        // window of ours in front while the palette shows stands for it; on X11, where the
        // palette is not what the desktop calls active, that is the window of ours behind it,
        // which is where the palette took the focus from.
        const PalettePanel* palette = m_services.palettePanel ? m_services.palettePanel() : nullptr;
        const bool ours = active && active->pid == QCoreApplication::applicationPid();
        if (active && m_services.isPaletteVisible() && ((palette && active->id == quintptr(palette->winId())) || ours)) {
            const std::optional<quintptr> ownWindow = m_services.previousOwnWindow ? m_services.previousOwnWindow() : std::nullopt;
            if (ownWindow && m_services.environment.windows.isWindowMapped(*ownWindow))
                active = DesktopWindow{*ownWindow, QCoreApplication::applicationPid(), {}};
            else
                active = m_services.previousApp ? m_services.previousApp() : std::nullopt;
        }
        m_previousFocus = own ? std::nullopt : active;
    };
    // Asked whenever the panel becomes active: a palette handing off to it goes then.
    hooks.takeTypedAhead = [this] {
        const QString typed = m_services.takeTypedAhead ? m_services.takeTypedAhead() : QString();
        return std::exchange(m_takesTypedAhead, false) ? typed : QString();
    };
    // The user went on to a third window while the panel showed: focus stays there.
    hooks.focusMovedElsewhere = [this] {
        const auto active = m_services.environment.windows.activeWindow();
        if (active && active->pid == QCoreApplication::applicationPid())
            return false;
        if (!active)
            return m_previousFocus.has_value();
        return !m_previousFocus || (m_previousFocus->pid != 0 ? m_previousFocus->pid != active->pid : m_previousFocus->id != active->id);
    };
    hooks.restoreFocus = [this] {
        if (const auto previous = std::exchange(m_previousFocus, std::nullopt))
            m_services.environment.windows.activateWindow(previous->id);
    };
    // A tiling compositor (sway) maps a window of a fixed size floating at that size, where it
    // would otherwise tile it first and tell it the tiled size, which the window then keeps
    // when it is floated. So the panel is of a fixed size until it has mapped.
    hooks.aboutToMap = [this](QWidget& panel) {
        if (m_services.environment.floating)
            return;
        // The panel has no largest size of its own. The fit to the note tried meanwhile was held
        // to the fixed size: it is made again once the size is free.
        panel.setMaximumSize(panel.size());
        QTimer::singleShot(1000, &panel, [this, &panel] {
            panel.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            if (m_panel)
                m_panel->fitToNote();
        });
    };
    hooks.keepAbove = [this](QWidget& panel) {
        if (m_services.environment.floating)
            m_services.environment.floating->keepAboveOnAllWorkspaces(quintptr(panel.winId()));
        else
            floatNotesPanel(m_services.environment.windows, panel);
    };
    // Only an X11 window manager knows the panel by Qt's id for it. A Wayland compositor gives a
    // new window the keyboard itself, and there Qt's id may be the compositor's id of another
    // window: asked to activate it again and again, the compositor took the keyboard from the
    // palette opened over the panel, and the query typed there went into the note.
    if (m_services.environment.floating) {
        hooks.hasKeyboard = [this](QWidget& panel) { return m_services.environment.floating->hasKeyboardFocus(quintptr(panel.winId())); };
        hooks.activate = [this](QWidget& panel) { return m_services.environment.windows.activateWindow(quintptr(panel.winId())); };
        hooks.takeKeyboard = [this](QWidget& panel) { m_services.environment.floating->takeKeyboardFocus(quintptr(panel.winId())); };
    }
    hooks.reveal = [this](const QString& path, bool isFolder) {
        // A file manager on the bus shows the note selected, or the folder; without one the
        // folder opens through xdg-open, whose failure is told rather than nothing happening.
        const QString folder = isFolder ? path : QFileInfo(path).absolutePath();
        showItemsInFileManager({QUrl::fromLocalFile(path)}, [self = std::weak_ptr<NotesFeature*>(m_self), folder](bool answered) {
            if (const auto feature = self.lock(); !answered && feature && *feature)
                (*feature)->openNotesFolderWithoutFileManager(folder);
        });
    };
    hooks.rendersMarkdown = [this] { return m_services.settings.notesRendersMarkdown.value(); };
    hooks.animationsEnabled = [this] { return m_services.settings.animationsEnabled.value(); };
    // Where the palette would open: the screen under the pointer, else (sway tells no program
    // where the pointer is) the one with the desktop's keyboard focus.
    hooks.workingScreen = [this]() -> std::optional<QRect> {
        const WindowSystem& windows = m_services.environment.windows;
        const std::vector<DesktopScreen> screens = windows.screens();
        std::optional<DesktopScreen> screen;
        if (const auto pointer = windows.pointerPosition())
            screen = screenAt(screens, *pointer);
        else if (const auto focused = windows.focusedScreen())
            screen = screenAt(screens, focused->center());
        if (!screen)
            screen = primaryScreen(screens);
        return screen ? std::optional<QRect>(screen->availableGeometry) : std::nullopt;
    };
    // Kept the way the program's other windows keep their frames.
    hooks.savedFrame = [this]() -> std::optional<QByteArray> {
        const auto stored = m_services.defaults.value(QStringLiteral("NSWindow Frame Notes Window"));
        if (const QByteArray* bytes = stored ? stored->asData() : nullptr)
            return *bytes;
        return std::nullopt;
    };
    hooks.saveFrame = [this](const QByteArray& frame) {
        m_services.defaults.setValue(QStringLiteral("NSWindow Frame Notes Window"), DefaultsValue::data(frame));
    };
    // As quicklinks open: the desktop's answer is awaited, so a link no program takes says why.
    hooks.openLink = [this](const QString& address) {
        m_services.openLink(address, std::nullopt, [this](std::optional<QString> failure) {
            if (failure)
                m_services.showFailure(*failure);
        });
    };
    // A Wayland compositor draws every window's transparency; on X11 one runs or not.
    hooks.drawsTransparency = [this] {
        if (const FloatingWindowState* floating = m_services.environment.floating)
            return floating->hasCompositor();
        return QGuiApplication::platformName() == QLatin1StringView("wayland");
    };
    m_panel = std::make_unique<NotesPanel>(*m_coordinator, std::move(hooks));
    return *m_panel;
}

void NotesFeature::start()
{
    coordinator().applySettings();
    m_subscriptions.push_back(m_services.settings.notesEnabled.observe([this](bool) { coordinator().applySettings(); }));
    m_subscriptions.push_back(m_services.settings.notesShowsInMenuBar.observe([this](bool shown) {
        coordinator().updateMenuBarItem();
        // Switched on where no tray runs: the icon cannot come, and the user is told why.
        if (shown && m_services.settings.notesEnabled.value())
            askStatusAreaAvailable(&m_trayAnswers, [this](bool available) {
                if (!available && m_services.settings.notesShowsInMenuBar.value() && m_services.settings.notesEnabled.value())
                    m_services.showMessage(notesText("This desktop runs no system tray, so the notes icon cannot show. Notes still open "
                                                     "from the launcher and their shortcuts."),
                                           kit::DialogTone::danger);
            });
    }));
    m_subscriptions.push_back(m_services.settings.notesRendersMarkdown.observe([this](bool) {
        if (m_panel)
            m_panel->applyMarkdownSetting();
    }));
    m_subscriptions.push_back(m_services.settings.notesShowsFormattingBar.observe([this](bool) {
        if (m_panel)
            m_panel->applyMarkdownSetting();
    }));
    m_subscriptions.push_back(m_services.settings.notesFolder.observe([this](const std::optional<QString>&) {
        m_services.scheduler.schedule(Duration::zero(), [weak = std::weak_ptr<NotesFeature*>(m_self)] {
            if (auto self = weak.lock(); self && *self)
                (*self)->m_store.relocate(notesRepositoryFor((*self)->m_services.settings, (*self)->m_services.paths));
        });
    }));
}

// The notes folder opens through the bus's file manager, else xdg-open, which say whether they
// showed it; the file desktop's own reveal cannot.
NotesFeature::NotesFeature(CoreServices& services, NotesStore& store, files::FileDesktop&)
    : m_services(services), m_store(store), m_self(std::make_shared<NotesFeature*>(this))
{
}

NotesFeature::~NotesFeature()
{
    *m_self = nullptr;
}

void NotesFeature::openNotesFolderWithoutFileManager(const QString& folder)
{
    if (!m_folderOpener)
        m_folderOpener = std::make_unique<QuicklinkLauncher>(QuicklinkLauncher::Environment::fromProcess());
    m_folderOpener->open(folder, std::nullopt, false, [self = std::weak_ptr<NotesFeature*>(m_self), folder](
                                                          std::expected<void, QuicklinkLaunchFailure> opened) {
        const auto feature = self.lock();
        if (opened || !feature || !*feature)
            return;
        // A short notice: where the notes are, and what would open the folder from here.
        (*feature)->m_services.showFailure(
            notesText("No file manager opened the notes folder. The notes are in %1; install a file manager, such as "
                      "Nautilus, Dolphin or Thunar, to open it from here.")
                .arg(folder));
    });
}

std::vector<FeatureStep> NotesFeature::startSteps()
{
    return {{"notes", [this] { start(); }}};
}

void NotesFeature::fillTables(FeatureTables& tables)
{
    // Run from the palette, a command that brings the notes window up leaves the palette up
    // until the window has the keyboard: hidden first, the palette would hand the keyboard to
    // the window behind, which then gets what the user types before the notes window is there.
    const auto fromPalette = [this](bool opensWindow, bool takesTypedAhead) {
        if (!m_services.isPaletteVisible || !m_services.isPaletteVisible())
            return;
        if (opensWindow && m_services.handOffPalette) {
            m_takesTypedAhead = takesTypedAhead;
            m_services.handOffPalette();
        } else if (m_services.hidePalette) {
            m_services.hidePalette(false);
        }
    };
    const auto whenEnabled = [this, fromPalette](std::function<bool()> opensWindow, bool takesTypedAhead,
                                                 std::function<void(NotesCoordinator&)> run) {
        return [this, fromPalette, opensWindow = std::move(opensWindow), takesTypedAhead, run = std::move(run)] {
            if (!m_services.settings.notesEnabled.value()) {
                fromPalette(false, false);
                return m_services.showFailure(notesText("Notes are turned off in Settings."));
            }
            fromPalette(opensWindow(), takesTypedAhead);
            run(coordinator());
        };
    };
    const auto always = [] { return true; };
    tables.commands[CommandID::showNotes] =
        whenEnabled([this] { return !m_panel || !m_panel->isVisible(); }, true, [](NotesCoordinator& c) { c.toggle(); });
    tables.commands[CommandID::createNote] =
        whenEnabled(always, true, [](NotesCoordinator& c) { c.present({NotesPresentation::Create{}}); });
    tables.commands[CommandID::searchNotes] =
        whenEnabled([] { return false; }, false, [](NotesCoordinator& c) { c.present({NotesPresentation::Search{}}); });
    // A "create-note" link's text becomes the new note's.
    tables.commandLinks[CommandLinkPlan::Step::createNote] = [this](const CommandLinkPlan& plan) {
        if (!m_services.settings.notesEnabled.value())
            return m_services.showFailure(notesText("Notes are turned off in Settings."));
        coordinator().present({NotesPresentation::Create{plan.text}});
    };
}

void NotesFeature::finishQuit(std::function<void()> done)
{
    // The open note's last keystrokes are written before anything else ends.
    m_store.flush([done = std::move(done)](bool) { done(); });
}

void NotesFeature::addDeepLinks(DeepLinkServices& links)
{
    links.presentNote = [this](const QString& name) { coordinator().present({NotesPresentation::Note{NoteID{name}}}); };
}

} // namespace kv
