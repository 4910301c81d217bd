#include "onboarding/ui/onboarding_view.h"

#include "onboarding/onboarding_test_fixture.h"
#include "onboarding/onboarding_layout.h"
#include "onboarding/ui/onboarding_intro_panel.h"
#include "onboarding/ui/onboarding_parts.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/form_fields.h"
#include "settings/kit/ui/settings_form.h"
#include "testing/event_loop.h"
#include "testing/scoped_environment.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

#include <set>

namespace kv {
namespace {

using namespace modflags;
using Step = OnboardingModel::Step;

// The one action whose binding the tests read and set, through manager.binding(kLauncher) and
// manager.setBinding(..., kLauncher).
const HotKeyAction kLauncher = HotKeyAction::togglePalette();
// Makes the chord that registrar.setTakenByOthers() takes. Its modifiers are the kCarbon flags, as
// in KeyShortcut, while capture().keyDown() is given the kCommand and kOption flags; the two sets
// are not mixed in one call here.
KeyCombination of(int key, std::uint32_t mods) { return {key, mods}; }

// Names the folder the pictures go to and creates it on the way, so callers can write straight
// into it. It runs again for each picture, which does no harm: mkpath() also succeeds when the
// folder already exists.
QString renderFolder()
{
    // An unset variable and one set to nothing both come back as an empty array, so either way the
    // folder lands beside the test binary. With /tmp/b in the variable the pictures go to
    // /tmp/b/onboarding-renders.
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(binary))
                           + QStringLiteral("/onboarding-renders");
    QDir().mkpath(folder);
    return folder;
}

// Keeps the import's answer until the test gives it.
struct HeldImporter : OnboardingImporter {
    // Starts nothing: it notes what it was asked and stores the callback, so the model stays in
    // its importing state until a test calls answer. The file's path is left unnamed because no
    // test looks at it. A second call replaces the stored callback.
    void importRaycast(const QString&, const QString& passphrase, int options,
                       std::function<void(std::expected<QString, QString>)> done) override
    {
        lastPassphrase = passphrase;
        lastOptions = options;
        // A filled answer is also the sign that an import was started at all. Tests empty it as
        // they call it, so a later ASSERT_TRUE on it can pass only for a new import.
        answer = std::move(done);
    }
    QString lastPassphrase;
    int lastOptions = 0;
    std::function<void(std::expected<QString, QString>)> answer;
};

struct Fixture : testing::OnboardingHotKeys {
    kit::KitEnvironment env;
    HeldImporter importer;
    // The session refers to the manager and desktop of the base class, which is built before these
    // members, and the model keeps the address of importer, which is declared above it. Moving
    // importer below model would destroy it while the model still points to it.
    OnboardingModel model{std::make_unique<OnboardingShortcutSession>(manager, desktop, [](const QString&) {}), &importer};
    int finished = 0;
    // What the permission probe answers. Setting it tells the view nothing; the change shows when
    // the view next asks.
    bool trusted = false;
    // What the desktop's own question at the first paste is said as; empty: none.
    QString asked;
    // Off by default so that steps and lists change at once. Tests of movement switch it on after
    // construction, when the first page is already settled.
    bool animations = false;
    // Answers the file choice in place of a dialog; left empty it counts as a cancelled choice.
    std::function<std::optional<QUrl>()> chooser;
    // What the login item ends as after a change; the change itself by default.
    std::function<bool(bool)> loginChange;
    bool launchesAtLogin = false;
    // The view's own callback, held while its subscription lives. A test calls it to play a change
    // made elsewhere, after setting launchesAtLogin, since the callback carries no value.
    std::function<void()> launchChanged;
    // Declared last so that it is destroyed first. On its way out it can still use the model, the
    // kit and the services' lambdas, and ending its subscription writes to launchChanged, which
    // must still exist then.
    std::unique_ptr<OnboardingView> view;

    // The view comes up at 750 by 475, light and opaque unless asked otherwise, on the welcome
    // page. Tests that compute positions from readyPageGeometry() pass the same 750 by 475, so the
    // two sizes have to change together.
    explicit Fixture(kit::Appearance appearance = kit::Appearance::light, bool translucent = false,
                     const QString& program = QStringLiteral("kestrova"))
    {
        env.setAppearance(appearance);
        // Done before the view is built, so the hotkeys are registered by the time the view first
        // looks at the model.
        manager.registerAll();
        OnboardingViewServices services;
        services.kit = &env;
        services.translucent = translucent;
        services.finish = [this] { ++finished; };
        services.runImport = [this] { model.runImport(); };
        services.accessibilityTrusted = [this] { return trusted; };
        services.untrustedReason = [] { return QStringLiteral("This X server has no XTest, so keys can't be posted."); };
        services.askedAtFirstUse = [this] { return asked; };
        services.animationsEnabled = [this] { return animations; };
        services.chooseFile = [this] { return chooser ? chooser() : std::nullopt; };
        services.setLaunchAtLogin = [this](bool on) {
            // The stored state becomes what the change ended as, not what was asked. With a
            // loginChange that returns false, asking for true leaves launchesAtLogin false and
            // answers false, which is how a refusing desktop is played.
            launchesAtLogin = loginChange ? loginChange(on) : on;
            return launchesAtLogin;
        };
        services.launchAtLogin = [this] { return launchesAtLogin; };
        services.observeLaunchAtLogin = [this](std::function<void()> changed) {
            launchChanged = std::move(changed);
            // Ending the subscription empties the callback, so a test that finds launchChanged
            // filled knows that the view is still listening.
            return Subscription([this] { launchChanged = {}; });
        };
        services.reducesMotion = [] { return false; };
        services.program = program;
        view = std::make_unique<OnboardingView>(model, services);
        view->resize(750, 475);
        view->show();
        // Ends whatever the first showing left in motion, so tests start from a page at rest.
        view->settle();
    }

    // Sends the key straight to the view, whichever widget has the focus and whether or not the
    // window is active. sendEvent() returns after the key was handled, so the model's step can be
    // checked on the next line.
    void press(Qt::Key key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &down);
    }
    // Grabs the view as it stands, without settling it first; callers that want a page at rest
    // call settle() before.
    void save(const QString& name) { view->grab().save(renderFolder() + QLatin1Char('/') + name + QStringLiteral(".png")); }
};

// Relies on two defaults of the Fixture: trusted is false and no file is chosen. Both middle pages
// therefore offer nothing to carry out, and Return has to move on rather than get stuck there.
TEST(OnboardingView, ReturnWalksThePagesAndSkipsWhatCannotBeDone)
{
    Fixture f;
    f.press(Qt::Key_Return);
    EXPECT_EQ(f.model.step(), Step::accessibility);
    f.press(Qt::Key_Return); // untrusted: Return skips
    EXPECT_EQ(f.model.step(), Step::importData);
    f.press(Qt::Key_Return); // no file: Return skips
    EXPECT_EQ(f.model.step(), Step::ready);
    f.press(Qt::Key_Return); // Get Started
    // finish only counts here and the window stays open, so a second call would show up as 2.
    EXPECT_EQ(f.finished, 1);
}

TEST(OnboardingView, CtrlQClosesTheWindowUnlessTheLauncherIsBeingRecorded)
{
    // Declared outside the three blocks so that the file outlasts the fixtures. It is written and
    // closed first, because the model is given its path and not this open object.
    QTemporaryDir dir;
    QFile exportFile(dir.filePath("settings.rayconfig"));
    ASSERT_TRUE(exportFile.open(QIODevice::WriteOnly));
    exportFile.write("RAYCFG3\n");
    exportFile.close();
    // Goes into the events as their native scan code. In the last block the key has to end up as a
    // binding with key 12, so the recorded chord is checked in another numbering than the one
    // sent.
    constexpr int kXKeyQ = 24;
    {
        Fixture f;
        QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, kXKeyQ, 0, 0);
        QApplication::sendEvent(f.view.get(), &quit);
        EXPECT_EQ(f.finished, 1) << "on the welcome page";
    }
    {
        // From the passphrase field, which has no use for the chord.
        Fixture f;
        // The passphrase field shows once an export has been chosen, so step, file and settle()
        // all come before the lookup. The visibility check that follows makes sure that the key is
        // sent to a field a user could type in.
        f.model.setStep(Step::importData);
        f.model.choose(QUrl::fromLocalFile(exportFile.fileName()));
        f.view->settle();
        auto* passphrase = f.view->findChild<kit::RevealableSecureField*>(QStringLiteral("importPassphrase"));
        ASSERT_TRUE(passphrase && passphrase->isVisibleTo(f.view.get()));
        QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, kXKeyQ, 0, 0);
        // Sent to the inner text field, not to the view. The window closes only if the field
        // leaves the chord alone and it reaches the view from there, so this covers a path the
        // first block does not.
        QApplication::sendEvent(passphrase->field(), &quit);
        EXPECT_EQ(f.finished, 1) << "from the passphrase field";
    }
    {
        // Typed while the launcher's shortcut is recorded, it is the new shortcut instead.
        Fixture f;
        f.model.setStep(Step::ready);
        f.view->settle();
        // The recording has to be running before the key arrives: the same event on a window that
        // is not recording closes it, as the first block shows.
        f.model.shortcut().startRecording();
        QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, kXKeyQ, 0, 0);
        QApplication::sendEvent(f.view.get(), &quit);
        // Both halves count: the window must not have closed, and the chord must have been taken
        // as the new binding rather than merely swallowed.
        EXPECT_EQ(f.finished, 0);
        EXPECT_EQ(f.manager.binding(kLauncher), HotKeyBinding::combo(KeyShortcut{12, kCarbonCommand}));
    }
}

