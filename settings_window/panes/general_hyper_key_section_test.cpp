// The Hyper Key section of the General pane offscreen: choosing a key resets the quick press,
// the quick press shows only for Caps Lock, Include Shift is inert without a key; screenshots
// light and dark in the build folder ("screenshots/settings-window").
#include "settings/link/ui/application_appearance.h"
#include "settings_window/settings_window_fixture.h"

#include "keyboard/hyper_key_diagnostics.h"
#include "palette/kit/design_tokens.h"
#include "settings_window/panes/hyper_key_status.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace kv {
namespace {

using T = SettingsTab;
using testing::SettingsWindowRig;

// Adds to the shared rig the steps these tests repeat. The lookups go through the form, so the
// window has to be opened first. Settings and environment hooks are filled in before that wherever
// the pane should be built with them.
struct HyperRig : SettingsWindowRig {
    SettingsForm* openGeneral()
    {
        open();
        nav().navigate(T::general);
        settle();
        return form();
    }
    // Searches the whole form by object name and by class, so asking for a QWidget accepts a
    // widget of whatever class bears the name. The result is null when no widget matches, which is
    // why callers check before using it.
    template <typename W>
    W* find(const char* name)
    {
        return form()->findChild<W*>(QString::fromLatin1(name));
    }
    void choose(QComboBox* picker, int index)
    {
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the next line emits it by hand. Choosing the index already shown changes nothing here
        // but still sends activated, and that is how the same key can be picked twice.
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
        settle();
    }
};

TEST(GeneralHyperKeySection, ChoosingAKeyResetsTheQuickPressWhichOnlyCapsLockHas)
{
    HyperRig rig;
    // Starts from a value other than none, so that finding none after a key is chosen proves a
    // reset and not merely an untouched default.
    rig.settings.hyperKeyQuickPress.set(HyperKeyQuickPress::escape);
    rig.openGeneral();
    auto* key = rig.find<QComboBox>("hyperKey");
    auto* quickPress = rig.find<QComboBox>("hyperKeyQuickPress");
    auto* shiftSwitch = rig.find<QWidget>("hyperKeyIncludesShift");
    ASSERT_TRUE(key && quickPress && shiftSwitch);
    // Dimming is checked on the whole row, so climb from the switch to the SettingsRow that holds
    // it. The loop ends with null if there is none.
    QWidget* shift = shiftSwitch;
    while (shift && !qobject_cast<SettingsRow*>(shift))
        shift = shift->parentWidget();
    ASSERT_NE(shift, nullptr);
    EXPECT_EQ(key->currentIndex(), 0); // none
    // isVisibleTo asks whether the widget would show if the form did, so the answer does not hang
    // on the window itself being on screen.
    EXPECT_FALSE(quickPress->isVisibleTo(rig.form()));
    EXPECT_TRUE(testing::dimmed(shift));

    // Going from index 0 to 1 changes the key, so the stored quick press goes from escape to none
    // even though its picker only now appears.
    rig.choose(key, 1); // Caps Lock
    EXPECT_EQ(rig.settings.hyperKey.value(), HyperKeyPhysicalKey::capsLock);
    EXPECT_EQ(rig.settings.hyperKeyQuickPress.value(), HyperKeyQuickPress::none);
    EXPECT_TRUE(quickPress->isVisibleTo(rig.form()));
    EXPECT_FALSE(testing::dimmed(shift));
    // Index 2 of the quick press picker is escape. It is set again so that both the repeated key
    // and the change of key below have something to keep or to lose.
    rig.choose(quickPress, 2);
    EXPECT_EQ(rig.settings.hyperKeyQuickPress.value(), HyperKeyQuickPress::escape);
    // The same key again keeps the quick press.
    rig.choose(key, 1);
    EXPECT_EQ(rig.settings.hyperKeyQuickPress.value(), HyperKeyQuickPress::escape);

    // The row labelled Right Ctrl is stored as rightCommand. As the key differs from Caps Lock,
    // the quick press falls from escape to none and its picker hides.
    rig.choose(key, 9); // Right Ctrl
    EXPECT_EQ(rig.settings.hyperKey.value(), HyperKeyPhysicalKey::rightCommand);
    EXPECT_EQ(rig.settings.hyperKeyQuickPress.value(), HyperKeyQuickPress::none);
    EXPECT_FALSE(quickPress->isVisibleTo(rig.form()));
}

// The status the main application reports, what it means, and the diagnostics it sends when
// they are opened; each change of status asks for a fresh one.
TEST(GeneralHyperKeySection, StatusRowAndDiagnosticsFollowTheReportedStatus)
{
    HyperRig rig;
    MainAppStatus status;
    // Holds the callback the pane hands over when it starts observing. Calling it later plays the
    // part of a status report arriving.
    std::function<void()> changed;
    // Captures by reference, so an edit to status is what the pane gets the next time it asks.
    // Edits come first below, then changed().
    rig.environment.status = [&] { return status; };
    rig.environment.observeStatus = [&](std::function<void()> callback) {
        changed = std::move(callback);
        // There is no real observer list to leave, so the subscription is given a function that
        // does nothing.
        return Subscription([] {});
    };
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    rig.openGeneral();
    auto* row = rig.find<SettingsRow>("hyperKeyStatus");
    auto* word = rig.find<QLabel>("hyperKeyStatusWord");
    auto* toggle = rig.find<QPushButton>("hyperKeyDiagnosticsToggle");
    auto* diagnostics = rig.find<QWidget>("hyperKeyDiagnostics");
    ASSERT_TRUE(row && word && toggle && diagnostics);
    // A key is set but no status has been reported, which reads as Off. Opening the pane has by
    // then sent one request to inspect the key.
    EXPECT_EQ(word->text(), QStringLiteral("Off"));
    // Counts this one kind of action, so other actions sent while the window opens do not disturb
    // the number.
    EXPECT_EQ(std::count(rig.sent.begin(), rig.sent.end(), SettingsActionKind::inspectHyperKey), 1);

    status.hyperKey.status = wire::caseObject(QStringLiteral("remapUnavailable"));
    changed();
    // Read straight after changed() without settling, so the row has to update within the callback
    // itself.
    EXPECT_EQ(word->text(), QStringLiteral("Unavailable"));
    EXPECT_FALSE(row->subtitleLabel()->text().isEmpty());
    EXPECT_EQ(std::count(rig.sent.begin(), rig.sent.end(), SettingsActionKind::inspectHyperKey), 2);

    // A status that carries data is an object whose single key is the case name and whose value
    // holds the fields. The appName given here turns up in the sentence checked below.
    status.hyperKey.status = QJsonObject{{"blocked", QJsonObject{{"appName", "Kestrova"}}}};
    changed();
    EXPECT_EQ(word->text(), QStringLiteral("Blocked"));
    EXPECT_EQ(row->subtitleLabel()->text(), QStringLiteral("Kestrova runs its own Hyper Key. Quit it to use this one."));

    status.hyperKey.status = wire::caseObject(QStringLiteral("active"));
    HyperKeyDiagnostics snapshot;
    snapshot.isActive = true;
    snapshot.activeKeyTitle = QStringLiteral("Caps Lock (⇪)");
    snapshot.conflictingApps = {{QStringLiteral("keyd"), QStringLiteral("warning")}};
    snapshot.capsLockMappingConflicts = {QStringLiteral("All keyboards (caps:escape)")};
    // The snapshot travels as JSON, the form in which the status carries it, so the pane's reading
    // of that form is tested too.
    status.hyperKey.diagnostics = snapshot.toJson();
    changed();
    EXPECT_EQ(word->text(), QStringLiteral("Active"));
    EXPECT_FALSE(diagnostics->isVisibleTo(rig.form())); // not opened yet
    toggle->click();
    rig.settle();
    EXPECT_TRUE(diagnostics->isVisibleTo(rig.form()));
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Diagnostics"));
    QStringList titles;
    for (auto* r : diagnostics->findChildren<SettingsRow*>(QStringLiteral("hyperKeyDiagnosticRow")))
        titles << r->accessibleName();
    // The list is compared in order. Remapped Keyboards is there although the snapshot names none,
    // so an empty list does not drop its row.
    EXPECT_EQ(titles, (QStringList{"Active", "Active Key", "Remapped Keyboards", "Conflicting Apps", "Caps Lock Mapping Conflicts"}));
    for (auto* r : diagnostics->findChildren<SettingsRow*>(QStringLiteral("hyperKeyDiagnosticRow")))
        if (r->accessibleName() == u"Conflicting Apps") {
            EXPECT_EQ(r->subtitleLabel()->text(), QStringLiteral("Apps running now that also remap keys."));
        }
    QStringList values;
    for (auto* v : diagnostics->findChildren<QLabel*>(QStringLiteral("diagnosticValue")))
        values << v->text();
    EXPECT_TRUE(values.contains(QStringLiteral("keyd")));
    // Scrolls the form to the diagnostics, since the picture is taken of the whole window and
    // shows only what is in view.
    rig.form()->ensureWidgetVisible(diagnostics);
    rig.settle();
    rig.form()->window()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/hyper-key-diagnostics.png"));

    // Forgets the inspection requests gathered so far, so the exact comparison below proves that
    // one press sends one restart and nothing else. Were the button not found, the list would stay
    // empty and the comparison would fail.
    rig.sent.clear();
    for (QPushButton* button : diagnostics->findChildren<QPushButton*>())
        if (button->text() == u"Restart Hyper Key")
            button->click();
    EXPECT_EQ(rig.sent, std::vector<SettingsActionKind>{SettingsActionKind::restartHyperKey});
    toggle->click();
    EXPECT_FALSE(diagnostics->isVisibleTo(rig.form()));
}

TEST(GeneralHyperKeySection, KeyboardSettingsOpenFromTheCapsLockConflictsWhereTheDesktopHasThem)
{
    // XDG_CURRENT_DESKTOP may list several names separated by colons, so "ubuntu:GNOME" has to be
    // recognised by its second entry. XFCE and an empty value yield no command.
    const std::vector<std::pair<QString, std::optional<QStringList>>> desktops{
        {QStringLiteral("ubuntu:GNOME"), QStringList{"gnome-control-center", "keyboard"}},
        {QStringLiteral("GNOME-Flashback:GNOME"), QStringList{"gnome-control-center", "keyboard"}},
        {QStringLiteral("KDE"), QStringList{"systemsettings", "kcm_keyboard"}},
        {QStringLiteral("XFCE"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
    };
    for (const auto& [desktop, command] : desktops)
        EXPECT_EQ(keyboardSettingsCommand(desktop), command) << desktop.toStdString();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString opened = folder.filePath(QStringLiteral("opened"));
    // With sh -c, the first argument after the script becomes $0, so the path reaches the script
    // as an argument and needs no quoting inside it. The file written is the proof that the
    // command ran.
    std::optional<QStringList> command = QStringList{"/bin/sh", "-c", "echo keyboard > \"$0\"", opened};
    HyperRig rig;
    MainAppStatus status;
    rig.environment.status = [&] { return status; };
    // Captured by reference, so assigning to command later changes what the pane is told the next
    // time it asks.
    rig.environment.keyboardSettingsCommand = [&] { return command; };
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    status.hyperKey.status = wire::caseObject(QStringLiteral("active"));
    HyperKeyDiagnostics snapshot;
    snapshot.isActive = true;
    snapshot.capsLockMappingConflicts = {QStringLiteral("All keyboards (caps:escape)")};
    status.hyperKey.diagnostics = snapshot.toJson();
    rig.openGeneral();
    rig.find<QPushButton>("hyperKeyDiagnosticsToggle")->click();
    rig.settle();
    // Looks the row up afresh at each use, because the diagnostics are closed and reopened below
    // and a pointer kept from before need not be the row now shown.
    auto conflictsRow = [&]() -> SettingsRow* {
        for (auto* r : rig.form()->findChildren<SettingsRow*>(QStringLiteral("hyperKeyDiagnosticRow")))
            if (r->accessibleName() == u"Caps Lock Mapping Conflicts")
                return r;
        return nullptr;
    };
    ASSERT_NE(conflictsRow(), nullptr);
    auto* open = conflictsRow()->findChild<QPushButton*>(QStringLiteral("hyperKeyOpenKeyboardSettings"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Open Keyboard Settings\u2026"));
    conflictsRow()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) +
                                QStringLiteral("/hyper-key-keyboard-settings.png"));
    open->click();
    // The shell creates the file before echo writes to it, so existence alone could be seen too
    // early. Waiting for a size above zero means the command has really written.
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(opened) && QFileInfo(opened).size() > 0; }, std::chrono::seconds(30)))
        << "the desktop's keyboard settings were not started";

