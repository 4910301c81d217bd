#pragma once
// The onboarding window's content: the page of the current step above a fixed footer, the
// slide between pages, the footer's buttons and Return, the window's own close button, a drag
// on the background that moves the window, the check of the input-control permission each
// second on its page, the close shortly after the launcher shortcut was confirmed, and the
// reveal that grows the window out of the product mark. What is shown and what a key does is
// decided by the plain code of onboarding_layout.h; this view lays out, paints and forwards.

#include "onboarding/onboarding_model.h"
#include "platform/subscription.h"

#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kv::kit {
class KitEnvironment;
}

namespace kv {

struct OnboardingViewServices {
    kit::KitEnvironment* kit = nullptr;
    // Closes the window, which ends onboarding.
    std::function<void()> finish;
    std::function<void()> runImport;
    // A modal choice of one file; none when cancelled.
    std::function<std::optional<QUrl>()> chooseFile;
    // The input-control probe, and why it fails.
    std::function<bool()> accessibilityTrusted;
    std::function<QString()> untrustedReason;
    // Where the desktop asks the user itself the first time keys are posted: what to say in
    // place of "Granted". Empty elsewhere.
    std::function<QString()> askedAtFirstUse;
    std::function<bool()> reducesMotion;
    // Whether other windows hide the whole window (see FeatureCarousel::setCoverageWatch).
    std::function<Subscription(quintptr windowId, std::function<void(bool covered)>)> watchCovered;
    std::function<bool()> animationsEnabled;
    std::function<bool()> launchAtLogin;
    // How the desktop starts this program: "kestrova", or its path when the PATH does not find it.
    QString program = QStringLiteral("kestrova");
    // Tries the change and answers whether the program now launches at login.
    std::function<bool(bool)> setLaunchAtLogin;
    // Calls back when launch at login changes elsewhere (the settings window).
    std::function<Subscription(std::function<void()>)> observeLaunchAtLogin;
    // Painted as a rounded shape over a transparent window (a compositor draws it), else opaque.
    bool translucent = false;
    // The size and scale the view will be shown at, when known as it is built: its background
    // is painted meanwhile on other threads.
    QSize expectedSize;
    qreal expectedPixelRatio = 1;
};

class OnboardingView : public QWidget {
public:
    OnboardingView(OnboardingModel& model, OnboardingViewServices services, QWidget* parent = nullptr);
    ~OnboardingView() override;

    // The centre of the welcome page's mark in this view's coordinates, once laid out.
    std::optional<QPointF> markPoint() const;
    // The reveal: painted through the growing mask for `elapsed` seconds; none paints normally.
    void setReveal(std::optional<double> elapsed);
    // Shows the page of the model's step at once, without the slide (renders and tests).
    void settle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Parts;
    void modelChanged();
    void keepKeyboard();
    void stepChanged();
    void refreshFooter();
    void layoutParts();
    void buildPageWhenReached();
    void performPrimary();
    void skip();
    void goBack();
    void moveTo(std::optional<OnboardingModel::Step> step);
    void pollAccessibility();
    void confirmationChanged();
    void windowActivityChanged(bool active);
    void updateKeyForwarding();
    bool motionAllowed() const;

    OnboardingModel& m_model;
    OnboardingViewServices m_services;
    std::unique_ptr<Parts> m_parts;
};

} // namespace kv