// Follows the card from its warning to the end of onboarding: pressing the button replaces the
// taken chord by the same key with one more modifier, and pressing that new chord while recording
// confirms it and closes the window.
TEST(OnboardingView, TheTakenCardsButtonBindsTheFreeChordAndConfirmingFinishes)
{
    Fixture f;
    // Marked as taken before the ready step is set, so the page meets the conflict as it is shown.
    // Tests that mark the chord later have to call refreshAvailability() as well.
    f.registrar.setTakenByOthers(of(49, kCarbonCommand), true);
    f.model.setStep(Step::ready);
    f.view->settle();
    const onboarding::ReadyPageGeometry g = onboarding::readyPageGeometry(QSizeF(750, 475), {});
    // Finds the button by where the layout code says it lies, not by name, so the test also fails
    // if the view places it elsewhere. childAt() takes view coordinates, which is what the
    // geometry holds.
    QWidget* button = f.view->childAt(g.noticeButton.center().toPoint());
    ASSERT_NE(button, nullptr);
    // The notice's button reads as its words; the launch-at-login switch is named by its caption.
    ASSERT_TRUE(qobject_cast<QAbstractButton*>(button));
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(button)->text().startsWith(QStringLiteral("Use ")));
    // A screen reader must hear the same words that are painted. Comparing with the button's own
    // text keeps this true whichever chord is offered.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), qobject_cast<QAbstractButton*>(button)->text());
    const auto switches = f.view->findChildren<SettingsSwitch*>();
    ASSERT_EQ(switches.size(), 1);
    EXPECT_EQ(switches.front()->accessibleName(), QStringLiteral("Launch at login"));
    // The button's middle in its own coordinates, well inside the rounded shape that alone takes a
    // press.
    const QPointF inside(button->width() / 2.0, button->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, inside, button->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A click needs both events, and it takes effect on the release. On the release the left
    // button is the one that changed, but no button is held any more, hence NoButton.
    QMouseEvent up(QEvent::MouseButtonRelease, inside, button->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &down);
    QApplication::sendEvent(button, &up);
    EXPECT_EQ(f.manager.binding(kLauncher), HotKeyBinding::combo(KeyShortcut{49, kCarbonCommand | kCarbonOption}));

    // The bound shortcut pressed while recording confirms; with animations off it closes at once.
    f.model.shortcut().startRecording();
    // Fed into the manager's capture directly, below the window system. It is the chord bound a
    // moment ago, written with the capture's own modifier flags.
    f.manager.capture().keyDown(49, kCommand | kOption);
    EXPECT_TRUE(f.model.shortcut().isConfirmed());
    // Confirmed at once but closed a little later, so the count is awaited. Waiting for exactly 1
    // also fails if the window was closed already and is closed twice before the first look.
    EXPECT_TRUE(testing::waitUntil([&] { return f.finished == 1; }));
}

TEST(OnboardingView, TheNoticeCardsTitleFollowsALightDarkSwitch)
{
    Fixture f;
    f.registrar.setTakenByOthers(of(49, kCarbonCommand), true);
    f.model.setStep(Step::ready);
    f.view->settle();
    QLabel* title = nullptr;
    // The title has no object name here and is picked by a phrase of its text. Should several
    // labels hold the phrase, the last one found is used.
    for (QLabel* label : f.view->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("is already in use")))
            title = label;
    ASSERT_NE(title, nullptr);
    // Drawn as a light title, then as a dark one once the appearance turns, without a new notice.
    const auto ink = [&] { return title->palette().color(QPalette::WindowText); };
    EXPECT_EQ(ink(), f.env.color(kit::DesignTokens::textPrimary()));
    f.env.setAppearance(kit::Appearance::dark);
    // The expected colour is asked from the kit again and so follows the switch too. No settle()
    // and no new step come between: the label has to be recoloured by the appearance change
    // itself.
    EXPECT_EQ(ink(), f.env.color(kit::DesignTokens::textPrimary()));
    // Without this the comparison above would also hold if neither the kit nor the label had
    // changed. A text colour lighter than the middle can only belong to the dark look.
    EXPECT_GT(ink().lightnessF(), 0.5);
}

// Checks the capsule's shape in three ways: its size follows the words, the pointer lights it only
// inside the rounded outline, and a press counts only there.
TEST(OnboardingView, TheNoticeButtonIsAsWideAsItsWordsAndOnlyItsCapsuleTakesThePress)
{
    Fixture f;
    f.registrar.setTakenByOthers(of(49, kCarbonCommand), true);
    f.model.setStep(Step::ready);
    f.view->settle();
    // Computed for the same 750 by 475 that the Fixture gives its view; another size here would
    // look for the button in the wrong place.
    const onboarding::ReadyPageGeometry g = onboarding::readyPageGeometry(QSizeF(750, 475), {});
    auto* button = qobject_cast<QAbstractButton*>(f.view->childAt(g.noticeButton.center().toPoint()));
    ASSERT_NE(button, nullptr);
    // Presses and releases at one point of the button, in the button's own coordinates. The events
    // go straight to the button, so it is the button that has to decide whether the point belongs
    // to its capsule.
    const auto click = [button](QPointF at) {
        QMouseEvent down(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &down);
        QApplication::sendEvent(button, &up);
    };
    // As wide as its words and 14 on each side, at the card's trailing end.
    EXPECT_NEAR(button->width(), QFontMetricsF(button->font()).horizontalAdvance(button->text()) + 28, 1.0);
    // The geometry is in the view's coordinates and the button's own frame is relative to the
    // card, so the card's left edge is taken off. Both sides use QRect::right(), which lies one
    // short of the true edge, so that cancels out.
    EXPECT_EQ(button->geometry().right(), g.noticeButton.toRect().right() - g.noticeCard.toRect().left());
    // The pointer lights it only over the capsule: the fill inside its rounded end, left of the words.
    const auto fillAt = [button] {
        // The point is 8 from the left, less than the 14 of padding before the words, so it
        // samples the fill and never a letter. It is multiplied by the pixel ratio because the
        // grabbed image is counted in device pixels.
        return button->grab().toImage().pixelColor(QPoint(8, button->height() / 2) * button->devicePixelRatioF());
    };
    const auto hover = [button](QPointF at) {
        QHoverEvent move(QEvent::HoverMove, at, button->mapToGlobal(at), at);
        QApplication::sendEvent(button, &move);
    };
    // Taken before any pointer event, as the colour that the corner must leave unchanged and the
    // middle must change.
    const QColor rest = fillAt();
    {
        // The pointer comes in at the box's corner, as the window system tells it.
        const QPointF corner(1, 1);
        // An enter event and a hover event both follow a real pointer into a widget, so both are
        // sent. A button that lit up on the enter alone, without looking at the position, would be
        // caught here.
        QEnterEvent enter(corner, corner, button->mapToGlobal(corner));
        QApplication::sendEvent(button, &enter);
        QHoverEvent in(QEvent::HoverEnter, corner, button->mapToGlobal(corner), QPointF(-1, -1));
        QApplication::sendEvent(button, &in);
    }
    EXPECT_EQ(fillAt(), rest) << "the corner outside the capsule lit the button";
    hover(QPointF(button->width() / 2.0, button->height() / 2.0));
    // Shows that the fill does react to the pointer, without which the unchanged corner above
    // would prove nothing.
    EXPECT_NE(fillAt(), rest);
    const HotKeyBinding alternative = HotKeyBinding::combo(KeyShortcut{49, kCarbonCommand | kCarbonOption});
    // The corner is tried first, while the old binding still stands. The press in the middle then
    // binds the alternative through the same helper, so it was the place and not the helper that
    // made the first press fail.
    click(QPointF(1, 1));
    EXPECT_NE(f.manager.binding(kLauncher), alternative) << "a press in the corner outside the capsule";
    click(QPointF(button->width() / 2.0, button->height() / 2.0));
    EXPECT_EQ(f.manager.binding(kLauncher), alternative);
}

// Covers the three ways the switch may move: a refused change, an accepted one, and one made
// elsewhere.
TEST(OnboardingView, ALaunchAtLoginChangeTheDesktopRefusesPutsTheSwitchBack)
{
    Fixture f;
    f.model.setStep(Step::ready);
    f.view->settle();
    const auto switches = f.view->findChildren<SettingsSwitch*>();
    ASSERT_EQ(switches.size(), 1);
    SettingsSwitch* login = switches.front();
    ASSERT_FALSE(login->isChecked());
    std::vector<bool> asked;
    // Notes each request and refuses it, leaving launchesAtLogin false.
    f.loginChange = [&](bool on) {
        asked.push_back(on);
        return false;
    };
    login->click();
    // Exactly one request: putting the switch back must not count as a new change. If it did, the
    // list would read true, false.
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_FALSE(login->isChecked()) << "the switch shows launch at login that did not happen";
    // With no override the Fixture accepts what is asked, so the same click now sticks.
    f.loginChange = {};
    login->click();
    EXPECT_TRUE(login->isChecked());
    // Turned off in Settings meanwhile: the switch follows.
    f.launchesAtLogin = false;
    // Calling an empty std::function throws, so the test first makes sure that the view has
    // registered its callback and still holds the subscription.
    ASSERT_TRUE(f.launchChanged);
    // Brings no value along. The switch can only go off if the view asks launchAtLogin again,
    // which reads the false set just above.
    f.launchChanged();
    EXPECT_FALSE(login->isChecked());
}