    // A program that cannot start, or that starts and fails at once (a settings page it lacks),
    // says so under the button.
    const struct {
        // The first program is a path in the temporary folder where nothing was created, so it
        // cannot start. The second starts and exits with 4, and that number has to appear in the
        // sentence.
        QStringList command;
        const char* told;
    } failing[] = {
        {{folder.filePath(QStringLiteral("missing-settings"))}, "is not installed or did not start"},
        {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 4")}, "/bin/sh ended with status 4"},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.told);
        command = c.command;
        // Two clicks close the diagnostics and open them again, so they are shown with the new
        // command and are open at the end as they were at the start.
        rig.find<QPushButton>("hyperKeyDiagnosticsToggle")->click();
        rig.find<QPushButton>("hyperKeyDiagnosticsToggle")->click();
        rig.settle();
        conflictsRow()->findChild<QPushButton*>(QStringLiteral("hyperKeyOpenKeyboardSettings"))->click();
        // Declared outside the wait, so the label found last can still be examined after it, even
        // when the time runs out.
        QLabel* failure = nullptr;
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                // Events have to be handled in each round, or the outcome of the started process
                // would never reach the label.
                rig.settle();
                failure = conflictsRow()->findChild<QLabel*>(QStringLiteral("hyperKeyKeyboardSettingsFailure"));
                // The sentence of the case before goes with the press.
                return failure != nullptr && failure->text().contains(QString::fromLatin1(c.told));
            },
            std::chrono::seconds(30)));
        ASSERT_NE(failure, nullptr);
        EXPECT_TRUE(failure->text().startsWith(QStringLiteral("Keyboard Settings did not open"))) << failure->text().toStdString();
        EXPECT_TRUE(failure->text().contains(QString::fromLatin1(c.told))) << failure->text().toStdString();
    }

    // A desktop without such a page gets no button, and the sentence says where to go instead.
    command = std::nullopt;
    rig.find<QPushButton>("hyperKeyDiagnosticsToggle")->click();
    rig.find<QPushButton>("hyperKeyDiagnosticsToggle")->click();
    rig.settle();
    // findChild also finds hidden widgets, so null means that the button is absent and not just
    // out of sight.
    EXPECT_EQ(conflictsRow()->findChild<QPushButton*>(QStringLiteral("hyperKeyOpenKeyboardSettings")), nullptr);
    EXPECT_TRUE(conflictsRow()->subtitleLabel()->text().contains(QStringLiteral("no keyboard settings page")));
}

