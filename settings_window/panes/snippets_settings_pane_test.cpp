// The Snippets pane over a real library in the settings window: the rows, their subtitles and
// order, the status texts for the library's states, and screenshots of the pane as it is
// normally, while the library loads and when it failed, in light and dark
// ("screenshots/snippets-ui").

#include "settings_window/settings_window_fixture.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/panes/settings_panes.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include "settings/kit/ui/settings_form.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Built in memory with no file behind it: file becomes the last part of the path, name is read as
// UTF-8, and a keyword left out stays nullopt, which is not the same as a blank one.
StoredSnippet snippetAt(const char* file, const char* name, std::optional<QString> keyword = std::nullopt)
{
    return StoredSnippet{QStringLiteral("/home/u/Snippets/") + QLatin1String(file),
                         Snippet{QString::fromUtf8(name), QStringLiteral("text"), std::move(keyword), true, false, false}, {}};
}

// Calls the pane's text functions directly, without a window or a store, so each result depends on
// its arguments and on the installed translator alone.
TEST(SnippetsPaneText, StatusesRowsAndSubtitles)
{
    using Kind = SnippetsStoreState::Kind;
    const SnippetIssue first{QStringLiteral("/s/broken.md"), QStringLiteral("The front matter has no end.")};
    const SnippetIssue other{QStringLiteral("/s/other.md"), QStringLiteral("Unreadable.")};
    // "Retry" says what it retries: the whole library, or the files the user fixes on disk.
    const QString loadHint = QStringLiteral("Tries to load the snippet library again.");
    const QString filesHint = QStringLiteral("Reloads snippet files after you fix them on disk.");
    struct Case {
        const char* name;
        SnippetsStoreState state;
        std::vector<SnippetIssue> issues;
        std::optional<QString> error;
        // Compared as a whole vector, so the order counts too: the problem with the files comes
        // before the failed operation.
        std::vector<SnippetsPaneStatus> expected;
    };
    // With three issues the detail quotes the first and counts the others, 3 - 1 = 2, hence "Plus
    // 2 more."; a single issue gets no such tail. No translator is installed yet, so the number is
    // simply put into the source text, which gives "1 snippet files".
    const std::vector<Case> cases{
        {"ready", {Kind::ready, {}}, {}, std::nullopt, {}},
        {"loading", {Kind::loading, {}}, {}, std::nullopt, {}},
        {"failed", {Kind::failed, QStringLiteral("No such folder.")}, {}, std::nullopt,
         {{QStringLiteral("Couldn’t load the snippet library"), QStringLiteral("No such folder."), true, false, loadHint}}},
        {"one issue", {Kind::ready, {}}, {first}, std::nullopt,
         {{QStringLiteral("1 snippet files couldn’t be loaded"), QStringLiteral("broken.md: The front matter has no end."), true, false, filesHint}}},
        {"three issues and an error", {Kind::ready, {}}, {first, other, other}, QStringLiteral("Disk full."),
         {{QStringLiteral("3 snippet files couldn’t be loaded"), QStringLiteral("broken.md: The front matter has no end. Plus 2 more."), true, false, filesHint},
          {QStringLiteral("The snippet operation failed"), QStringLiteral("Disk full."), false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snippetsPaneStatuses(c.state, c.issues, c.error), c.expected);
    }
    // The counts are sentences of the catalogue, so a language gives each count its own form.
    {
        // Plays the part of a language's catalogue for two source texts and picks the form by n.
        // Any other text gets a null string, on which Qt falls back to the source text. A %n left
        // in the returned form is filled in by Qt afterwards, so it must stay in the string.
        class Plurals final : public QTranslator {
        public:
            QString translate(const char*, const char* source, const char*, int n) const override
            {
                if (QLatin1String(source) == QLatin1String("%n snippet files couldn’t be loaded"))
                    return n == 1 ? QStringLiteral("One file is unreadable") : QStringLiteral("%n files are unreadable");
                if (QLatin1String(source) == QLatin1String("%1 Plus %n more."))
                    return n == 1 ? QStringLiteral("%1 And one other.") : QStringLiteral("%1 And %n others.");
                return {};
            }
            // A QTranslator calls itself empty while no catalogue is loaded, and installTranslator
            // reports failure for an empty one, so a translator that computes its texts has to say
            // otherwise.
            bool isEmpty() const override { return false; }
        } plurals;
        // In place for the next three calls only. Their results are finished strings, so the
        // checks can run after it has been removed.
        QCoreApplication::installTranslator(&plurals);
        const auto one = snippetsPaneStatuses({Kind::ready, {}}, {first}, std::nullopt);
        // The title counts every issue and the tail those after the first: two issues give n = 2
        // for the title and n = 1 for the tail, three give 3 and 2.
        const auto two = snippetsPaneStatuses({Kind::ready, {}}, {first, other}, std::nullopt);
        const auto three = snippetsPaneStatuses({Kind::ready, {}}, {first, other, other}, std::nullopt);
        QCoreApplication::removeTranslator(&plurals);
        ASSERT_TRUE(one.size() == 1 && two.size() == 1 && three.size() == 1);
        EXPECT_EQ(one[0].title, QStringLiteral("One file is unreadable"));
        EXPECT_EQ(three[0].title, QStringLiteral("3 files are unreadable"));
        EXPECT_EQ(two[0].detail, QStringLiteral("broken.md: The front matter has no end. And one other."));
        EXPECT_EQ(three[0].detail, QStringLiteral("broken.md: The front matter has no end. And 2 others."));
    }

    // The input starts with beta, so the result cannot be the order given. The file names are
    // compared because two of the titles differ only in case.
    const auto rows = snippetsPaneRows({snippetAt("b.md", "beta"), snippetAt("a1.md", "Alpha"), snippetAt("a2.md", "alpha")});
    QStringList files;
    for (const auto& row : rows)
        files << QFileInfo(row.filePath).fileName();
    EXPECT_EQ(files, (QStringList{"a1.md", "a2.md", "b.md"}));
    // The keyword is trimmed before it is joined to the file name. One made of blanks counts as
    // none, so no separator is left standing before the name.
    EXPECT_EQ(snippetsPaneSubtitle(snippetAt("signature.md", "Sig", QStringLiteral("  ;sig "))), QStringLiteral(";sig · signature.md"));
    EXPECT_EQ(snippetsPaneSubtitle(snippetAt("signature.md", "Sig", QStringLiteral("   "))), QStringLiteral("signature.md"));
}

// Each TEST_P runs once per appearance over a library of two readable files and a broken one. The
// constructor only prepares files and environment; a test starts the store and opens the window
// itself, so it can add files before the first load.
class SnippetsPane : public ::testing::TestWithParam<kit::Appearance> {
protected:
    SnippetsPane()
    {
        QDir().mkpath(folder());
        write(QStringLiteral("signature.md"), "---\nname: \"Signature\"\nkeyword: \";sig\"\n---\nBest, Ann");
        write(QStringLiteral("address.md"), "---\nname: \"Address\"\n---\n1 Main Street");
        // The front matter is opened and never closed, which yields the one issue that the tests
        // wait for.
        write(QStringLiteral("broken.md"), "---\nname: \"Broken\"\nthis is not front matter");
        rig.settings.snippetsEnabled.set(true);
        // The environment holds the address of the fixture's own store, so whatever a test sets on
        // store by hand reaches the open pane.
        rig.environment.snippets = &store;
        rig.registry.add(SettingsTab::snippets, [](SettingsPaneContext& context) { return makeSnippetsSettingsPane(context); });
    }
    QString folder() const { return rig.home.paths().applicationSupport() + QStringLiteral("/Snippets"); }
    // WriteOnly truncates, so writing a name again replaces the file. The bytes are flushed when
    // file goes out of scope, thus before the caller goes on. The assertion sits in this void
    // helper because it returns on failure, which a constructor's body does not allow; it ends
    // this function only.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives the text of the label that is not hidden, or a null string if there is none.
    // isHidden() looks at the label's own flag, so the answer does not depend on whether the
    // window is on the screen.
    QString emptyText()
    {
        for (QLabel* label : rig.form()->findChildren<QLabel*>(QStringLiteral("snippetsEmpty")))
            if (!label->isHidden())
                return label->text();
        return {};
    }
    // Adds each flag as 0 or 1, so rows that exist but are hidden are not counted.
    int visibleRows()
    {
        int count = 0;
        for (QWidget* row : rig.form()->findChildren<QWidget*>(QStringLiteral("snippetRow")))
            count += !row->isHidden();
        return count;
    }
    // The fixed size keeps the pictures comparable, whatever size the test gave the window before.
    // The suffix keeps the two runs from overwriting each other: snippets-pane-light.png and
    // snippets-pane-dark.png.
    void shoot(SettingsWindow& window, const QString& name)
    {
        window.resize(900, 760);
        const QString suffix = GetParam() == kit::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        EXPECT_TRUE(window.grab().save(testing::screenshotFolder(QStringLiteral("snippets-ui")) + u'/' + name + suffix + QStringLiteral(".png")));
    }

    // The order of these members matters: the store's initializer reads rig.home and takes
    // storeScheduler, so both must be constructed first. Destruction runs in reverse, so the
    // scheduler outlives the store that uses it.
    testing::SettingsWindowRig rig;
    QtScheduler storeScheduler;
    SnippetsStore store{SnippetRepository(rig.home.paths().applicationSupport() + QStringLiteral("/Snippets"), {}), storeScheduler};
};

// Takes one open window through loaded, narrow, loading, failed, empty and switched off. Each step
// starts from what the previous one left, so steps cannot be reordered freely.
TEST_P(SnippetsPane, ListsTheLibraryAndItsProblems)
{
    // The appearance lives in a shared object and outlasts a test, so each test of this fixture
    // sets its own before the window is opened.
    kit::KitEnvironment::shared().setAppearance(GetParam());
    store.start();
    // The load finishes some time after start(), so the test waits until both results are there:
    // signature.md and address.md as snippets, broken.md as the issue.
    ASSERT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 2 && store.issues->size() == 1; }));
    SettingsWindow& window = rig.open(SettingsRequest{QStringLiteral("snippets"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    EXPECT_EQ(visibleRows(), 2);
    auto* folderPath = rig.form()->findChild<QLabel*>(QStringLiteral("snippetsFolderPath"));
    ASSERT_TRUE(folderPath);
    EXPECT_TRUE(folderPath->text().endsWith(QStringLiteral("/Snippets")));
    ASSERT_FALSE(rig.form()->findChildren<QWidget*>(QStringLiteral("snippetsStatus")).isEmpty());
    // The problem's sign is drawn beside its title; the detail names the file under it.
    auto* problem = rig.form()->findChild<SettingsStatusLine*>(QStringLiteral("snippetsStatusTitle"));
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->text(), QStringLiteral("1 snippet files couldn’t be loaded"));
    EXPECT_EQ(problem->symbol(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_FALSE(problem->text().contains(u'⚠'));
    shoot(window, QStringLiteral("snippets-pane"));
    // The default action's hint is shown whole, down to the window's narrowest.
    window.resize(window.minimumSizeHint().width(), 760);
    rig.settle();
    QLabel* hint = nullptr;
    for (QLabel* label : rig.form()->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("↵ does this")))
            hint = label;
    ASSERT_TRUE(hint);
    // boundingRect with word wrap gives the height the whole text needs at the label's present
    // width. A label lower than that would cut off its last lines.
    EXPECT_GE(hint->height(), hint->fontMetrics().boundingRect(hint->contentsRect(), Qt::TextWordWrap, hint->text()).height());
    // ...and inset from its card like the other rows' texts, not against the card's edge.
    QLabel* otherRow = nullptr;
    for (QLabel* label : rig.form()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Show in launcher"))
            otherRow = label;
    ASSERT_TRUE(otherRow);
    // The two labels may have different parents, so their left edges are compared in global
    // coordinates. A deeper inset than the other row's is accepted.
    EXPECT_GE(hint->mapToGlobal(QPoint(0, 0)).x(), otherRow->mapToGlobal(QPoint(0, 0)).x());
    window.resize(900, 760);

    store.stop(); // the states below are set by hand
    store.state.set(SnippetsStoreState{SnippetsStoreState::Kind::loading, {}});
    // With no snippets in the list, the state alone decides which empty text is shown: loading,
    // failed and ready each have their own.
    store.snippets.set({});
    rig.settle();
    EXPECT_EQ(emptyText(), QStringLiteral("Loading snippets…"));
    shoot(window, QStringLiteral("snippets-pane-loading"));

    store.state.set(SnippetsStoreState{SnippetsStoreState::Kind::failed, QStringLiteral("Could not access the folder: Permission denied")});
    rig.settle();
    shoot(window, QStringLiteral("snippets-pane-failed"));
    // A library that could not be read is not shown as an empty one.
    EXPECT_EQ(emptyText(), QStringLiteral("The snippet library couldn’t be loaded: see why below, then click Retry."));
    store.state.set(SnippetsStoreState{SnippetsStoreState::Kind::ready, {}});
    rig.settle();
    EXPECT_EQ(emptyText(), QStringLiteral("No snippets yet."));

    rig.settings.snippetsEnabled.set(false);
    rig.settle();
    // isEnabledTo(nullptr) takes all ancestors into account, so this holds whether the label
    // itself or a parent around it was disabled.
    EXPECT_FALSE(rig.form()->findChild<QLabel*>(QStringLiteral("snippetsFolderPath"))->isEnabledTo(nullptr));
}

// A long snippet name gives way to its row's controls in a narrow window: it ends in "…", whole
// in its tooltip and for a screen reader, and every row keeps its buttons inside the window.
TEST_P(SnippetsPane, ALongNameEndsInAnEllipsisAndLeavesTheRowsControlsInTheWindow)
{
    kit::KitEnvironment::shared().setAppearance(GetParam());
    const QString longName = QStringLiteral("Address of the office where the whole team meets every second Tuesday of the month");
    // Written before start(), so the first load finds it: the two readable files of the
    // constructor and this one make the three snippets awaited below.
    write(QStringLiteral("office.md"), "---\nname: \"" + longName.toUtf8() + "\"\n---\n1 Main Street");
    store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 3; }));
    SettingsWindow& window = rig.open(SettingsRequest{QStringLiteral("snippets"), {}, {}});
    window.resize(window.minimumSizeHint().width(), 760);
    rig.settle();
    ASSERT_TRUE(rig.form());
    QLabel* title = nullptr;
    // Matched by its beginning, because the end of the text is what gets cut off.
    for (QLabel* label : rig.form()->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Address of the office")))
            title = label;
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->text().endsWith(u'…')) << title->text().toStdString();
    EXPECT_EQ(title->toolTip(), longName);
    EXPECT_EQ(title->accessibleName(), longName);
    const QList<QToolButton*> bins = rig.form()->findChildren<QToolButton*>(QStringLiteral("deleteSnippet"));
    // The exact count shows that each of the three rows has a bin; with an empty list the loop
    // below would pass without checking anything.
    ASSERT_EQ(bins.size(), 3);
    // The point (width, 0) is the bin's right edge. A bin 20 wide that starts at x = 300 in the
    // window ends at 320, which must not exceed the window's width.
    for (QToolButton* bin : bins)
        EXPECT_LE(bin->mapTo(&window, QPoint(bin->width(), 0)).x(), window.width()) << bin->accessibleName().toStdString();
}