// The card has to name the place and the command together in one label, and its button has to put
// on the clipboard the complete line for sway's configuration, not just the command.
TEST(OnboardingView, WhereTheDesktopBindsTheShortcutTheLastPageSaysWhereAndCopiesTheCommand)
{
    Fixture f;
    f.manager.setBinding(HotKeyBinding::combo(KeyShortcut{49, kCarbonCommand}), kLauncher);
    const DesktopShortcutGuidance guidance = desktopShortcutGuidance(ShortcutDesktop::sway, QStringLiteral("kestrova"));
    // The lambda keeps its own copy of the guidance, so the model may ask for it at any time. It
    // is put in place before the ready step, so the page is shown with it.
    f.model.shortcut().desktopGuidance = [guidance] { return std::optional<DesktopShortcutGuidance>(guidance); };
    f.model.setStep(Step::ready);
    f.view->settle();
    QAbstractButton* copy = nullptr;
    // Goes by visibility as well as by text, since findChildren() also returns widgets of pages
    // and cards that are hidden.
    for (QAbstractButton* button : f.view->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Copy Command"))
            copy = button;
    ASSERT_NE(copy, nullptr);
    bool placeShown = false;
    for (QLabel* label : f.view->findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(guidance.place) && label->text().contains(guidance.command))
            placeShown = true;
    EXPECT_TRUE(placeShown);
    f.save(QStringLiteral("shortcut-in-desktop"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bindsym Ctrl+space exec kestrova toggle"));
    // The change of label is checked right after the click, with no event loop in between, so it
    // has to happen within the click itself.
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
}

// From the keyboard alone: Tab walks the window's controls onto the card's button and Space
// presses it.
TEST(OnboardingView, TabReachesTheCopyCommandButtonAndSpacePressesIt)
{
    Fixture f;
    f.manager.setBinding(HotKeyBinding::combo(KeyShortcut{49, kCarbonCommand}), kLauncher);
    const DesktopShortcutGuidance guidance = desktopShortcutGuidance(ShortcutDesktop::sway, QStringLiteral("kestrova"));
    f.model.shortcut().desktopGuidance = [guidance] { return std::optional<DesktopShortcutGuidance>(guidance); };
    f.model.setStep(Step::ready);
    f.view->settle();
    QAbstractButton* copy = nullptr;
    for (QAbstractButton* button : f.view->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Copy Command"))
            copy = button;
    ASSERT_NE(copy, nullptr);
    f.view->activateWindow();
    // QApplication::focusWidget() gives a widget of the active window, so until the window is
    // active there is no focus to follow and the loop below would end at once.
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->isActiveWindow(); }));
    f.view->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    // Remembers where the focus has been. A widget met a second time means that Tab has gone
    // round, so the loop ends even if the button is never reached; the assertion after it tells
    // the two endings apart.
    std::set<QWidget*> passed;
    while (QWidget* at = QApplication::focusWidget()) {
        if (at == copy || !passed.insert(at).second)
            break;
        // The key goes to whichever widget has the focus now, so a control that keeps Tab for
        // itself would also show as a failure to reach the button.
        QTest::keyClick(at, Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), copy) << "Tab went round the window without reaching the button";
    // Another test copies the same line. Cleared first, the clipboard can only hold it because
    // Space pressed the button.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(copy, Qt::Key_Space);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bindsym Ctrl+space exec kestrova toggle"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
}

// sway starts no autostart entries, so there the switch says what to add to sway's configuration,
// naming the program as sway would start it: its path when the PATH does not find it.
TEST(OnboardingView, UnderSwayLaunchAtLoginSaysWhatToAddToSwaysConfiguration)
{
    const struct {
        const char* desktop;
        QString program;
        bool noted;
    } cases[] = {{"sway", QStringLiteral("kestrova"), true},
                 {"sway", QStringLiteral("/home/ann/kestrova/build/app/kestrova"), true},
                 {"GNOME", QStringLiteral("kestrova"), false}};
    // The third case turns the check around: under another desktop the note must be absent. The
    // two sway cases differ in the program alone, which has to appear in the note as it was given.
    for (const auto& c : cases) {
        // Both variables are set before the fixture builds its view. As they are declared ahead of
        // it in the loop body, the view is gone by the time they are put back.
        testing::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        testing::ScopedEnvironment socket("SWAYSOCK", nullptr);
        Fixture f(kit::Appearance::light, false, c.program);
        f.model.setStep(Step::ready);
        f.view->settle();
        QLabel* note = nullptr;
        for (QLabel* label : f.view->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(QStringLiteral("sway starts no autostart entries")))
                note = label;
        EXPECT_EQ(note != nullptr, c.noted) << c.desktop;
        // For the desktop without a note the check ends here; what follows reads the note's text
        // and frame.
        if (!note)
            continue;
        EXPECT_EQ(note->text(), QStringLiteral("sway starts no autostart entries on its own: add “exec %1 hide” to ~/.config/sway/config too.")
                                    .arg(c.program));
        // Under the switch, and readable whole.
        const QList<QAbstractButton*> buttons = f.view->findChildren<QAbstractButton*>();
        // The switch is found by the name a screen reader is given.
        const auto login = std::ranges::find_if(buttons, [](QAbstractButton* b) { return b->accessibleName() == QStringLiteral("Launch at login"); });
        ASSERT_NE(login, buttons.end());
        // The note and the switch may sit in different parents, so both are mapped into the view
        // before they are compared.
        const QRect noteFrame(note->mapTo(f.view.get(), QPoint(0, 0)), note->size());
        // The point mapped for the switch is its lower left corner, so the note has to start at or
        // below the switch's bottom edge.
        EXPECT_GE(noteFrame.top(), (*login)->mapTo(f.view.get(), QPoint(0, (*login)->height())).y());
        // heightForWidth() is what the wrapped text needs at this width. A lower label would cut
        // off lines, which is most likely with the long path.
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        EXPECT_TRUE(f.view->rect().contains(noteFrame));
        // At the window's usual size it hangs in the page's bottom padding: nothing scrolls.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        // A maximum of 0 means that the scroll bar has nowhere to go, so the content fits the
        // viewport. Hidden pages are left out, as their sizes need not be up to date.
        for (QScrollArea* scroll : f.view->findChildren<QScrollArea*>())
            if (scroll->isVisibleTo(f.view.get())) {
                EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
            }
        f.save(QStringLiteral("launch-at-login-under-sway"));
    }
}

// GNOME: the card adds the shortcut to the desktop's own list with one press, says where it
// went, and where adding fails falls back to the command to copy with the reason.
TEST(OnboardingView, UnderGnomeOnePressAddsTheShortcutToTheDesktopsOwnSettings)
{
    // The same press with the two possible answers of the desktop. The first half is identical,
    // and the texts left afterwards tell them apart.
    for (const bool succeeds : {true, false}) {
        Fixture f;
        f.manager.setBinding(HotKeyBinding::combo(KeyShortcut{49, kCarbonCommand}), kLauncher);
        DesktopShortcutGuidance guidance = desktopShortcutGuidance(ShortcutDesktop::gnome, QStringLiteral("kestrova"));
        // Filled in by the test on top of the guidance for GNOME, as the binding in that desktop's
        // own notation for the chord set above.
        guidance.addableBinding = QStringLiteral("<Control>space");
        f.model.shortcut().desktopGuidance = [guidance] { return std::optional<DesktopShortcutGuidance>(guidance); };
        std::optional<DesktopShortcutGuidance> added;
        // Takes the place of the change to the real desktop settings, so the test leaves them
        // alone. It keeps what it was handed, so the test can see both that it was called and with
        // which command.
        f.model.shortcut().addToDesktop = [&added, succeeds](const DesktopShortcutGuidance& asked) -> std::expected<void, QString> {
            added = asked;
            if (!succeeds)
                return std::unexpected(QStringLiteral("GNOME's keyboard settings could not be changed (no dconf)."));
            return {};
        };
        f.model.setStep(Step::ready);
        f.view->settle();
        // Looks the button up anew at each call and answers null when none is visible, which lets
        // the wait below ask whether the buttons have gone.
        const auto buttonNamed = [&](const QString& text) -> QAbstractButton* {
            for (QAbstractButton* button : f.view->findChildren<QAbstractButton*>())
                if (button->isVisible() && button->text() == text)
                    return button;
            return nullptr;
        };
        const auto labelSays = [&](const QString& text) {
            const QList<QLabel*> labels = f.view->findChildren<QLabel*>();
            return std::ranges::any_of(labels, [&](QLabel* label) { return label->isVisible() && label->text().contains(text); });
        };
        QAbstractButton* add = buttonNamed(QStringLiteral("Add Shortcut"));
        ASSERT_NE(add, nullptr);
        // Before anything is changed, the card already has to say what the shortcut will run.
        EXPECT_TRUE(labelSays(QStringLiteral("running “kestrova toggle”")));
        add->click();
        // The result comes after the click, and the button may read “Adding…” meanwhile. Waiting
        // until neither text is left ends on success and on failure alike.
        ASSERT_TRUE(testing::waitUntil([&] { return buttonNamed(QStringLiteral("Add Shortcut")) == nullptr && buttonNamed(QStringLiteral("Adding…")) == nullptr; }));
        ASSERT_TRUE(added.has_value());
        EXPECT_EQ(added->command, QStringLiteral("kestrova toggle"));
        if (succeeds) {
            EXPECT_TRUE(labelSays(QStringLiteral("now opens Kestrova")));
            EXPECT_TRUE(labelSays(QStringLiteral("Custom Shortcuts, where you can change it")));
        } else {
            EXPECT_TRUE(labelSays(QStringLiteral("no dconf")));
            // After a failure the card must still offer a way on, not just the reason.
            EXPECT_NE(buttonNamed(QStringLiteral("Copy Command")), nullptr);
        }
    }
}

TEST(OnboardingView, TheAccessibilityPageWrapsItsTextsInAColumnAtMost460Wide)
{
    Fixture f;
    f.model.setStep(Step::accessibility);
    f.view->settle();
    QCoreApplication::processEvents();
    QLabel* subtitle = nullptr;
    // Picked by its full text and only while visible, since its frame is measured next.
    for (QLabel* label : f.view->findChildren<QLabel*>())
        if (label->isVisibleTo(f.view.get())
            && label->text() == QStringLiteral("Accessibility lets Kestrova paste clipboard items and insert snippets."))
            subtitle = label;
    ASSERT_TRUE(subtitle);
    const QRect r(subtitle->mapTo(f.view.get(), QPoint()), subtitle->size());
    EXPECT_LE(r.width(), 460);
    // QRect::center() rounds to whole points, so 1 is allowed. In the 750 wide view a full column
    // of 460 runs from 145 to 604 and its centre comes out as 374, against the 375 asked for.
    EXPECT_NEAR(r.center().x(), f.view->width() / 2.0, 1.0);
    // A label held to the column's width but left at the height of one line would pass the two
    // checks above and fail here.
    EXPECT_GE(r.height(), subtitle->heightForWidth(r.width())) << "the wrapped subtitle is cut off";
}

// A page's title is read as a heading by assistive technology, its subtitle as plain text.
TEST(OnboardingView, PageTitlesAreHeadings)
{
    Fixture f;
    const struct {
        Step step;
        QString title;
    } pages[] = {{Step::accessibility, QStringLiteral("Paste in Active App")}, {Step::importData, QStringLiteral("Import from Raycast")}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.title.toStdString());
        f.model.setStep(page.step);
        f.view->settle();
        QCoreApplication::processEvents();
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
        // Hidden labels count here on purpose of the lookup: nothing asks for visibility. On the
        // import page the subtitle found is therefore still the accessibility page's, which stays
        // among the view's children.
        for (QLabel* label : f.view->findChildren<QLabel*>()) {
            if (label->text() == page.title)
                title = label;
            if (label->text() == QStringLiteral("Accessibility lets Kestrova paste clipboard items and insert snippets."))
                subtitle = label;
        }
        ASSERT_TRUE(title);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(title);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), QAccessible::Heading);
        // The role must not cost the title its name: a reader announces both.
        EXPECT_EQ(iface->text(QAccessible::Name), page.title);
        ASSERT_TRUE(subtitle);
        // Guards against giving the role to labels in general, which would leave a reader no way
        // to jump from title to title.
        EXPECT_NE(QAccessible::queryAccessibleInterface(subtitle)->role(), QAccessible::Heading);
    }
    // The welcome page's title too, and not the line under it.
    f.model.setStep(Step::welcome);
    f.view->settle();
    QCoreApplication::processEvents();
    QLabel* welcome = nullptr;
    QLabel* line = nullptr;
    for (QLabel* label : f.view->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Welcome to Kestrova"))
            welcome = label;
        if (label->text() == QStringLiteral("Everything on this computer, one keystroke away."))
            line = label;
    }
    ASSERT_TRUE(welcome && line);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(welcome)->role(), QAccessible::Heading);
    EXPECT_NE(QAccessible::queryAccessibleInterface(line)->role(), QAccessible::Heading);
}