// Another program's remap of Caps Lock wins over the status it comes with; its keyboards are
// joined by "and", the apps it probably is by "or".
TEST(GeneralHyperKeySection, ATakeoverNamesItsKeyboardsAndTheAppsItProbablyIs)
{
    struct Case {
        QStringList keyboards;
        QStringList apps;
        QString problem;
    };
    // The cases cover each way of joining: one name stands alone, two take a bare "and" or "or",
    // three take commas with "or" before the last. Without apps the "Probably" sentence is left
    // out.
    const std::vector<Case> cases{
        {{"Keychron K2"}, {}, "Another app now remaps Caps Lock on Keychron K2."},
        {{"Keychron K2", "ThinkPad"}, {"keyd"}, "Another app now remaps Caps Lock on Keychron K2 and ThinkPad. Probably keyd."},
        {{"Keychron K2"}, {"keyd", "kmonad"}, "Another app now remaps Caps Lock on Keychron K2. Probably keyd or kmonad."},
        {{"Keychron K2"}, {"keyd", "kmonad", "xremap"}, "Another app now remaps Caps Lock on Keychron K2. Probably keyd, kmonad, or xremap."},
    };
    for (const Case& c : cases) {
        // Each case gets its own window, because no status observer is set and the takeover has to
        // be in place when the pane opens.
        HyperRig rig;
        MainAppStatus status;
        // The status says active while a takeover is also present, so reading "Taken Over" below
        // shows which of the two wins.
        status.hyperKey.status = wire::caseObject(QStringLiteral("active"));
        status.hyperKey.takeover = QJsonObject{{"keyboards", QJsonArray::fromStringList(c.keyboards)},
                                               {"likelyApps", QJsonArray::fromStringList(c.apps)}};
        rig.environment.status = [&] { return status; };
        rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
        rig.openGeneral();
        auto* row = rig.find<SettingsRow>("hyperKeyStatus");
        auto* word = rig.find<QLabel>("hyperKeyStatusWord");
        ASSERT_TRUE(row && word);
        EXPECT_EQ(word->text(), QStringLiteral("Taken Over"));
        EXPECT_EQ(row->subtitleLabel()->text().toStdString(), c.problem.toStdString());
    }
}