// Reads the colours, swaps the application's palette for the opposite appearance, reads them
// again, and only then compares. The two readings must be of the same widgets' roles, so they are
// taken by the same helpers.
TEST_P(SnippetsPane, TheRowSymbolsFollowALightDarkSwitch)
{
    kit::KitEnvironment::shared().setAppearance(GetParam());
    store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 2 && store.issues->size() == 1; }));
    rig.open(SettingsRequest{QStringLiteral("snippets"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    // The ink of a row's pencil and of its bin.
    const auto ink = [&](const char* name) -> std::optional<QColor> {
        // Stays null when no button with that accessible name is shown, and the caller then gets
        // nullopt instead of a colour.
        QToolButton* button = nullptr;
        for (QToolButton* found : rig.form()->findChildren<QToolButton*>())
            if (found->accessibleName() == QLatin1String(name) && !found->isHidden())
                button = found;
        if (!button)
            return std::nullopt;
        const QImage image = button->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
        // Takes the first nearly opaque pixel, scanning row by row. Smoothed edges have a lower
        // alpha and are skipped, so the colour is that of the stroke itself.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 200)
                    return QColor(image.pixel(x, y));
        return std::nullopt;
    };
    // Adds a second status beside the one for broken.md, so that there is a failed operation's
    // title to read as well as a problem's detail.
    store.operationError.set(QStringLiteral("Disk full."));
    rig.settle();
    // Looks the label up anew at each call, so it does not rely on the same label surviving the
    // switch. An invalid colour means that it was not found.
    const auto detailInk = [&] {
        for (QLabel* label : rig.form()->findChildren<QLabel*>(QStringLiteral("snippetsStatusTitleDetail")))
            if (label->text().startsWith(QStringLiteral("broken.md: ")))
                return label->palette().color(QPalette::WindowText);
        return QColor();
    };
    // Both statuses use the same object name, so the line is told apart by its title.
    const auto errorInk = [&] {
        for (SettingsStatusLine* line : rig.form()->findChildren<SettingsStatusLine*>(QStringLiteral("snippetsStatusTitle")))
            if (line->text() == QStringLiteral("The snippet operation failed"))
                return line->textLabel()->palette().color(QPalette::WindowText);
        return QColor();
    };
    // Resolves the expected red for a named appearance, so it can be checked on both sides of the
    // switch.
    const auto red = [](bool dark) { return kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light); };
    const QPalette start = QApplication::palette();
    // Judged from the application's palette and not from GetParam(), because it is this palette
    // that gets swapped. A window colour with a lightness below 128, on a scale to 255, counts as
    // dark.
    const bool startsDark = start.color(QPalette::Window).lightness() < 128;
    const auto pencilBefore = ink("Edit Address");
    const auto binBefore = ink("Delete Address");
    const QColor detailBefore = detailInk();
    const QColor errorBefore = errorInk();
    QApplication::setPalette(ApplicationAppearance::paletteFor(!startsDark, start));
    // With nullptr as the receiver, events of this type still waiting for any object are delivered
    // now, so no widget is read while its palette change is pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    rig.settle();
    const auto pencilAfter = ink("Edit Address");
    const auto binAfter = ink("Delete Address");
    const QColor detailAfter = detailInk();
    const QColor errorAfter = errorInk();
    // The start palette goes back before the first comparison, since a failing ASSERT leaves the
    // test at once and the swapped palette would stay for the tests after it.
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    rig.settle();
    // The helper may return nullopt, so this has to come before the values are dereferenced below.
    ASSERT_TRUE(pencilBefore && pencilAfter && binBefore && binAfter);
    // The problem's detail (the secondary shade) and a failed operation's title (the system red)
    // are inked in the appearance shown, also after a switch.
    EXPECT_NE(detailAfter, detailBefore);
    // The secondary shade changes its colour with the appearance but keeps its opacity.
    EXPECT_EQ(detailAfter.alphaF(), detailBefore.alphaF());
    EXPECT_EQ(errorBefore, red(startsDark));
    EXPECT_EQ(errorAfter, red(!startsDark));
    // qGray reduces a colour to a brightness from 0 to 255. The absolute difference lets one check
    // serve both directions: from 30 to 220 or back is 190, well over 100.
    EXPECT_GT(std::abs(qGray(pencilAfter->rgb()) - qGray(pencilBefore->rgb())), 100);
    EXPECT_GT(binBefore->red(), 200);
    EXPECT_NE(binAfter->rgb(), binBefore->rgb()) << "the red of the appearance it is drawn in";
}

// A message box is a window of its own, so it is searched for among the application's top-level
// widgets and not under the form. A null result also serves the tests as the sign that the
// question has closed.
QMessageBox* openQuestion()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
            return box;
    return nullptr;
}