// The grant has to reach the page with nothing but the probe's answer changing, since a user gives
// it outside this program and no event arrives for it.
TEST(OnboardingView, APolledGrantTurnsTheAccessibilityPageToNext)
{
    Fixture f;
    f.model.setStep(Step::accessibility);
    onboarding_parts::StatusCapsule* capsule = nullptr;
    // dynamic_cast asks for the widget's C++ type, so the lookup needs neither an object name nor
    // a text.
    for (QWidget* child : f.view->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<onboarding_parts::StatusCapsule*>(child))
            capsule = found;
    ASSERT_TRUE(capsule);
    // Read as one element: what it is, then its state.
    EXPECT_EQ(capsule->accessibleName(), QStringLiteral("Accessibility"));
    // Checked before the grant, so the later “Granted” is known to be a change.
    EXPECT_EQ(capsule->accessibleDescription(), QStringLiteral("Not granted"));
    f.trusted = true;
    EXPECT_TRUE(testing::waitUntil([&] { return capsule->accessibleDescription() == QStringLiteral("Granted"); }))
        << "the polled grant did not reach the capsule";
    // The press and the check are one turn of the wait. It stops at the first turn that reaches
    // the import page, so no further Return carries the model past it.
    EXPECT_TRUE(testing::waitUntil([&] {
        f.press(Qt::Key_Return);
        return f.model.step() == Step::importData;
    }, std::chrono::seconds(5)));
}

// Where the desktop asks for the keyboard itself at the first paste (GNOME), the page says that,
// not "Granted", and its hint tells when; Return still goes on.
TEST(OnboardingView, WhereTheDesktopAsksAtTheFirstPasteTheAccessibilityPageSaysSo)
{
    Fixture f;
    f.asked = QStringLiteral("GNOME asks at the first paste.");
    f.model.setStep(Step::accessibility);
    // The probe passes as well, as it would where the desktop asks only later. The page then has
    // to prefer its special wording to “Granted”.
    f.trusted = true;
    onboarding_parts::StatusCapsule* capsule = nullptr;
    for (QWidget* child : f.view->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<onboarding_parts::StatusCapsule*>(child))
            capsule = found;
    ASSERT_TRUE(capsule);
    EXPECT_TRUE(testing::waitUntil([&] { return capsule->accessibleDescription() == QStringLiteral("Asked at first paste"); }))
        << capsule->accessibleDescription().toStdString();
    // Compares with the whole text of the service's answer, so the hint must show it unchanged,
    // and on the page in view.
    const auto hinted = [&] {
        for (QLabel* label : f.view->findChildren<QLabel*>())
            if (label->text() == f.asked && label->isVisibleTo(f.view.get()))
                return true;
        return false;
    };
    EXPECT_TRUE(hinted()) << "no hint said when the desktop asks";
    EXPECT_TRUE(testing::waitUntil([&] {
        f.press(Qt::Key_Return);
        return f.model.step() == Step::importData;
    }, std::chrono::seconds(5)));
}

// Images that differ at most by rounding where one was composed from layers.
bool nearlySame(const QImage& a, const QImage& b)
{
    // Pictures of different sizes are never alike, and the loops below use the size of the first
    // for both.
    if (a.size() != b.size())
        return false;
    // Brought to one format first, so the channels compared mean the same in both pictures,
    // whatever formats the two grabs came in.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            // Each channel, alpha included, may be off by 2: 100 against 102 passes, 100 against
            // 103 does not. The first pixel beyond that settles the answer.
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2
                || std::abs(qAlpha(p) - qAlpha(q)) > 2)
                return false;
        }
    return true;
}

// First steers a footer by hand through the start, middle and end of a slide, then watches the
// view's own footer do the same on Return.
TEST(OnboardingView, TheFooterMovesWithTheSlideInsteadOfJumping)
{
    kit::KitEnvironment env;
    QWidget window;
    window.resize(750, int(onboarding::kFooterHeight));
    // Has a parent and lives on the stack, so it must be declared after the window: it is then
    // destroyed first and takes itself out of the window's children, which the window would
    // otherwise delete.
    onboarding_parts::Footer footer(env, &window);
    footer.resize(750, int(onboarding::kFooterHeight));
    window.show();
    auto picture = [&] { return footer.grab().toImage(); };
    // The dots and their glow, clear of the buttons on either side.
    auto dots = [&] { return picture().copy(QRect(300, 22, 150, 24)); };
    // Describes the footer of a step through the same plain code that the view uses, with the
    // other inputs at their defaults.
    auto state = [](Step step) {
        onboarding::FooterInput in;
        in.step = step;
        return onboarding::OnboardingFooter::make(in);
    };
    // The number beside the state is the step's place in the row of dots, counted from 0: welcome
    // 0, accessibility 1, and import 2 further down.
    footer.setState(state(Step::welcome), 0);
    const QImage onWelcome = picture();
    footer.setState(state(Step::accessibility), 1);
    const QImage onAccessibility = picture();
    // If the two resting pictures were alike, the comparisons below would say nothing about where
    // the slide stands.
    ASSERT_FALSE(nearlySame(onWelcome, onAccessibility));

    footer.setState(state(Step::welcome), 0);
    // Comes while the footer still holds the old step and before setState() brings the new one,
    // because the start of the slide has to look like the old step.
    footer.prepareSlide();
    footer.setState(state(Step::accessibility), 1);
    // The dots come from place 0 and are 0 of the way along. The second number runs to 1, where
    // they rest at the new step.
    footer.setDotMotion(0, 0);
    EXPECT_TRUE(nearlySame(picture(), onWelcome))
        << "a slide that has not moved yet shows the old step's dots and buttons, the new buttons still clear";
    footer.setDotMotion(0, 0.5);
    EXPECT_FALSE(nearlySame(picture(), onWelcome));
    EXPECT_FALSE(nearlySame(picture(), onAccessibility)) << "midway the footer sits between the two steps";
    // The cross-fading buttons alone would make the whole picture differ. The dots are cut out to
    // show that they too are still on their way; the strip from x 300 to 450 lies about the middle
    // of the 750.
    EXPECT_FALSE(nearlySame(dots(), onAccessibility.copy(QRect(300, 22, 150, 24))));
    footer.setDotMotion(0, 1);
    EXPECT_TRUE(nearlySame(picture(), onAccessibility));

    // The view starts the dots with the slide and brings them to rest with it.
    Fixture f;
    // Switched on after the Fixture settled its first page, so the next Return is the first change
    // that slides.
    f.animations = true;
    // Found by object name and then taken to be a Footer without a check of its type, so the name
    // must stay with a widget of that class.
    auto* viewFooter = static_cast<onboarding_parts::Footer*>(f.view->findChild<QWidget*>(QStringLiteral("onboardingFooter")));
    ASSERT_TRUE(viewFooter);
    f.press(Qt::Key_Return);
    ASSERT_EQ(f.model.step(), Step::accessibility);
    // No event loop runs between the key and this line, so no frame has passed and the dots must
    // still be at the very start.
    EXPECT_EQ(viewFooter->dotMotion(), std::make_pair(0, 0.0)) << "the dots jumped to the new step at once";
    EXPECT_TRUE(testing::waitUntil([&] { return viewFooter->dotMotion().second == 1; })) << "the dots never came to rest";
    // The next Return leaves the accessibility page, untrusted as it is, for the import page.
    // Without motion the pair reads 2 and 1.0 at once: the new place, fully reached.
    f.animations = false;
    f.press(Qt::Key_Return);
    EXPECT_EQ(viewFooter->dotMotion(), std::make_pair(2, 1.0)) << "without motion the dots change at once";
}