// Walks the accessibility tree depth first, adding each node's role and name before those of its
// children. It appends to the list, so several trees can be gathered into one; a null node ends
// its branch.
void collectRoles(QAccessibleInterface* node, std::vector<std::pair<QAccessible::Role, QString>>& out)
{
    if (!node)
        return;
    out.emplace_back(node->role(), node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        collectRoles(node->child(i), out);
}

// Whether `label` shows a pixel near `color` inside `area` (label coordinates).
bool paints(QWidget* label, QRectF area, QColor color)
{
    const QImage image = label->grab().toImage();
    // The grabbed image is in device pixels while the area is in label coordinates. At a ratio of
    // 2, an area 8 wide covers image columns 0 to 15.
    const double ratio = image.devicePixelRatio();
    for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio); ++y)
        for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by up to 39, which lets softened edge pixels count. One such
            // pixel is enough.
            if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 && std::abs(c.blue() - color.blue()) < 40)
                return true;
        }
    return false;
}

// The status dot and each value's dot are drawn beside their words, green before "Active" and
// after "Yes", and assistive technology meets the words alone: no unnamed picture in the row.
TEST(GeneralHyperKeySection, StatusAndValueDotsAreDrawnBesideTheirWordsAndNotReadAsPictures)
{
    HyperRig rig;
    MainAppStatus status;
    status.hyperKey.status = wire::caseObject(QStringLiteral("active"));
    HyperKeyDiagnostics snapshot;
    snapshot.isActive = true;
    snapshot.activeKeyTitle = QStringLiteral("Caps Lock (⇪)");
    status.hyperKey.diagnostics = snapshot.toJson();
    rig.environment.status = [&] { return status; };
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    rig.openGeneral();
    rig.find<QPushButton>("hyperKeyDiagnosticsToggle")->click();
    rig.settle();
    auto* row = rig.find<SettingsRow>("hyperKeyStatus");
    auto* diagnostics = rig.find<QWidget>("hyperKeyDiagnostics");
    auto* word = rig.find<QLabel>("hyperKeyStatusWord");
    ASSERT_TRUE(row && diagnostics && word && diagnostics->isVisibleTo(rig.form()));

    std::vector<std::pair<QAccessible::Role, QString>> roles;
    // Both trees go into one list, so the check for pictures covers the status row as well as the
    // open diagnostics.
    collectRoles(QAccessible::queryAccessibleInterface(row), roles);
    collectRoles(QAccessible::queryAccessibleInterface(diagnostics), roles);
    for (const auto& [role, name] : roles)
        EXPECT_NE(role, QAccessible::Graphic) << name.toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(word)->text(QAccessible::Name), QStringLiteral("Active"));
    EXPECT_NE(std::find(roles.begin(), roles.end(), std::pair{QAccessible::Heading, QStringLiteral("Hyper Key Diagnostics")}), roles.end())
        << "the diagnostics' title is a heading";

    const QColor green = kit::DesignTokens::systemGreen().resolve(kit::Appearance::light);
    const QRect text = word->contentsRect();
    // The text starts at least 14 pixels in, so the 8-pixel strip searched next holds no letters
    // and green found there comes from the dot.
    EXPECT_GE(text.left(), 8 + 6);
    EXPECT_TRUE(paints(word, QRectF(0, 0, 8, word->height()), green));
    QLabel* yes = nullptr;
    for (auto* v : diagnostics->findChildren<QLabel*>(QStringLiteral("diagnosticValue")))
        if (v->text() == u"Yes")
            yes = v;
    ASSERT_NE(yes, nullptr);
    // The mirror image of the status word: in a label 50 wide the text ends at 36 or before, which
    // leaves the last 8 pixels to the dot.
    EXPECT_LE(yes->contentsRect().right(), yes->width() - 8 - 6);
    EXPECT_TRUE(paints(yes, QRectF(yes->width() - 8, 0, 8, yes->height()), green));
    // Left of the dot there is no red either, so a "Yes" does not carry the colour that stands for
    // a bad value.
    EXPECT_FALSE(paints(yes, QRectF(0, 0, yes->contentsRect().right(), yes->height()),
                        kit::DesignTokens::systemRed().resolve(kit::Appearance::light)));
}

