#include "app/features/onboarding_app.h"

#include "app/kernel/app_window.h"
#include "app/kernel/app_core_environment.h"
#include "app/kernel/core_services.h"
#include "core/launched_executable.h"
#include "platform/desktop_shortcut_guidance.h"
#include "hotkeys/hot_key_services.h"
#include "platform/hot_key_backends.h"
#include "settings/app_settings.h"
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_manager.h"
#include "onboarding/onboarding_layout.h"
#include "onboarding/onboarding_motion.h"
#include "onboarding/ui/onboarding_intro_panel.h"
#include "onboarding/ui/onboarding_view.h"
#include "palette/kit/ui/kit_widget.h"
#include "platform/floating_window_state.h"
#include "platform/login_item.h"
#include "platform/paths.h"
#include "platform/permission_probes.h"
#include "platform/reduce_motion.h"
#include "platform/store_damage.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

namespace kv {

Q_LOGGING_CATEGORY(lcOnboarding, "com.kestrova.onboarding")

namespace {

QString say(const char* text)
{
    return QCoreApplication::translate("kv::onboarding", text);
}

// Frameless, with its own close button; a rounded shape over a transparent window where the
// desktop draws translucent windows, else opaque. While the intro plays it stays invisible until
// revealed.
class OnboardingChrome final : public WindowChrome {
public:
    OnboardingChrome(bool translucent, bool hidden) : m_translucent(translucent), m_hidden(hidden) {}
    void apply(QWidget& window) override
    {
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        if (m_translucent) {
            window.setAttribute(Qt::WA_TranslucentBackground);
            window.setAttribute(Qt::WA_NoSystemBackground);
        }
        if (m_hidden)
            window.setWindowOpacity(0);
    }

private:
    bool m_translucent;
    bool m_hidden;
};

// What the user is told when onboarding ends: the launcher's shortcut and where to change it,
// why it cannot fire, or that there is none. Where the desktop binds the command instead
// (`guidance`), the shortcut the first-run window added there opens Kestrova although the
// program's own cannot fire; without one the notice says where to bind it, with the command in
// its sentence (a message shows one paragraph, nothing under it), and changing the keys in
// Settings would not help.
QString launcherShortcutNotice(const std::optional<HotKeyBinding>& bound, const std::optional<QString>& problem,
                               const std::optional<DesktopShortcutGuidance>& guidance, bool addedToDesktop)
{
    if (!bound)
        return say("Set a shortcut to open Kestrova in Settings → General.");
    QStringList caps;
    for (const QString& cap : bound->keyCaps())
        caps << cap;
    if (guidance && addedToDesktop)
        return say("%1 opens Kestrova. It's in Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts, where "
                   "you can change it.")
            .arg(caps.join(u'+'));
    if (problem && guidance)
        return say("%1 can't open Kestrova: %2").arg(caps.join(u'+'), guidance->reasonWithCommand());
    if (problem)
        return say("%1 can't open Kestrova: %2 Change it in Settings → General.").arg(caps.join(u'+'), *problem);
    return say("%1 opens Kestrova. Change it in Settings → General.").arg(caps.join(u'+'));
}

} // namespace

OnboardingCoordinator::OnboardingCoordinator(CoreServices& services, ActivationPolicy& activation, RaycastImporter importer)
    : m_services(services)
    , m_activation(activation)
    , m_importer(std::move(importer))
{
    m_introTimer.setSingleShot(true);
    QObject::connect(&m_introTimer, &QTimer::timeout, [this] { endIntro(); });
    m_revealTimer.setInterval(16);
    QObject::connect(&m_revealTimer, &QTimer::timeout, [this] { revealStep(); });
    m_introMotionCheck.setInterval(50);
    QObject::connect(&m_introMotionCheck, &QTimer::timeout, [this] {
        ReduceMotionPreference* motion = m_services.environment.reduceMotion;
        if (!m_intro)
            m_introMotionCheck.stop();
        else if (motion && motion->reducesMotion())
            cutIntroShort();
    });
}

OnboardingCoordinator::~OnboardingCoordinator()
{
    *m_alive = false;
    m_introTimer.stop();
    m_revealTimer.stop();
    m_introMotionCheck.stop();
    m_intro.reset();
    // The window goes before the model its view reads.
    m_window.reset();
    m_model.reset();
}

bool OnboardingCoordinator::translucent() const
{
    // Every Wayland compositor draws translucent windows; on X11 only where a compositor runs.
    return kit::translucentWindowsAvailable();
}

bool OnboardingCoordinator::introCanPlay() const
{
    // The intro lands on the window's mark, at a place on the screen the program must know, and
    // its panel goes below the window it hands over to. Only an X11 window manager lets the
    // program place and stack its windows; a Wayland compositor places a full-screen panel of
    // a program's as it likes, gives it the keyboard and keeps where it put the window to itself.
    return m_services.environment.floating && m_services.environment.floating->hasCompositor();
}

bool OnboardingCoordinator::isWindowOpen() const
{
    return m_window && m_window->window() && m_window->window()->isVisible();
}

void OnboardingCoordinator::bringToFront()
{
    if (m_window && m_window->window())
        m_window->bringToFront();
}

QScreen* OnboardingCoordinator::chooseScreen() const
{
    if (m_services.settings.openOnCursorScreen.value())
        if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
            return screen;
    return QGuiApplication::primaryScreen();
}

void OnboardingCoordinator::place(QScreen* screen)
{
    if (!screen || !m_windowWidget)
        return;
    const QPointF origin = onboarding::windowOrigin(screen->availableGeometry(), m_windowWidget->size());
    m_windowWidget->move(origin.toPoint());
}

void OnboardingCoordinator::start()
{
    if (m_intro)
        return;
    if (isWindowOpen()) {
        m_window->bringToFront();
        return;
    }
    QScreen* screen = chooseScreen();
    const QSize size = onboarding::contentSize(m_services.settings.interfaceSize.value(),
                                               screen ? std::optional<QSizeF>(screen->availableGeometry().size())
                                                      : std::nullopt)
                           .toSize();
    ReduceMotionPreference* motion = m_services.environment.reduceMotion;
    const bool reduceMotion = motion && motion->reducesMotion();
    const bool playsIntro = m_services.settings.animationsEnabled.value() && !reduceMotion && screen && introCanPlay();

    // A new flow: nothing typed, chosen or recorded in an earlier window survives.
    std::weak_ptr<bool> alive = m_alive;
    auto session = std::make_unique<OnboardingShortcutSession>(
        m_services.hotKeys.manager, m_desktopShortcut, [this, alive](const QString& message) {
            if (alive.lock())
                showFailure(message);
        });
    session->desktopGuidance = m_services.environment.hotKeyBackends.desktopGuidance;
    if (m_services.environment.hotKeyBackends.addToDesktop)
        session->addToDesktop = m_services.environment.hotKeyBackends.addToDesktop;
    auto model = std::make_shared<OnboardingModel>(std::move(session), static_cast<OnboardingImporter*>(this));
    OnboardingModel* modelRef = model.get();

    AppWindowSettings settings;
    settings.title = say("Welcome to Kestrova");
    settings.contentSize = size;
    settings.minimumSize = size;
    settings.isResizable = false;
    settings.activation = &m_activation;
    settings.closesOnEscape = false;
    // Its last page records the launcher's shortcut, which may be Ctrl+W.
    settings.closesOnCloseShortcut = false;
    settings.mapsBeforeContent = true;
    settings.onClose = [this, alive] {
        if (alive.lock())
            finish();
    };
    // The previous window, if any, is gone; its controller with it.
    m_window = std::make_unique<AppWindowController>(std::move(settings));

    OnboardingViewServices services;
    services.kit = &m_services.environment.kit;
    services.translucent = translucent();
    services.expectedSize = size;
    services.expectedPixelRatio = screen ? screen->devicePixelRatio() : qGuiApp->devicePixelRatio();
    services.finish = [this, alive] {
        if (alive.lock() && m_window)
            m_window->close();
    };
    services.runImport = [modelRef] { modelRef->runImport(); };
    services.chooseFile = [this]() -> std::optional<QUrl> {
        QWidget* parent = m_windowWidget;
        const QString path = QFileDialog::getOpenFileName(parent, say("Choose a Raycast Export"));
        if (path.isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(path);
    };
    PermissionProbes* probes = m_services.environment.permissions;
    services.accessibilityTrusted = [probes] { return probes ? probes->accessibilityTrusted() : true; };
    services.untrustedReason = [reason = m_services.environment.keysUnavailableReason] {
        return reason ? reason() : QString();
    };
    services.askedAtFirstUse = [probes] { return probes ? probes->accessibilityAskedAtFirstUse() : QString(); };
    services.reducesMotion = [motion] { return motion && motion->reducesMotion(); };
    services.watchCovered = [floating = m_services.environment.floating](quintptr windowId, std::function<void(bool)> covered) {
        return floating ? floating->watchCovered(windowId, std::move(covered)) : Subscription();
    };
    services.animationsEnabled = [this] { return m_services.settings.animationsEnabled.value(); };
    services.launchAtLogin = [this] { return m_services.settings.launchAtLogin.value(); };
    services.program = shortcutProgram(QString::fromStdString(LaunchedExecutable::ownExecutablePath()), qEnvironmentVariable("PATH"));
    services.observeLaunchAtLogin = [this](std::function<void()> changed) {
        return m_services.settings.launchAtLogin.observe([changed = std::move(changed)](const bool&) { changed(); });
    };
    services.setLaunchAtLogin = [this](bool on) {
        // Tried here rather than through the setting, whose change only logs a refusal: the
        // user hears why the switch went back.
        LoginItem& login = m_services.environment.loginItem;
        const auto changed = login.setEnabled(on);
        const bool real = login.isEnabled();
        m_services.settings.launchAtLogin.set(real);
        if (!changed)
            showFailure(say("Couldn’t change launch at login: %1").arg(changed.error()));
        return real;
    };

    OnboardingView* view = nullptr;
    m_window->show(
        [&]() -> QWidget* {
            view = new OnboardingView(*modelRef, services);
            return view;
        },
        std::make_shared<OnboardingChrome>(translucent(), playsIntro), !playsIntro);
    m_model = model;
    m_view = view;
    m_windowWidget = m_window->window();
    // The model outlives the view that reads it: the window's own connection holds it until the
    // window is destroyed, also when a new flow has started meanwhile.
    if (m_windowWidget)
        QObject::connect(m_windowWidget, &QObject::destroyed, [keep = model] { (void)keep; });
    place(screen);
    // A Wayland compositor ignores the place asked for: under GNOME, Mutter would put the card at
    // the top left of the work area, beside the program's other windows, and centres it as it
    // centres the palette.
    if (m_windowWidget)
        kit::centreShownPanel(m_windowWidget);
    if (onFirstFrame && view) {
        auto callback = onFirstFrame;
        QTimer::singleShot(0, [callback] { callback(); });
    }

    if (playsIntro && view && m_windowWidget) {
        view->settle();
        if (const auto mark = view->markPoint()) {
            const QPoint global = m_windowWidget->mapToGlobal(mark->toPoint());
            const QPointF landing = QPointF(global) - QPointF(screen->geometry().topLeft());
            m_intro = std::make_unique<OnboardingIntroPanel>(screen, landing);
            m_introScreen = screen;
            m_intro->show();
            m_intro->raise();
            m_introTimer.start(int(onboarding::kIntroDuration * 1000));
            m_introMotionCheck.start();
            return;
        }
    }
    // No intro: the window shows at once at its place.
    if (m_windowWidget) {
        if (playsIntro)
            m_windowWidget->setWindowOpacity(1);
        m_window->bringToFront();
    }
}

void OnboardingCoordinator::endIntro()
{
    if (!m_intro)
        return;
    if (!m_windowWidget || !m_view) {
        m_intro.reset();
        return;
    }
    const bool screenAttached = QGuiApplication::screens().contains(m_introScreen);
    if (!screenAttached) {
        m_intro.reset();
        place(chooseScreen());
        m_windowWidget->setWindowOpacity(1);
        m_window->bringToFront();
        return;
    }
    // Hand over: the window comes forward revealed from the mark, the panel goes just below it
    // and its dim layer fades.
    m_view->setReveal(0.0);
    m_windowWidget->setWindowOpacity(1);
    m_window->bringToFront();
    if (FloatingWindowState* floating = m_services.environment.floating)
        floating->stackBelow(m_intro->winId(), m_windowWidget->winId());
    m_intro->fadeBackdrop();
    m_markHidden = false;
    m_revealClock.start();
    m_revealTimer.start();
}

void OnboardingCoordinator::cutIntroShort()
{
    // The first start asks the portal once its first frame is up, so the intro may already be
    // playing when the answer says the desktop wants less motion: it ends there, and the window
    // shows at once where it stands, as it does when no intro plays.
    m_introMotionCheck.stop();
    m_introTimer.stop();
    m_revealTimer.stop();
    m_intro.reset();
    if (m_view)
        m_view->setReveal(std::nullopt);
    if (m_windowWidget) {
        m_windowWidget->setWindowOpacity(1);
        m_window->bringToFront();
    }
}

void OnboardingCoordinator::revealStep()
{
    const double elapsed = m_revealClock.elapsed() / 1000.0;
    if (!m_view || !m_intro) {
        m_revealTimer.stop();
        m_intro.reset();
        if (m_view)
            m_view->setReveal(std::nullopt);
        return;
    }
    if (!m_markHidden && elapsed >= onboarding::kHideIntroMarkAfter) {
        // The window's own mark, drawn at the same place, takes over.
        m_markHidden = true;
        m_intro->setShowsMark(false);
    }
    if (elapsed >= onboarding::kRevealDuration) {
        m_revealTimer.stop();
        m_view->setReveal(std::nullopt);
        m_intro.reset();
        return;
    }
    m_view->setReveal(elapsed);
}

void OnboardingCoordinator::importRaycast(const QString& path, const QString& passphrase, int options,
                                          std::function<void(std::expected<QString, QString>)> done)
{
    m_importer(path, passphrase.toUtf8(), RaycastImportOptions{options}, std::move(done));
}

void OnboardingCoordinator::finish()
{
    m_introTimer.stop();
    m_revealTimer.stop();
    m_introMotionCheck.stop();
    m_intro.reset();
    if (m_model)
        m_model->shortcut().stopLauncherRecording();
    // Quitting the program is not finishing onboarding.
    if (m_services.isShuttingDown())
        return;
    // Private, as every file of the program's own is.
    const QString folder = m_services.environment.paths.applicationSupport();
    if (!ensurePrivateDirectory(folder) || !replaceFileWith(folder + QStringLiteral("/onboarded"), {}))
        qCWarning(lcOnboarding) << "the onboarding marker could not be written; onboarding runs again at the next start";
    // Whichever way the window closed, the launcher keeps a shortcut that works, and the user
    // is told which one and where to change it.
    const std::optional<HotKeyBinding> bound =
        m_model ? m_model->shortcut().settleLauncherShortcut() : m_services.hotKeys.manager.binding(HotKeyAction::togglePalette());
    const std::optional<QString> problem = m_services.hotKeys.manager.bindingProblem(HotKeyAction::togglePalette());
    m_services.openLauncher(std::nullopt, true);
    const std::optional<DesktopShortcutGuidance> guidance =
        m_model && m_model->shortcut().desktopGuidance ? m_model->shortcut().desktopGuidance() : std::nullopt;
    const bool addedToDesktop = m_model && m_model->shortcut().addedToDesktop();
    const QString notice = launcherShortcutNotice(bound, problem, guidance, addedToDesktop);
    if (bound && (!problem || (guidance && addedToDesktop)))
        m_services.showMessage(notice, kit::DialogTone::neutral);
    else
        m_services.showFailure(notice);
}

void OnboardingCoordinator::showFailure(const QString& message)
{
    m_services.showFailure(message);
}

} // namespace kv