// One long visit to the import page: choose a file, open the list, tick an item, fail, succeed,
// and remove the file. The stages build on each other, so a change to an early one alters what the
// later ones start from.
TEST(OnboardingView, TheImportPageTakesThePassphraseAndItemsAndKeepsThemAfterAFailure)
{
    QTemporaryDir dir;
    QFile exportFile(dir.filePath("settings.rayconfig"));
    ASSERT_TRUE(exportFile.open(QIODevice::WriteOnly));
    exportFile.write("RAYCFG3\n");
    exportFile.close();
    Fixture f;
    f.model.setStep(Step::importData);
    f.view->settle();
    auto* passphrase = f.view->findChild<kit::RevealableSecureField*>(QStringLiteral("importPassphrase"));
    auto* disclosure = f.view->findChild<QAbstractButton*>(QStringLiteral("importItemsDisclosure"));
    auto* toggleAll = f.view->findChild<QPushButton*>(QStringLiteral("importToggleAll"));
    // The number in the name is the item's place in the list; the click further down shows that it
    // stands for the shortcuts.
    auto* shortcuts = f.view->findChild<QAbstractButton*>(QStringLiteral("importItem-1"));
    ASSERT_TRUE(passphrase && disclosure && toggleAll && shortcuts);
    // The controls exist from the start and are merely hidden until a file is chosen, so they are
    // looked up once and the pointers are used throughout.
    EXPECT_FALSE(passphrase->isVisibleTo(f.view.get()));

    f.model.choose(QUrl::fromLocalFile(exportFile.fileName()));
    f.view->settle();
    ASSERT_TRUE(passphrase->isVisibleTo(f.view.get()));
    EXPECT_FALSE(toggleAll->isVisibleTo(f.view.get())) << "the list starts closed";
    // A screen reader meets a disclosure: collapsed now, its count as the value, and its press
    // action opens the list.
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(disclosure);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("Items to import"));
    // The count of ticked items, and they all start ticked.
    EXPECT_EQ(told->text(QAccessible::Value), QStringLiteral("11"));
    EXPECT_TRUE(told->state().expandable);
    EXPECT_FALSE(told->state().expanded);
    ASSERT_TRUE(told->actionInterface());
    // Presses as a screen reader does, with no mouse event involved. The list has to be open by
    // the next line.
    told->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(toggleAll->isVisibleTo(f.view.get()));
    EXPECT_TRUE(told->state().expanded);
    // Opened, the items section comes to the top of the page, however short the list: its own
    // 12 above the disclosure meet the top edge; 14 lie between the card and the disclosure.
    EXPECT_TRUE(testing::waitUntil([&] { return disclosure->mapTo(f.view.get(), QPoint()).y() == 12; }))
        << "the disclosure stops at " << disclosure->mapTo(f.view.get(), QPoint()).y();
    {
        auto* card = f.view->findChild<QAbstractButton*>(QStringLiteral("importChooseFile"))->parentWidget();
        // Both ends are mapped into the view, so the distance holds however far the page is
        // scrolled. The y of the card's lower edge is taken from that of the disclosure's top.
        EXPECT_EQ(disclosure->mapTo(f.view.get(), QPoint()).y() - card->mapTo(f.view.get(), QPoint(0, card->height())).y(), 14);
    }
    EXPECT_EQ(toggleAll->text(), QStringLiteral("Deselect All"));
    toggleAll->click();
    // The selection is a set of bits, one or more for each item, so 0 means that nothing is
    // ticked. The button then has to offer the opposite.
    EXPECT_EQ(f.model.selection(), 0);
    EXPECT_EQ(toggleAll->text(), QStringLiteral("Select All"));
    // Only the rounded tile takes the press: its box's corner is outside it.
    QTest::mouseClick(shortcuts, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(f.model.selection(), 0);
    // The middle of the same tile does take the click. From an empty selection exactly the
    // shortcuts bit is set, which shows that the tile changes its own item alone.
    QTest::mouseClick(shortcuts, Qt::LeftButton, Qt::NoModifier, QPoint(shortcuts->width() / 2, shortcuts->height() / 2));
    EXPECT_EQ(f.model.selection(), int(RaycastImportOptions::shortcuts));
    EXPECT_TRUE(shortcuts->isChecked());
    f.view->settle();
    QCoreApplication::processEvents();
    f.save(QStringLiteral("import-items-open-light"));

    // Typing reaches the model; Return runs the import with what was chosen.
    passphrase->field()->setFocus();
    QTest::keyClicks(passphrase->field(), QStringLiteral("wrong"));
    EXPECT_EQ(f.model.passphrase(), QStringLiteral("wrong"));
    // Return in the field has to run the import although other keys typed there are text. The
    // filled answer on the next line shows that it did.
    QTest::keyClick(passphrase->field(), Qt::Key_Return);
    ASSERT_TRUE(f.importer.answer) << "Return in the passphrase did not start the import";
    EXPECT_EQ(f.importer.lastPassphrase, QStringLiteral("wrong"));
    EXPECT_EQ(f.importer.lastOptions, int(RaycastImportOptions::shortcuts));
    // While the import is out, the passphrase may not be changed under it.
    EXPECT_FALSE(passphrase->isEnabled());

    // A failure keeps the file, the passphrase and the ticks, and gives the field its focus back.
    std::exchange(f.importer.answer, {})(std::unexpected(QStringLiteral("Incorrect passphrase, or the file is corrupted.")));
    f.view->settle();
    EXPECT_TRUE(passphrase->isVisibleTo(f.view.get()));
    EXPECT_EQ(passphrase->text(), QStringLiteral("wrong"));
    EXPECT_EQ(f.model.selection(), int(RaycastImportOptions::shortcuts));
    // Asks the view for its own focus widget, which is known even when the window is not active,
    // so the check does not hang on the window manager.
    EXPECT_EQ(f.view->focusWidget(), passphrase->field());
    {
        // The status reads as its sentence alone: the warning symbol is painted beside it.
        auto* status = f.view->findChild<QLabel*>(QStringLiteral("importStatus"));
        ASSERT_TRUE(status);
        QWidget* row = status->parentWidget();
        // The symbol must not be a second label, or a reader would stop at it. The picture is
        // looked for in the row's property instead.
        EXPECT_EQ(row->findChildren<QLabel*>().size(), 1);
        EXPECT_FALSE(row->property("statusMark").value<QPixmap>().isNull());
        // The sentence starts at least 20 in from the row's left edge, which keeps it clear of the
        // symbol painted there.
        EXPECT_GE(status->x(), 14 + 6);
    }

    // Success: the rows go, the passphrase is emptied.
    QTest::keyClick(passphrase->field(), Qt::Key_Return);
    ASSERT_TRUE(f.importer.answer);
    std::exchange(f.importer.answer, {})(QStringLiteral("Imported 3 shortcuts."));
    f.view->settle();
    EXPECT_FALSE(passphrase->isVisibleTo(f.view.get()));
    EXPECT_FALSE(disclosure->isVisibleTo(f.view.get()));
    // Emptied in the model, not just hidden on the page, so the passphrase is not kept once it has
    // served.
    EXPECT_TRUE(f.model.passphrase().isEmpty());

    // The card's remove button is a button of its own, named for screen readers; it forgets
    // the file and the result and ticks every item again.
    auto* remove = f.view->findChild<QAbstractButton*>(QStringLiteral("importRemoveFile"));
    ASSERT_TRUE(remove);
    ASSERT_TRUE(remove->isVisibleTo(f.view.get()));
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove File"));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove File"));
    QTest::mouseClick(remove, Qt::LeftButton);
    f.view->settle();
    EXPECT_FALSE(f.model.file().has_value());
    EXPECT_FALSE(f.model.status().has_value());
    // Before the removal just the shortcuts were ticked, so a full selection shows that it was
    // reset and not simply left alone.
    EXPECT_EQ(f.model.selection(), int(RaycastImportOptions::all));
    EXPECT_FALSE(remove->isVisibleTo(f.view.get()));
}

// Works the card through its accessibility interface alone: it is read, pressed, and read again
// once a file is there.
TEST(OnboardingView, AScreenReaderFindsTheImportCardsChoiceByItsWordsAndPressesIt)
{
    QTemporaryDir dir;
    QFile exportFile(dir.filePath("settings.rayconfig"));
    ASSERT_TRUE(exportFile.open(QIODevice::WriteOnly));
    exportFile.write("RAYCFG3\n");
    exportFile.close();
    Fixture f;
    int asked = 0;
    // Counts how often the choice is asked for. A press that opened it twice would run past the
    // awaited 1 or show as a second choice.
    f.chooser = [&]() -> std::optional<QUrl> {
        ++asked;
        return QUrl::fromLocalFile(exportFile.fileName());
    };
    f.model.setStep(Step::importData);
    f.view->settle();
    auto* choose = f.view->findChild<QAbstractButton*>(QStringLiteral("importChooseFile"));
    ASSERT_TRUE(choose && choose->isVisibleTo(f.view.get()));
    // Fetched once and kept: its name and description are read again after the choice and have to
    // follow the card's new state.
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(choose);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->role(), QAccessible::Button);
    EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("Choose File…"));
    EXPECT_EQ(told->text(QAccessible::Description), QStringLiteral("Or drop a .rayconfig file here."));
    ASSERT_TRUE(told->actionInterface());
    told->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(testing::waitUntil([&] { return asked == 1; })); // pressed as a click, a moment later
    f.view->settle();
    ASSERT_TRUE(f.model.file().has_value());
    // With a file, it reads as the file and what pressing it again does; the remove button
    // keeps its own place beside it.
    EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("settings.rayconfig"));
    EXPECT_EQ(told->text(QAccessible::Description), QStringLiteral("Choose Another File…"));
    auto* remove = f.view->findChild<QAbstractButton*>(QStringLiteral("importRemoveFile"));
    ASSERT_TRUE(remove);
    // Were the two to overlap, a press meant for removing the file could land on the choice and
    // open it instead.
    EXPECT_FALSE(choose->geometry().intersects(remove->geometry()));
    EXPECT_EQ(choose->toolTip(), QStringLiteral("Choose a .rayconfig file exported from Raycast v2.0 or newer."));
}

