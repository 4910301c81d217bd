#pragma once
// The first-run flow in the program: the onboarding window with its model and shortcut session,
// the intro over the screen where an X11 compositor draws it, the reveal, and the end of the flow
// whenever the window closes (the launcher's recording stops, the marker "onboarded" is
// written and the palette opens). Made by its feature module on first use and kept. Main thread
// only.

#include "onboarding/onboarding_model.h"
#include "backup/raycast/raycast_import.h"
#include "platform/memory/memory_system_launcher_shortcut.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QScreen;

namespace kv {

class ActivationPolicy;
class AppWindowController;
struct CoreServices;
class OnboardingIntroPanel;
class OnboardingView;

class OnboardingCoordinator : private OnboardingImporter {
public:
    // The import page's import: a Raycast export put into the stores (the backup's import).
    using RaycastImporter = std::function<void(const QString& path, QByteArray passphrase, RaycastImportOptions options,
                                               std::function<void(std::expected<QString, QString>)> done)>;
    // `activation`: the program's open windows, which the first-run window joins.
    OnboardingCoordinator(CoreServices& services, ActivationPolicy& activation, RaycastImporter importer);
    ~OnboardingCoordinator();
    OnboardingCoordinator(const OnboardingCoordinator&) = delete;
    OnboardingCoordinator& operator=(const OnboardingCoordinator&) = delete;

    // Shows the window (with the intro when it can play); brings an open one forward; does
    // nothing while the intro plays.
    void start();
    bool isWindowOpen() const;
    // The first-run window while it is open (also while the intro still hides it), else none.
    QWidget* shownWindow() const { return isWindowOpen() ? m_windowWidget.data() : nullptr; }
    void bringToFront();
    bool isIntroPlaying() const { return m_intro != nullptr && m_introTimer.isActive(); }
    // The intro's panel is on screen: while the intro plays and while the window is revealed.
    bool showsIntroPanel() const { return m_intro != nullptr; }
    // Told when a window's first frame was painted (the benchmark listens).
    std::function<void()> onFirstFrame;

private:
    // The import page's import is the backup's Raycast import.
    void importRaycast(const QString& path, const QString& passphrase, int options,
                       std::function<void(std::expected<QString, QString>)> done) override;
    void finish();
    void showFailure(const QString& message);
    QScreen* chooseScreen() const;
    void place(QScreen* screen);
    void endIntro();
    void revealStep();
    void cutIntroShort();
    bool translucent() const;
    bool introCanPlay() const;

    CoreServices& m_services;
    ActivationPolicy& m_activation;
    RaycastImporter m_importer;
    // Linux has no desktop launcher shortcut to hand over: the backend answers "none".
    MemorySystemLauncherShortcut m_desktopShortcut;
    std::unique_ptr<AppWindowController> m_window;
    std::shared_ptr<OnboardingModel> m_model;
    QPointer<QWidget> m_windowWidget;
    QPointer<OnboardingView> m_view;
    std::unique_ptr<OnboardingIntroPanel> m_intro;
    QScreen* m_introScreen = nullptr;
    QTimer m_introTimer;
    QTimer m_revealTimer;
    // The desktop's wish for less motion is read after the start, often once the intro began.
    QTimer m_introMotionCheck;
    QElapsedTimer m_revealClock;
    bool m_markHidden = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