// A value's colour is the system colour of the window's look, and follows a switch between light
// and dark while the diagnostics are open.
TEST(GeneralHyperKeySection, ValueColoursFollowTheLook)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette start = QApplication::palette();
    QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
    HyperRig rig;
    MainAppStatus status;
    status.hyperKey.status = wire::caseObject(QStringLiteral("active"));
    HyperKeyDiagnostics snapshot;
    // An inactive key gives a "No", and leaving the active key's title unset gives a "None", so
    // both can be looked up by their text.
    snapshot.isActive = false;
    snapshot.conflictingApps = {{QStringLiteral("xcape"), QStringLiteral("warning")}};
    status.hyperKey.diagnostics = snapshot.toJson();
    rig.environment.status = [&] { return status; };
    rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    rig.openGeneral();
    rig.find<QPushButton>("hyperKeyDiagnosticsToggle")->click();
    rig.settle();
    auto* diagnostics = rig.find<QWidget>("hyperKeyDiagnostics");
    ASSERT_TRUE(diagnostics);
    // Takes the first value label with this text, so for "None" it is the Active Key row, which
    // comes before the other rows that may say the same.
    const auto dotOf = [&](const char* text) {
        for (auto* v : diagnostics->findChildren<QLabel*>(QStringLiteral("diagnosticValue")))
            if (v->text() == QString::fromUtf8(text)) {
                const QImage image = v->grab().toImage();
                const double ratio = image.devicePixelRatio();
                // Samples one pixel, 4 from the right edge and halfway down, inside the dot. In a
                // label 60 wide at a ratio of 2 that is image column 112.
                return image.pixelColor(int((v->width() - 4) * ratio), int(v->height() / 2.0 * ratio));
            }
        // Records the failure but lets the test go on. The invalid colour returned keeps the
        // lambda's return type the same on both paths.
        ADD_FAILURE() << text;
        return QColor();
    };
    // Allows less difference than paints does, because the sample is taken inside the dot and not
    // at a softened edge.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
    };
    using kit::DesignTokens::systemGreen, kit::DesignTokens::systemOrange, kit::DesignTokens::systemRed;
    // The same window stays open through both rounds, so the dark round passes only if the values
    // already shown are coloured anew.
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settle();
        const kit::Appearance look = dark ? kit::Appearance::dark : kit::Appearance::light;
        EXPECT_TRUE(near(dotOf("No"), systemRed().resolve(look))) << dark << dotOf("No").name().toStdString();
        EXPECT_TRUE(near(dotOf("xcape"), systemOrange().resolve(look))) << dark << dotOf("xcape").name().toStdString();
        EXPECT_TRUE(near(dotOf("None"), systemRed().resolve(look))) << dark << "Active Key without one";
    }
    QApplication::setPalette(start);
}