TEST(OnboardingView, TheItemsCountKeepsItsWidthAsItChanges)
{
    QTemporaryDir dir;
    QFile exportFile(dir.filePath("settings.rayconfig"));
    ASSERT_TRUE(exportFile.open(QIODevice::WriteOnly));
    exportFile.write("RAYCFG3\n");
    exportFile.close();
    Fixture f;
    f.model.setStep(Step::importData);
    f.model.choose(QUrl::fromLocalFile(exportFile.fileName()));
    f.view->settle();
    auto* disclosure = f.view->findChild<QAbstractButton*>(QStringLiteral("importItemsDisclosure"));
    ASSERT_TRUE(disclosure && disclosure->isVisibleTo(f.view.get()));
    // Where the count's ink starts, in the disclosure's trailing quarter.
    const auto countStart = [&] {
        const QImage image = disclosure->grab().toImage();
        const QColor paper = image.pixelColor(image.width() - 1, 0);
        for (int x = image.width() * 3 / 4; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) != paper)
                    return x;
        return -1;
    };
    f.model.setSelection(int(RaycastImportOptions::all)); // 11
    f.view->settle();
    // With digits of unequal width a 1 is usually the narrowest, so a count set against the right
    // edge would start further right as 11 than as 10. With digits of one width both start at the
    // same column.
    const int eleven = countStart();
    // Takes one item's bits out of the full set, which brings the count from 11 to 10 and keeps
    // two digits.
    f.model.setSelection(int(RaycastImportOptions::all) & ~int(RaycastImportOptions::shortcuts)); // 10
    f.view->settle();
    const int ten = countStart();
    // With no count painted both searches would give -1 and agree, so at least one has to have
    // found ink.
    ASSERT_GE(eleven, 0);
    EXPECT_EQ(ten, eleven) << "the count's digits are not monospaced";
}

TEST(OnboardingView, TheImportPageHintUnderTheCardTakesOneLine)
{
    Fixture f;
    f.model.setStep(Step::importData);
    f.view->settle();
    auto* status = f.view->findChild<QLabel*>(QStringLiteral("importStatus"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), QStringLiteral("Optional — you can import later in Settings › Backup."));
    // One line of text is lower than two line spacings, whatever the font's size, so this stays
    // true when the fonts differ between machines.
    EXPECT_LT(status->height(), 2 * status->fontMetrics().lineSpacing()) << "the hint wraps into " << status->width() << " px";
    // A label that is narrow but set to one side would pass the height check; this one holds it to
    // the middle of the page.
    EXPECT_NEAR(QRect(status->mapTo(f.view.get(), QPoint()), status->size()).center().x(), f.view->width() / 2.0, 2.0);
}

TEST(OnboardingView, TheImportItemsListClosesOnTheSpringOnlyWhileMotionIsAllowed)
{
    QTemporaryDir dir;
    QFile exportFile(dir.filePath("settings.rayconfig"));
    ASSERT_TRUE(exportFile.open(QIODevice::WriteOnly));
    exportFile.write("RAYCFG3\n");
    exportFile.close();
    for (const bool motion : {true, false}) {
        Fixture f;
        f.model.setStep(Step::importData);
        f.model.choose(QUrl::fromLocalFile(exportFile.fileName()));
        f.view->settle();
        // Set after the page has settled, so the first thing it bears on is the click that opens
        // the list.
        f.animations = motion;
        auto* disclosure = f.view->findChild<QAbstractButton*>(QStringLiteral("importItemsDisclosure"));
        auto* toggleAll = f.view->findChild<QPushButton*>(QStringLiteral("importToggleAll"));
        ASSERT_TRUE(disclosure && toggleAll);
        QLabel* title = nullptr;
        for (QLabel* label : f.view->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Import from Raycast"))
                title = label;
        ASSERT_TRUE(title);
        // Delivers just the waiting layout requests. A full turn of the event loop could also move
        // the scroll animation on, and the position measured next would no longer be the one
        // before the opening.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int titleTop = title->mapTo(f.view.get(), QPoint()).y();
        disclosure->click();
        ASSERT_TRUE(toggleAll->isVisibleTo(f.view.get())) << "opening is never animated";
        if (motion) {
            // Before the scroll moves, the opened list leaves the header where it stood.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // With the opened list the page is taller, and a page laid out anew could shift its
            // header. A point of rounding is allowed.
            EXPECT_NEAR(title->mapTo(f.view.get(), QPoint()).y(), titleTop, 1) << "the header jumped as the list opened";
        }
        // The scroll to the list, on the spring or at once, ends with the section's own 12
        // above the disclosure at the top.
        ASSERT_TRUE(testing::waitUntil([&] { return disclosure->mapTo(f.view.get(), QPoint()).y() == 12; })) << motion;
        // The second click closes the list. With motion it stays visible while it slides and is
        // hidden at the end, so code that goes by its visibility sees it as open until then.
        disclosure->click();
        if (motion) {
            EXPECT_TRUE(toggleAll->isVisibleTo(f.view.get())) << "the list vanished instead of sliding shut";
            EXPECT_TRUE(testing::waitUntil([&] { return !toggleAll->isVisibleTo(f.view.get()); }))
                << "the list never finished closing";
        } else {
            EXPECT_FALSE(toggleAll->isVisibleTo(f.view.get())) << "without motion the list closes at once";
        }
    }
}

// The carousel is shown but merely decorates the page, so it has to be visible to the eye and yet
// reported as invisible, with no name and no focus, to assistive technology.
TEST(OnboardingView, AssistiveTechnologySkipsTheWelcomeCarousel)
{
    Fixture f;
    onboarding_parts::FeatureCarousel* carousel = nullptr;
    for (QWidget* widget : f.view->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<onboarding_parts::FeatureCarousel*>(widget))
            carousel = found;
    ASSERT_TRUE(carousel && carousel->isVisibleTo(f.view.get()));
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(carousel);
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->state().invisible) << "the decorative band is offered to a screen reader";
    EXPECT_FALSE(told->state().focusable);
    EXPECT_TRUE(told->text(QAccessible::Name).isEmpty());
}