// The title must equal the button's text exactly. If none does, nothing is clicked and the
// question stays open, which the caller's wait then shows.
void answer(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == title)
            button->click();
}

// What the pane's buttons reach: the switch only after the question, the main application's
// editor with the snippet's path (or none for a new one), and the folder setting.
// Keywords held off by a password field or the lock screen: the pane says so, why and since
// when, while snippets are on, and takes it back once they expand again.
TEST(SnippetsPaneText, SaysWhenAndWhyKeywordsArePaused)
{
    testing::SettingsWindowRig rig;
    QtScheduler storeScheduler;
    // Never started here: the notice about paused keywords depends on the status and the switch,
    // not on a loaded library.
    SnippetsStore store{SnippetRepository(rig.home.paths().applicationSupport() + QStringLiteral("/Snippets"), {}), storeScheduler};
    MainAppStatus status;
    std::vector<std::function<void()>> listeners;
    // Returns a copy of the local status at each call, so the pane sees a change made by the test
    // the next time it asks.
    rig.environment.status = [&status] { return status; };
    // Collects the pane's callbacks for tell() to run. The empty Subscription undoes nothing, so a
    // callback stays in the list until the test ends.
    rig.environment.observeStatus = [&listeners](std::function<void()> changed) {
        listeners.push_back(std::move(changed));
        return Subscription();
    };
    rig.settings.snippetsEnabled.set(true);
    rig.environment.snippets = &store;
    rig.registry.add(SettingsTab::snippets, [](SettingsPaneContext& context) { return makeSnippetsSettingsPane(context); });
    SettingsWindow& window = rig.open(SettingsRequest{QStringLiteral("snippets"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    // Both are found although their section is not shown yet: the pane builds it at once and later
    // only shows or hides it.
    auto* pausedTitle = rig.form()->findChild<SettingsStatusLine*>(QStringLiteral("snippetsPaused"));
    auto* paused = rig.form()->findChild<QLabel*>(QStringLiteral("snippetsPausedDetail"));
    ASSERT_TRUE(pausedTitle);
    ASSERT_TRUE(paused);
    // isVisibleTo asks whether the section would show if the window did, so the check does not
    // depend on the window being on the screen.
    EXPECT_FALSE(testing::sectionOf(paused)->isVisibleTo(&window));
    // Changing status alone tells nobody. This runs the collected callbacks and then lets the pane
    // settle, so it must follow each change of status.
    const auto tell = [&] {
        for (const auto& changed : listeners)
            changed();
        rig.settle();
    };
    // The start of the pause is given in UTC and expected in local time, in the locale's short
    // format, so the expected text is converted in the same way.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-90);
    const QString at = QLocale().toString(since.toLocalTime().time(), QLocale::ShortFormat);
    status.snippetsPausedReason = QStringLiteral("passwordField");
    status.snippetsPausedSince = since;
    tell();
    EXPECT_TRUE(testing::sectionOf(paused)->isVisibleTo(&window));
    // The pause sign is drawn beside the title, not typed into it.
    EXPECT_EQ(pausedTitle->text(), QStringLiteral("Keywords are paused"));
    EXPECT_EQ(pausedTitle->symbol(), QStringLiteral("pause.circle"));
    EXPECT_FALSE(pausedTitle->symbolMark().isNull());
    EXPECT_TRUE(paused->text().contains(QStringLiteral("A password field has had the keyboard since ") + at)) << paused->text().toStdString();
    // Only the reason changes; the start stays, so the same time must appear in the other
    // sentence.
    status.snippetsPausedReason = QStringLiteral("screenLocked");
    tell();
    EXPECT_TRUE(paused->text().contains(QStringLiteral("The screen has been locked since ") + at));
    // Not followed by tell(): the pane has to hide the notice on the setting's change alone, while
    // the pause still lasts.
    rig.settings.snippetsEnabled.set(false);
    rig.settle();
    EXPECT_FALSE(testing::sectionOf(paused)->isVisibleTo(&window));
    // Snippets are switched on again first, so that the last check can only hold because the pause
    // has ended.
    rig.settings.snippetsEnabled.set(true);
    status.snippetsPausedReason.reset();
    status.snippetsPausedSince.reset();
    tell();
    EXPECT_FALSE(testing::sectionOf(paused)->isVisibleTo(&window));
}

// The parts build on each other: the switch has to be confirmed before the edit buttons and the
// folder are tried.
TEST(SnippetsPaneActions, SwitchEditRequestsAndFolder)
{
    testing::SettingsWindowRig rig;
    QtScheduler storeScheduler;
    const QString folder = rig.home.paths().applicationSupport() + QStringLiteral("/Snippets");
    QDir().mkpath(folder);
    {
        // The surrounding block closes the file, and so flushes it, before the store reads the
        // folder.
        QFile file(folder + QStringLiteral("/signature.md"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("---\nname: \"Signature\"\n---\nBest, Ann");
    }
    SnippetsStore store{SnippetRepository(folder, {}), storeScheduler};
    std::vector<SettingsAction> sent;
    // Requests are recorded, not carried out, so that their order and payload can be checked.
    rig.environment.performActionWithPayload = [&](const SettingsAction& action) { sent.push_back(action); };
    QStringList chosen;
    // Answers in place of the folder panel with whatever chosen holds at the moment of the click.
    // An empty list means that the panel was cancelled.
    rig.environment.chooseFolders = [&](const QString&, QWidget*) { return chosen; };
    rig.environment.snippets = &store;
    rig.registry.add(SettingsTab::snippets, [](SettingsPaneContext& context) { return makeSnippetsSettingsPane(context); });
    store.start();
    ASSERT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 1; }));
    rig.open(SettingsRequest{QStringLiteral("snippets"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());

    auto* enable = rig.form()->findChild<QAbstractButton*>(QStringLiteral("snippetsEnable"));
    ASSERT_TRUE(enable);
    enable->click();
    rig.settle();
    // The click returns while the question is still open, which is why it can be found and
    // answered from here.
    QMessageBox* box = openQuestion();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Enable snippets?"));
    answer(box, QStringLiteral("Cancel"));
    // Settles inside the condition, because closing the question and turning the switch back both
    // need the event loop. The setting is read only after that.
    ASSERT_TRUE(testing::waitUntil([&] { rig.settle(); return !openQuestion() && !enable->isChecked(); }));
    EXPECT_FALSE(rig.settings.snippetsEnabled.value());
    enable->click();
    rig.settle();
    ASSERT_TRUE(openQuestion());
    answer(openQuestion(), QStringLiteral("Continue"));
    ASSERT_TRUE(testing::waitUntil([&] { rig.settle(); return enable->isChecked(); }));
    EXPECT_TRUE(rig.settings.snippetsEnabled.value());

    QToolButton* edit = nullptr;
    for (QToolButton* button : rig.form()->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Edit Signature"))
            edit = button;
    ASSERT_TRUE(edit);
    edit->click();
    auto* add = rig.form()->findChild<QPushButton*>(QStringLiteral("addSnippet"));
    ASSERT_TRUE(add);
    add->click();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind(), SettingsActionKind::editSnippet);
    // A request for an existing snippet carries its id under "_0"; the one for a new snippet lacks
    // the key altogether.
    EXPECT_EQ(sent[0].payload().value(QStringLiteral("_0")).toString(), store.snippets->front().id());
    EXPECT_EQ(sent[1].kind(), SettingsActionKind::editSnippet);
    EXPECT_FALSE(sent[1].payload().contains(QStringLiteral("_0")));

    // A custom folder shows "Use Default"; choosing the default folder clears the setting.
    QPushButton* useDefault = nullptr;
    QPushButton* choose = nullptr;
    for (QPushButton* button : rig.form()->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Use Default"))
            useDefault = button;
        if (button->text() == QStringLiteral("Choose…"))
            choose = button;
    }
    ASSERT_TRUE(useDefault && choose);
    // "Use Default" exists from the start and is merely hidden, so one lookup serves the whole
    // test.
    EXPECT_TRUE(useDefault->isHidden());
    const QString other = rig.home.paths().home() + QStringLiteral("/Texts");
    QDir().mkpath(other);
    chosen = {other};
    choose->click();
    rig.settle();
    // A folder under the home folder is stored in its short form, with the home part replaced by
    // "~".
    EXPECT_EQ(rig.settings.snippetsFolder.value(), std::optional<QString>(QStringLiteral("~/Texts")));
    EXPECT_FALSE(useDefault->isHidden());
    chosen = {};
    choose->click(); // the folder panel cancelled
    EXPECT_EQ(rig.settings.snippetsFolder.value(), std::optional<QString>(QStringLiteral("~/Texts")));
    chosen = {folder};
    choose->click();
    rig.settle();
    EXPECT_EQ(rig.settings.snippetsFolder.value(), std::nullopt);
    EXPECT_TRUE(useDefault->isHidden());
}

// The folder panel opens in the folder the snippets are kept in now.
TEST(SnippetsPaneActions, TheFolderPanelOpensInTheCurrentFolder)
{
    testing::SettingsWindowRig rig;
    QtScheduler storeScheduler;
    rig.settings.snippetsEnabled.set(true);
    // The store gets this folder while the folder setting stays unset, so a panel that opens here
    // must have taken the path from the store.
    const QString folder = rig.home.paths().home() + QStringLiteral("/Kept Snippets");
    QDir().mkpath(folder);
    SnippetsStore store{SnippetRepository(folder, {}), storeScheduler};
    rig.environment.snippets = &store;
    rig.registry.add(SettingsTab::snippets, [](SettingsPaneContext& context) { return makeSnippetsSettingsPane(context); });
    store.start();
    rig.open(SettingsRequest{QStringLiteral("snippets"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    QPushButton* choose = nullptr;
    for (QPushButton* button : rig.form()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Choose…"))
            choose = button;
    ASSERT_TRUE(choose && choose->isEnabled());

    QString opened;
    // Declared before it is assigned, so that the lambda can name itself when it sets the next
    // timer.
    std::function<void()> look;
    // Runs from the event loop while click() is still waiting for the panel. It looks again every
    // 10 ms until a file dialog is visible, notes its folder and rejects it, which lets click()
    // return.
    look = [&] {
        QFileDialog* panel = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<QFileDialog*>(widget); candidate && candidate->isVisible())
                panel = candidate;
        if (!panel) {
            QTimer::singleShot(10, look);
            return;
        }
        opened = panel->directory().absolutePath();
        panel->reject();
    };
    // Must be set before the click: the click does not return until the panel closes, and this is
    // what closes it.
    QTimer::singleShot(0, look);
    choose->click();
    // Canonical paths have symbolic links resolved, so a home folder reached through a link still
    // compares equal.
    EXPECT_EQ(QDir(opened).canonicalPath(), QDir(folder).canonicalPath());
    EXPECT_EQ(rig.settings.snippetsFolder.value(), std::nullopt); // cancelled: nothing changes
}

// Gives each TEST_P above a light and a dark run; the plain tests run once.
INSTANTIATE_TEST_SUITE_P(Appearances, SnippetsPane, ::testing::Values(kit::Appearance::light, kit::Appearance::dark));

} // namespace
} // namespace kv