TEST(GeneralHyperKeySection, ScreenshotsLightAndDark)
{
    // Without the build folder's variable the pictures go below the system's temporary folder, so
    // the test can also be run by hand.
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary)) + "/screenshots/settings-window";
    // Creates missing parent folders too; saving a picture does not create them, and the checks on
    // save below would fail.
    QDir().mkpath(folder);
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        HyperRig rig;
        // Set before the window opens, so the pane is built in the look it is pictured in.
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        MainAppStatus status;
        status.hyperKey.status = wire::caseObject(QStringLiteral("active"));
        HyperKeyDiagnostics snapshot;
        snapshot.isActive = true;
        snapshot.activeKeyTitle = QStringLiteral("Caps Lock (⇪)");
        snapshot.remappedKeyboards = {QStringLiteral("AT Translated Set 2 keyboard")};
        snapshot.conflictingApps = {{QStringLiteral("xcape"), QStringLiteral("warning")}};
        status.hyperKey.diagnostics = snapshot.toJson();
        // Captures a copy, so the status must be complete by this line; a later edit to it would
        // not reach the pane.
        rig.environment.status = [status] { return status; };
        rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
        // Caps Lock is the key with a quick press, so the section is pictured with that picker
        // showing and set.
        rig.settings.hyperKeyQuickPress.set(HyperKeyQuickPress::escape);
        rig.openGeneral();
        QWidget* section = testing::sectionOf(rig.find<QComboBox>("hyperKey"));
        ASSERT_NE(section, nullptr);
        EXPECT_TRUE(section->grab().save(folder + (dark ? "/hyper-key-dark.png" : "/hyper-key-light.png")));
        rig.find<QPushButton>("hyperKeyDiagnosticsToggle")->click();
        rig.settle();
        auto* diagnostics = rig.find<QWidget>("hyperKeyDiagnostics");
        ASSERT_TRUE(diagnostics && diagnostics->isVisibleTo(rig.form()));
        rig.form()->content()->adjustSize(); // the rows just built take their height before the picture
        rig.settle();
        EXPECT_TRUE(diagnostics->grab().save(folder + (dark ? "/hyper-key-diagnostics-dark.png" : "/hyper-key-diagnostics-light.png")));
    }
    // Goes back to the palette the test began with, as the last round leaves the dark one in
    // place.
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