// Tries each reason for rest by itself: a hidden or unexposed window, motion ruled out from the
// start, motion ruled out later, and a window covered by others.
TEST(OnboardingView, TheCarouselDriftsOnlyWhileItsWindowIsOnScreenAndMotionIsAllowed)
{
    kit::KitEnvironment env;
    for (const bool onScreen : {true, false}) {
        QWidget window;
        // A window the screen never shows (as one minimized or on another workspace) is not exposed.
        window.setAttribute(Qt::WA_DontShowOnScreen, !onScreen);
        // Declared after its parent window so that it is destroyed before it. In the other order
        // the window would delete a child that lives on the stack.
        onboarding_parts::FeatureCarousel carousel(env, true, &window);
        window.resize(600, 100);
        window.show();
        if (onScreen) {
            // Exposure is reported by the window system some time after show(), so it is awaited
            // before the rows are expected to move.
            ASSERT_TRUE(testing::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
            EXPECT_TRUE(carousel.isDrifting());
            window.hide();
            // Hiding stops the rows at once, while for the window that never gets on screen the
            // stop is awaited.
            EXPECT_FALSE(carousel.isDrifting());
        } else {
            EXPECT_TRUE(testing::waitUntil([&] { return !carousel.isDrifting(); })) << "frames go on for a window nobody sees";
        }
    }
    QWidget window;
    // Here the second argument is false, which rules motion out at construction, so showing the
    // window must not start the rows.
    onboarding_parts::FeatureCarousel still(env, false, &window);
    window.show();
    EXPECT_FALSE(still.isDrifting()) << "with reduced motion the rows stand still";

    // The desktop's wish for less motion can arrive after the rows were made: they come to rest
    // and stay so, and drift again when the window next shows without it.
    bool allowed = true;
    QWidget shown;
    onboarding_parts::FeatureCarousel late(env, true, &shown);
    // Given before the window shows. It is a question and not a value, so the carousel can notice
    // a change it was not told about.
    late.setMotionAllowed([&] { return allowed; });
    shown.resize(600, 100);
    shown.show();
    ASSERT_TRUE(testing::waitUntil([&] { return shown.windowHandle() && shown.windowHandle()->isExposed(); }));
    EXPECT_TRUE(late.isDrifting());
    allowed = false;
    // Nothing calls the carousel after allowed has turned false; it has to ask again by itself
    // while it drifts.
    EXPECT_TRUE(testing::waitUntil([&] { return !late.isDrifting(); })) << "the rows go on after motion was reduced";
    const QImage rest = late.grab().toImage();
    // This wait is meant to run out: it ends early only if the rows drift or the picture changes,
    // so a pass takes the full 300 milliseconds.
    EXPECT_FALSE(testing::waitUntil([&] { return late.isDrifting() || late.grab().toImage() != rest; }, std::chrono::milliseconds(300)))
        << "resting rows move";
    allowed = true;
    // Allowing motion again does not wake resting rows by itself. The window has to be hidden and
    // shown, which is when the question is asked anew.
    shown.hide();
    shown.show();
    EXPECT_TRUE(late.isDrifting());

    // Covered whole by other windows (which the toolkit still calls exposed), the rows rest.
    std::function<void(bool)> coverage;
    QWidget covered;
    onboarding_parts::FeatureCarousel watched(env, true, &covered);
    // Keeps the carousel's callback so that the test can play the window system. coverage is
    // declared before the carousel because ending the subscription writes to it.
    watched.setCoverageWatch([&](quintptr, std::function<void(bool)> changed) {
        coverage = std::move(changed);
        return Subscription([&] { coverage = {}; });
    });
    covered.resize(600, 100);
    covered.show();
    ASSERT_TRUE(testing::waitUntil([&] { return covered.windowHandle() && covered.windowHandle()->isExposed(); }));
    ASSERT_TRUE(coverage) << "the window's coverage is not watched";
    EXPECT_TRUE(watched.isDrifting());
    // Called directly, so the rows must stop and start within the call. The window stays exposed
    // throughout, which leaves the coverage as the sole reason for the change.
    coverage(true);
    EXPECT_FALSE(watched.isDrifting());
    coverage(false);
    EXPECT_TRUE(watched.isDrifting());
}

// Gives the row view one state after another and reads how far each key is pressed, from 0 at rest
// to 1 fully down.
TEST(OnboardingView, KeysGoDownAndComeBackUpAnimatedUnlessMotionIsReduced)
{
    kit::KitEnvironment env;
    bool reduce = false;
    // Has no parent, so it is a window of its own and can be shown and timed without the
    // onboarding view.
    onboarding_parts::KeyRowView keys(env, nullptr);
    keys.setMotionAllowed([&] { return !reduce; });
    keys.resize(600, 120);
    keys.show();
    // Two keys without a side prefix. The list of flags runs alongside the names, one for each
    // key, and the first state has both up.
    onboarding::KeyRow row{{QStringLiteral("Ctrl"), QStringLiteral("Space")}, std::nullopt, {false, false}, true};
    keys.setRow(row);
    EXPECT_FALSE(keys.isAnimating()) << "a new row shows at once";
    EXPECT_EQ(keys.accessibleName(), QStringLiteral("Launcher shortcut"));
    EXPECT_EQ(keys.accessibleDescription(), QStringLiteral("Ctrl Space"));

    row.pressed = {true, false};
    keys.setRow(row);
    EXPECT_TRUE(keys.isAnimating());
    // Only the first key was pressed, so the second has to stay at 0 while the row animates.
    EXPECT_EQ(keys.pressAmount(1), 0.0);
    ASSERT_TRUE(testing::waitUntil([&] { return !keys.isAnimating(); }));
    // Compared exactly: an animation that stopped just short of its end would leave the key a
    // little above its lowest place.
    EXPECT_EQ(keys.pressAmount(0), 1.0);

    row.pressed = {false, false};
    keys.setRow(row);
    EXPECT_TRUE(keys.isAnimating());
    ASSERT_TRUE(testing::waitUntil([&] { return !keys.isAnimating(); }));
    EXPECT_EQ(keys.pressAmount(0), 0.0);

    reduce = true;
    row.pressed = {true, true};
    // With motion reduced the same kind of change lands at its end at once, for both keys
    // together, and no animation starts.
    keys.setRow(row);
    EXPECT_FALSE(keys.isAnimating());
    EXPECT_EQ(keys.pressAmount(0), 1.0);
    EXPECT_EQ(keys.pressAmount(1), 1.0);
}

TEST(OnboardingView, ADarkKeyGlowsFromTheMiddleOfItsBottomEdge)
{
    kit::KitEnvironment env;
    env.setAppearance(kit::Appearance::dark);
    onboarding_parts::KeyRowView keys(env, nullptr);
    keys.resize(600, 120);
    keys.setRow(onboarding::KeyRow{{QStringLiteral("Space")}, std::nullopt, {false}, false});
    const QImage image = keys.grab().toImage();
    // The 92-point space bar is centred: 276 wide from x 162, 92 high from y 14. Both points sit
    // one tenth of a key above its bottom edge, clear of the legend and the rounded corners, so
    // the face and the sheen are alike there and only the glow tells them apart.
    const qreal scale = image.devicePixelRatio();
    // Turns logical points into device pixels, so the coordinates below hold at any scale. Red
    // alone will do here as a measure of lightness.
    const auto level = [&](qreal x, qreal y) { return qRed(image.pixel(QPoint(int(x * scale), int(y * scale)))); };
    // Comes to 97, which is 9 above the key's lower edge at 106. The two points compared there are
    // x 300, the key's middle, and x 185, which is 23 in from its left edge.
    const qreal y = 14 + 92 - 9;
    EXPECT_GE(level(300, y) - level(162 + 23, y), 4) << "no light rises from the middle of the bottom edge";
}

// Under a key at rest its shadow fades out softly downward, as a blurred shadow does, and
// reaches further than the key's own 1-point offset; there are no hard-edged bands.
TEST(OnboardingView, AKeysShadowFadesSoftlyBelowIt)
{
    kit::KitEnvironment env;
    env.setAppearance(kit::Appearance::light);
    onboarding_parts::KeyRowView keys(env, nullptr);
    keys.resize(600, 160);
    keys.setRow(onboarding::KeyRow{{QStringLiteral("Space")}, std::nullopt, {false}, false});
    const QImage image = keys.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal scale = image.devicePixelRatio();
    // The 92-point key is centred: 92 high from y 34, so its base ends at 126.5. Below it the
    // shadow lightens toward what is behind the row.
    const int x = int(300 * scale);
    // The lowest pixel of the same column, far enough down to be taken as free of shadow.
    const int behind = qGray(image.pixel(x, image.height() - 1));
    std::vector<int> greys;
    // Reads one column downward from just under the key. At a scale of 1 that is 17 pixels, from y
    // 127 to 143; at 2 it is 34.
    for (int y = int(127 * scale); y < int(144 * scale); ++y)
        greys.push_back(qGray(image.pixel(x, y)));
    int levels = 0;
    for (std::size_t i = 1; i < greys.size(); ++i) {
        // Going down, a grey may stay the same or get lighter but never darker, which rules out
        // bands and a second edge.
        EXPECT_GE(greys[i], greys[i - 1]) << "the shadow darkens further down at " << i;
        // Adds 1 for each step between neighbours that differ. The greys 200, 200, 205, 210 would
        // count as 2; a shadow made of a few flat bands stays below the 5 asked for.
        levels += greys[i] != greys[i - 1];
    }
    EXPECT_GE(levels, 5) << "a few hard bands instead of a soft fade: " << ::testing::PrintToString(greys);
    // At a scale of 1 this is the pixel at y 135. It still has to be darker than the background,
    // so the shadow reaches well past the key's offset.
    EXPECT_LT(greys[std::size_t(8 * scale)], behind) << "nothing 8 points below the key";
}

// A side prefix reads as a small letter before the cap, as on the key cap chips: smaller than
// the cap's letters and close to them, not a letter of the same size a space away.
TEST(OnboardingView, AKeysSidePrefixIsSmallAndCloseToItsCap)
{
    kit::KitEnvironment env;
    env.setAppearance(kit::Appearance::light);
    onboarding_parts::KeyRowView keys(env, nullptr);
    keys.resize(600, 120);
    keys.setRow(onboarding::KeyRow{{QStringLiteral("Ctrl")}, QStringLiteral("R"), {false}, false});
    const QImage image = keys.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The legend's ink: dark pixels inside the key's face (light look, grey 0.26 on white).
    struct Run {
        // The starting values are beyond any real row, so the first ink found replaces both. A
        // bottom still at -1 marks a column without ink.
        int left = 0, right = 0, top = 1 << 20, bottom = -1;
    };
    std::vector<Run> runs;
    bool inRun = false;
    // Walks the picture column by column and gathers neighbouring columns with ink into runs, so
    // letters with a clear column between them become runs of their own. The leftmost run is the
    // prefix and the next one the cap's first letter.
    for (int x = 0; x < image.width(); ++x) {
        int top = 1 << 20, bottom = -1;
        // A grey of 0.26 is about 66 of 255, so the legend falls well under the limit of 140 while
        // the white face stays above it. The alpha limit leaves out the faint pixels around the
        // key.
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 140 && qAlpha(image.pixel(x, y)) > 200) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        if (bottom >= 0) {
            if (!inRun)
                runs.push_back(Run{x, x});
            inRun = true;
            // Each column widens the current run and may raise its top or lower its bottom, so at
            // the end the run frames the whole letter.
            Run& run = runs.back();
            run.right = x;
            run.top = std::min(run.top, top);
            run.bottom = std::max(run.bottom, bottom);
        } else {
            inRun = false;
        }
    }
    // The prefix and at least one letter of the cap are needed for the comparisons below; with
    // fewer runs the second index would be out of range.
    ASSERT_GE(runs.size(), 2u);
    const qreal scale = image.devicePixelRatio();
    // One less than the true number of rows, and so is the cap's below, which makes no difference
    // to comparing them.
    const int prefixHeight = runs[0].bottom - runs[0].top;
    const int capHeight = runs[1].bottom - runs[1].top;
    // The prefix has to be shorter by at least 2 points: with a cap letter 20 pixels high at a
    // scale of 1, it may measure at most 18.
    EXPECT_LE(prefixHeight, capHeight - 2 * scale) << "the prefix is as tall as the cap's letters";
    // 2 points and the letters' own side room; a space between them leaves a wider gap.
    EXPECT_LE(runs[1].left - runs[0].right, 6 * scale) << "the prefix stands a space away from the cap";
}

// On a small screen (640 × 400 logical, 1280 × 800 at twice the scale) the window is the screen
// less its margins, and every page is taller than what is left above the footer: each scrolls
// then, so every part of it (the welcome page's carousel, each button and field, the opened
// import items, the launch-at-login switch) can be brought fully into view above the footer and
// none lies under it.
TEST(OnboardingView, OnASmallScreenEveryPartOfEveryPageCanBeBroughtIntoViewAboveTheFooter)
{
    QTemporaryDir dir;
    QFile exportFile(dir.filePath("settings.rayconfig"));
    ASSERT_TRUE(exportFile.open(QIODevice::WriteOnly));
    exportFile.write("RAYCFG3\n");
    exportFile.close();
    // Under sway the last page says more under its switch, and is at its tallest.
    testing::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "sway");
    testing::ScopedEnvironment socket("SWAYSOCK", nullptr);
    Fixture f;
    // Lets the layout code choose the size, then pins it: 640 by 400 comes out 72 smaller each
    // way, as 568 by 328. If the margins change, the numbers here have to follow.
    const QSize size = onboarding::contentSize(InterfaceSize::standard, QSizeF(640, 400)).toSize();
    ASSERT_EQ(size, QSize(568, 328));
    f.view->resize(size);
    f.view->settle();
    auto* footer = f.view->findChild<QWidget*>(QStringLiteral("onboardingFooter"));
    ASSERT_TRUE(footer);
    // The view's full width from its top down to the footer's upper edge, which is where a page
    // can be seen.
    const QRect pageArea(0, 0, size.width(), footer->y());
    ASSERT_GT(pageArea.height(), 200);
    // The parts of the page shown: every widget shown that holds no shown widget of its own,
    // and every control.
    const auto partsShown = [&] {
        // Collects the widgets to be checked. Containers are left out because a tall one can never
        // fit the area as a whole, while the leaves inside it can; buttons are taken even when
        // they hold shown children, as a user must reach them whole.
        std::vector<QWidget*> parts;
        for (QWidget* w : f.view->findChildren<QWidget*>()) {
            // Passes over what belongs to other pages, to the footer, or to windows of its own
            // such as tool tips.
            if (!w->isVisibleTo(f.view.get()) || w == footer || footer->isAncestorOf(w) || w->isWindow())
                continue;
            // A scroll bar, its parts and what sits beside it in its column are no page's parts.
            if (qobject_cast<QScrollBar*>(w) || (w->parentWidget() && (qobject_cast<QScrollBar*>(w->parentWidget()) ||
                                                                       w->parentWidget()->findChild<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly))))
                continue;
            const auto children = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            const bool leaf = std::ranges::none_of(children, [&](QWidget* c) { return c->isVisibleTo(f.view.get()); });
            if (leaf || qobject_cast<QAbstractButton*>(w))
                parts.push_back(w);
        }
        return parts;
    };
    // Checks one page as it stands now: each part is scrolled to in turn and then measured. The
    // name goes into the messages and the picture's file name.
    const auto check = [&](const char* page) {
        // The layouts a change asks for run from the event queue.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        const auto parts = partsShown();
        ASSERT_FALSE(parts.empty()) << page;
        // Makes the page's name fit for a file: “import, no file” is saved as
        // small-import-no-file.
        f.save(QStringLiteral("small-") + QString::fromLatin1(page).replace(QLatin1String(", "), QLatin1String("-")).replace(u' ', u'-'));
        for (QWidget* w : parts) {
            // The window's close button sits over the page, top left, where nothing scrolls.
            if (dynamic_cast<onboarding_parts::CloseDot*>(w))
                continue;
            // Begins as the whole area above the footer and is narrowed by each scroll area the
            // part sits in, since a part outside its viewport is clipped even if it lies above the
            // footer.
            QRect area = pageArea;
            for (QWidget* up = w->parentWidget(); up && up != f.view.get(); up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                    // Up and down only: sideways there is no scroll bar to reach it by.
                    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << page << ": the page is wider than the window";
                    // Scrolls just as far as needed, with no margin, so a part that fits ends up
                    // within the viewport. A part larger than the viewport cannot, and fails
                    // below.
                    scroll->ensureWidgetVisible(w, 0, 0);
                    area &= QRect(scroll->viewport()->mapTo(f.view.get(), QPoint()), scroll->viewport()->size());
                }
            // Measured after the scrolling, because scrolling is what moves the part within the
            // view.
            const QRect at(w->mapTo(f.view.get(), QPoint()), w->size());
            EXPECT_TRUE(area.contains(at)) << page << ": " << w->metaObject()->className() << " " << w->objectName().toStdString()
                                           << " at " << at.x() << "," << at.y() << " " << at.width() << "×" << at.height()
                                           << " outside " << area.x() << "," << area.y() << " " << area.width() << "×"
                                           << area.height();
        }
    };
    check("welcome");
    f.model.setStep(Step::accessibility);
    f.view->settle();
    check("accessibility");
    f.model.setStep(Step::importData);
    f.view->settle();
    check("import, no file");
    f.model.choose(QUrl::fromLocalFile(exportFile.fileName()));
    f.view->settle();
    auto* disclosure = f.view->findChild<QAbstractButton*>(QStringLiteral("importItemsDisclosure"));
    ASSERT_TRUE(disclosure);
    disclosure->click();
    // The opening also scrolls the page; settling ends that before the parts are measured.
    f.view->settle();
    check("import, items open");
    f.model.setStep(Step::ready);
    f.view->settle();
    check("ready");
    // The suggested shortcut taken by another program: the card warns and offers another.
    f.registrar.setTakenByOthers(of(49, kCarbonCommand), true);
    // The page is already up when the chord becomes taken, so the model has to be told to look
    // again before the card can warn.
    f.model.shortcut().refreshAvailability();
    f.view->settle();
    check("ready, shortcut taken");
}

// Where the desktop draws translucent windows the window is its rounded card: the desktop shows
// at all four corners of every page, the top ones too, where the page's scrolling area lies.
TEST(OnboardingView, ATranslucentWindowLeavesItsFourCornersToTheDesktopOnEveryPage)
{
    // The second argument asks for the translucent window; nothing else differs from the usual
    // light fixture.
    Fixture f(kit::Appearance::light, true);
    for (const Step step : {Step::welcome, Step::accessibility, Step::importData, Step::ready}) {
        SCOPED_TRACE(int(step));
        f.model.setStep(step);
        f.view->settle();
        QImage image(f.view->size(), QImage::Format_ARGB32_Premultiplied);
        // Starts fully clear, so a pixel that stays at alpha 0 is one the view did not paint.
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground: otherwise render() would first fill the
        // rectangle with the window's background and the corners could not stay clear.
        f.view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const int right = image.width() - 1, bottom = image.height() - 1;
        // The last column and row are width - 1 and height - 1. The point checked after the loop
        // guards the other side: a view that painted nothing would leave clear corners too.
        for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << "filled at " << corner.x() << "," << corner.y();
        // Inside the card it is drawn.
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, 30)), 255);
    }
}

// Takes each look through the pages and their main states and saves a picture of each. It mostly
// looks for crashes on the way; the one expectation is about the intro at the end.
TEST(OnboardingView, Renders)
{
    QTemporaryDir dir;
    QFile exportFile(dir.filePath("settings.rayconfig"));
    ASSERT_TRUE(exportFile.open(QIODevice::WriteOnly));
    exportFile.write("RAYCFG3\n");
    exportFile.close();
    // A file that is no export, to bring up the page's answer to a wrong choice. The real export
    // is chosen right after it and replaces it.
    QFile other(dir.filePath("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("hello");
    other.close();
    for (kit::Appearance appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        Fixture f(appearance);
        f.save(QStringLiteral("welcome") + suffix);
        f.model.setStep(Step::accessibility);
        f.view->settle();
        f.save(QStringLiteral("accessibility") + suffix);
        f.model.setStep(Step::importData);
        f.view->settle();
        f.save(QStringLiteral("import-empty") + suffix);
        f.model.choose(QUrl::fromLocalFile(other.fileName()));
        f.save(QStringLiteral("import-not-export") + suffix);
        f.model.choose(QUrl::fromLocalFile(exportFile.fileName()));
        f.save(QStringLiteral("import-export") + suffix);
        f.model.setPassphrase(QStringLiteral("wrong"));
        f.model.runImport();
        // Stands for the importer's failure. Emptying answer first means that the second run below
        // has to have stored a new callback, as calling an empty one would throw.
        std::exchange(f.importer.answer, {})(std::unexpected(QStringLiteral("Incorrect passphrase, or the file is corrupted.")));
        f.view->settle();
        f.save(QStringLiteral("import-failed") + suffix);
        // Runs again without choosing the file or typing the passphrase anew, since both are kept
        // after a failure.
        f.model.runImport();
        std::exchange(f.importer.answer, {})(QStringLiteral("Imported 2 snippets and 1 quicklink."));
        f.view->settle();
        f.save(QStringLiteral("import-done") + suffix);
        f.model.setStep(Step::ready);
        f.view->settle();
        f.save(QStringLiteral("shortcut-suggestion") + suffix);
        f.registrar.setTakenByOthers(of(49, kCarbonCommand), true);
        // The ready page has been shown and saved with the chord free, so the change of
        // availability has to be asked for.
        f.model.shortcut().refreshAvailability();
        f.view->settle();
        f.save(QStringLiteral("shortcut-taken") + suffix);
        // Moves the launcher from the taken chord to another one. Recording and pressing that same
        // chord then confirms it, which is the state saved next.
        f.manager.setBinding(HotKeyBinding::combo(KeyShortcut{40, kCarbonCommand | kCarbonOption}), kLauncher);
        f.model.shortcut().startRecording();
        f.manager.capture().keyDown(40, kCommand | kOption);
        f.view->settle();
        f.save(QStringLiteral("shortcut-confirmed") + suffix);
    }
    // Three moments of the intro.
    QScreen* screen = QGuiApplication::primaryScreen();
    // The point handed to the panel is in the 1440 by 900 space it is resized to below, halfway
    // across and in the upper part.
    OnboardingIntroPanel panel(screen, QPointF(720, 300));
    panel.resize(1440, 900);
    for (double t : {0.5, 1.8, 3.16}) {
        // Holds the intro at a given moment, so the picture does not depend on how fast the test
        // runs.
        panel.setFixedElapsed(t);
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        // White beforehand, because the panel is drawn over what is there: any dimming then shows
        // as a pixel that is no longer white.
        image.fill(Qt::white);
        panel.render(&image);
        // The moment goes into the name in hundredths of a second: 0.5 is saved as intro-50.png.
        image.save(renderFolder() + QStringLiteral("/intro-%1.png").arg(int(t * 100)));
        // Looks at the middle of the panel, below the point it was given, so it is the dimming and
        // not the mark that is meant to be seen there.
        EXPECT_NE(image.pixel(720, 450), QColor(Qt::white).rgb()) << "the screen is dimmed at " << t;
    }
}

} // namespace
} // namespace kv
