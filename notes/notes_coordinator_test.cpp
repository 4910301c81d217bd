// The coordinator against a fake window and a real store in a temporary folder: only the newest
// request is shown, a blank note is made once, alerts come one at a time, and the switcher's
// rename reaches the file.
#include "notes/notes_coordinator.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Stands in for the notes window. Every call except isPanelVisible adds one entry to log, so a
// test can check which calls came and in what order by comparing a list of strings. Nothing is
// drawn and no focus moves.
class FakeHost final : public NotesWindowHost {
public:
    bool isPanelVisible() const override { return visible; }
    // The flag is left unnamed and is not logged, so a test on this fake cannot tell its two
    // values apart.
    void showPanel(bool) override
    {
        visible = true;
        log << QStringLiteral("show");
    }
    // The flag does go into the log: "hide" when focus is handed back, "hide, focus left" when it
    // is not. The test that switches notes off compares against the second form.
    void hidePanel(bool handsFocusBack) override
    {
        visible = false;
        log << (handsFocusBack ? QStringLiteral("hide") : QStringLiteral("hide, focus left"));
    }
    void showSwitcher() override { log << QStringLiteral("switcher"); }
    void closeSwitcher(bool restoresFocus) override { log << (restoresFocus ? QStringLiteral("close switcher, editor") : QStringLiteral("close switcher")); }
    // The path follows the word, as in "reveal " plus the full path of Trip.md, so one comparison
    // checks both the kind of call and its target.
    void revealInFileManager(const QString& path, bool isFolder) override { log << (isFolder ? QStringLiteral("folder ") : QStringLiteral("reveal ")) + path; }
    void fitToNote() override { log << QStringLiteral("fit"); }
    bool visible = false;
    // Grows for the whole test. A test that checks only its later part clears it first, or the
    // calls of its setup would be compared too.
    QStringList log;
};

// Joins a coordinator to a store on a temporary folder. Dialogs are recorded and their answers
// held back, so a test plays the user by calling an entry of m_answers with the index of an
// action.
class NotesCoordinatorTest : public ::testing::Test {
protected:
    // repository() reads m_dir and the store takes m_scheduler, so both must be constructed before
    // m_store. The order in which the members are declared sees to that, not the order written
    // here.
    NotesCoordinatorTest()
        : m_scheduler(m_clock), m_store(repository(), m_scheduler, [] { return std::nullopt; }, [](const auto&) {})
    {
        NotesCoordinator::Services services;
        // Read again at each call, so a test switches notes off by setting m_enabled and then
        // calling applySettings().
        services.notesEnabled = [this] { return m_enabled; };
        services.setCommandsEnabled = [this](bool enabled) { m_commandsEnabled = enabled; };
        // Nothing is answered here. The callback is stored, so for the coordinator the dialog
        // stays open until the test calls it.
        services.presentDialog = [this](kit::DialogRequest request, std::function<void(int)> answer) {
            m_dialogs << request.title;
            m_lastRequest = request;
            m_answers.push_back(std::move(answer));
        };
        m_coordinator = std::make_unique<NotesCoordinator>(m_store, std::move(services));
        // The host is set before any request is made, because the requests in the tests show up as
        // calls on it.
        m_coordinator->setWindowHost(&m_host);
        // Failures of the store take the same way as those the tests report by hand: through
        // report() into the recorded dialogs.
        m_store.onIssue = [this](const NotesStore::Issue& issue) { m_coordinator->report(issue); };
    }
    // The folder is not made here. Either write() makes it or the repository does when it lists
    // the notes, so a test may start without one.
    QString folder() const { return m_dir.path() + QStringLiteral("/Notes"); }
    // Deleted notes leave the temporary folder, never for the user's own Trash.
    NotesRepository repository() const
    {
        return NotesRepository(folder(), m_dir.path() + QStringLiteral("/run"), [](const QString& file) -> std::expected<void, QString> {
            // A file that cannot be removed comes back as an error text, which trashNote wraps in
            // an io failure.
            if (!QFile::remove(file))
                return std::unexpected(QStringLiteral("not removed"));
            return {};
        });
    }
    // Puts a file on disk behind the store's back, so it must come before the request that is to
    // list it. A failed ASSERT leaves just this helper; the test that called it goes on.
    void write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(folder());
        QFile file(folder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Waits until nothing is loading and the log has settled.
    void settle()
    {
        // Loads finish on the event loop, so the loop has to run while waiting; a plain sleep
        // would never see the end of one.
        ASSERT_TRUE(testing::waitUntil([&] { return !m_coordinator->isLoading(); }));
        // The extra 100 ms are for calls that should not come: a late one gets the time to reach
        // the log before the test looks at it.
        testing::spinFor(std::chrono::milliseconds(100));
    }
    // Hidden files are left out by QDir::Files alone, so the dotted temporary files of a write in
    // progress do not count as notes.
    QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir m_dir;
    testing::ManualClock m_clock;
    testing::ManualScheduler m_scheduler;
    NotesStore m_store;
    FakeHost m_host;
    bool m_enabled = true;
    // Starts out false, so finding it true shows that the coordinator really called the service.
    bool m_commandsEnabled = false;
    QStringList m_dialogs;
    // Holds the latest request alone, while m_dialogs and m_answers keep them all in order;
    // m_answers.back() therefore belongs to this one.
    std::optional<kit::DialogRequest> m_lastRequest;
    std::vector<std::function<void(int)>> m_answers;
    // Declared last and so destroyed first, while the store and the host it refers to still exist.
    std::unique_ptr<NotesCoordinator> m_coordinator;
};

// Opens a note, then asks for another note and for the switcher without letting the event loop run
// in between. The second request overtakes the first.
TEST_F(NotesCoordinatorTest, OnlyTheNewestRequestIsShown)
{
    write(QStringLiteral("A.md"), "a");
    write(QStringLiteral("B.md"), "b");
    m_coordinator->present({NotesPresentation::Editor{}});
    settle();
    ASSERT_TRUE(m_store.activeID.value());
    const NoteID first = *m_store.activeID.value();
    // Which of the two files opens first is not assumed; the other one is worked out from what the
    // store made active.
    const NoteID other{first.rawValue == u"A.md" ? QStringLiteral("B.md") : QStringLiteral("A.md")};
    // Drops the "show" of the first request, so that the one expected below must come from the
    // later two.
    m_host.log.clear();
    m_coordinator->present({NotesPresentation::Note{other}});
    m_coordinator->present({NotesPresentation::Search{}});
    settle();
    // Had the overtaken request gone through, the active note would now be the other one.
    EXPECT_EQ(m_store.activeID.value(), first);
    EXPECT_EQ(m_host.log, (QStringList{QStringLiteral("show"), QStringLiteral("switcher")}));
    EXPECT_TRUE(m_coordinator->isSwitcherPresented.value());
}

// Covers both sides of the rule: blank requests that follow one another are merged, requests that
// carry text are not.
TEST_F(NotesCoordinatorTest, TwoRequestsForABlankNoteMakeOne)
{
    m_coordinator->present({NotesPresentation::Create{}});
    m_coordinator->present({NotesPresentation::Create{}});
    settle();
    EXPECT_EQ(files(), (QStringList{QStringLiteral("Untitled.md")}));
    EXPECT_TRUE(m_host.visible);

    m_coordinator->present({NotesPresentation::Create{QStringLiteral("one")}});
    m_coordinator->present({NotesPresentation::Create{QStringLiteral("two")}});
    settle();
    // Untitled.md from above plus one file for each text makes three. Dropping either request
    // would lose text the user had handed over.
    EXPECT_EQ(files().size(), 3u);
    EXPECT_EQ(m_store.source.value(), QStringLiteral("two"));
}

// With notes off, a request must leave no trace: no file is made and the host gets no call, not
// even one to hide a panel that was never shown.
TEST_F(NotesCoordinatorTest, SwitchedOffNothingShowsAndTheCommandsHide)
{
    m_enabled = false;
    m_coordinator->applySettings();
    EXPECT_FALSE(m_commandsEnabled);
    m_coordinator->present({NotesPresentation::Create{}});
    settle();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(m_host.log.isEmpty());
    m_enabled = true;
    m_coordinator->applySettings();
    EXPECT_TRUE(m_commandsEnabled);
}

// Three reports arrive while no dialog has been answered. The first is on display, the second
// waits, and the third takes the place of the second.
TEST_F(NotesCoordinatorTest, AlertsComeOneAtATimeAndTheNewestWaits)
{
    const NotesFailure failure = NotesFailure::io(QStringLiteral("/x"), QStringLiteral("gone"));
    m_coordinator->report({NotesStore::Issue::Kind::operation, failure});
    m_coordinator->report({NotesStore::Issue::Kind::save, failure});
    m_coordinator->report({NotesStore::Issue::Kind::load, failure});
    // The dialog counts as open because its callback has not been called, so just one title is
    // recorded after three reports.
    EXPECT_EQ(m_dialogs, (QStringList{QStringLiteral("Couldn't Update Note")}));
    // Answering the first lets the waiting one through. It is the load failure; the save failure
    // was replaced and is never told.
    m_answers.back()(0);
    EXPECT_EQ(m_dialogs, (QStringList{QStringLiteral("Couldn't Update Note"), QStringLiteral("Couldn't Open Note")}));
}

// Both texts are kept when another program wrote the note during typing: the user is told
// where each went, with nothing to retry.
TEST_F(NotesCoordinatorTest, KeptVersionsAreToldWithOneSentence)
{
    // The message takes “Plan” from the base name of the path and “Plan (This Computer)” from the
    // reason, which here holds the name of the copy and not an error text.
    m_coordinator->report({NotesStore::Issue::Kind::conflict,
                           NotesFailure{NotesFailure::Kind::changedOutside, folder() + QStringLiteral("/Plan.md"), QStringLiteral("Plan (This Computer)")}});
    ASSERT_TRUE(m_lastRequest);
    EXPECT_EQ(m_lastRequest->title, QStringLiteral("Note Changed by Another Program"));
    EXPECT_EQ(m_lastRequest->message, QStringLiteral("“Plan” was changed by another program while you were typing. Its file keeps that version; "
                                                     "your text is kept beside it as “Plan (This Computer)”."));
    ASSERT_EQ(m_lastRequest->actions.size(), 1u);
    EXPECT_EQ(m_lastRequest->tone, kit::DialogTone::neutral);
}

// A.md exists, so the folder lists well and just the requested note is missing. The panel must
// stay hidden instead of coming forward with another note, and the user gets one dialog.
TEST_F(NotesCoordinatorTest, ANoteThatCannotBeOpenedIsNotBroughtForward)
{
    write(QStringLiteral("A.md"), "a");
    m_coordinator->present({NotesPresentation::Note{NoteID{QStringLiteral("Gone.md")}}});
    settle();
    EXPECT_FALSE(m_host.visible);
    EXPECT_EQ(m_dialogs, (QStringList{QStringLiteral("Couldn't Open Note")}));
}

// Follows one note from its rename in the switcher to its opening and on to the file manager. Each
// step runs through the event loop, so each is waited for before the next relies on it.
TEST_F(NotesCoordinatorTest, TheSwitcherRenamesAndOpensNotes)
{
    write(QStringLiteral("Plan.md"), "p");
    write(QStringLiteral("Other.md"), "o");
    m_coordinator->present({NotesPresentation::Search{}});
    settle();
    m_coordinator->beginRename(NoteID{QStringLiteral("Plan.md")});
    m_coordinator->setRenameDraft(QStringLiteral("Trip"));
    m_coordinator->commitRename();
    ASSERT_TRUE(testing::waitUntil([&] { return files().contains(QStringLiteral("Trip.md")); }));
    EXPECT_FALSE(files().contains(QStringLiteral("Plan.md")));
    // The highlight has to move to the new id along with the file. openSelectedNote() opens what
    // is highlighted, and the old id no longer names a file.
    ASSERT_TRUE(testing::waitUntil([&] { return m_coordinator->switcherSelection.value() == NoteID{QStringLiteral("Trip.md")}; }));
    m_coordinator->openSelectedNote();
    ASSERT_TRUE(testing::waitUntil([&] { return m_store.activeID.value() == NoteID{QStringLiteral("Trip.md")}; }));
    ASSERT_TRUE(testing::waitUntil([&] { return !m_coordinator->isSwitcherPresented.value(); }));
    m_coordinator->showInFileManager();
    // The log ends with the path under the new name, so the coordinator asks for the active note
    // as it is now called.
    EXPECT_EQ(m_host.log.last(), QStringLiteral("reveal ") + folder() + QStringLiteral("/Trip.md"));
}

// Checks the highlight at both ends of the list, then what a repeated show does, then what a close
// leaves behind.
TEST_F(NotesCoordinatorTest, TheSwitcherHighlightWrapsAndClosingForgetsTheQuery)
{
    write(QStringLiteral("A.md"), "a");
    write(QStringLiteral("B.md"), "b");
    write(QStringLiteral("C.md"), "c");
    m_coordinator->present({NotesPresentation::Search{}});
    settle();
    ASSERT_TRUE(m_coordinator->isSwitcherPresented.value());
    // The expected moves are built from this list and not from the file names, so the test does
    // not depend on how the notes are sorted.
    const auto items = m_coordinator->switcherItems();
    ASSERT_EQ(items.size(), 3u);
    const struct {
        const char* what;
        std::optional<NoteID> from;
        int by;
        std::optional<NoteID> expected;
    } moves[] = {
        {"down from the last wraps to the first", items[2].id, 1, items[0].id},
        {"up from the first wraps to the last", items[0].id, -1, items[2].id},
        {"down with nothing highlighted takes the first", std::nullopt, 1, items[0].id},
        {"up with nothing highlighted takes the last", std::nullopt, -1, items[2].id},
        {"down from the middle", items[1].id, 1, items[2].id},
    };
    for (const auto& m : moves) {
        // The highlight is set afresh for each row, so a row that fails does not upset the ones
        // after it.
        m_coordinator->switcherSelection.set(m.from);
        m_coordinator->moveSwitcherSelection(m.by);
        EXPECT_EQ(m_coordinator->switcherSelection.value(), m.expected) << m.what;
    }
    // Showing it again while it is open only gives the search field the keyboard back.
    m_host.log.clear();
    // Compared as a difference, since earlier steps may have raised the number already.
    const auto revision = m_coordinator->switcherFocusRevision.value();
    m_coordinator->showSwitcher();
    EXPECT_TRUE(m_host.log.isEmpty());
    EXPECT_EQ(m_coordinator->switcherFocusRevision.value(), revision + 1);

    m_coordinator->closeSwitcher(true);
    EXPECT_FALSE(m_coordinator->switcherSelection.value()) << "no highlight left behind";
    EXPECT_EQ(m_host.log, QStringList{QStringLiteral("close switcher, editor")});
    // A query left over in the store is cleared by a close even while the switcher is closed.
    m_store.search(QStringLiteral("a"));
    // Unlike the close above, this one passes false and finds the switcher closed already; the
    // clearing of the query must not hang on its being open.
    m_coordinator->closeSwitcher(false);
    EXPECT_TRUE(m_store.searchQuery->isEmpty());
    EXPECT_FALSE(m_store.isSearching.value());
}

// Index 0 of the dialog deletes and index 1 cancels. The test cancels once, then deletes the
// middle, the last and the only note, which are the three cases for where the highlight goes next.
TEST_F(NotesCoordinatorTest, DeletingAsksThenMovesTheHighlightToTheNextNote)
{
    write(QStringLiteral("Untitled 3.md"), "");
    write(QStringLiteral("Plan.md"), "p");
    write(QStringLiteral("Trip.md"), "t");
    m_coordinator->present({NotesPresentation::Search{}});
    settle();
    // Taken once before anything is deleted. The indices used below refer to this first order, not
    // to the list as it shrinks.
    std::vector<NoteID> listed;
    for (const NoteSummary& summary : m_coordinator->switcherItems())
        listed.push_back(summary.id);
    ASSERT_EQ(listed.size(), 3u);

    // The untitled note is asked about by its title, the word and the number kept.
    m_coordinator->confirmDelete(NoteID{QStringLiteral("Untitled 3.md")});
    ASSERT_TRUE(m_lastRequest);
    EXPECT_EQ(m_lastRequest->title, QStringLiteral("Move “Untitled 3” to Trash?"));
    EXPECT_EQ(m_lastRequest->message, QStringLiteral("You can recover it from the Trash in the file manager."));
    ASSERT_EQ(m_lastRequest->actions.size(), 2u);
    EXPECT_EQ(m_lastRequest->actions[0].title, QStringLiteral("Move to Trash"));
    EXPECT_EQ(m_lastRequest->actions[0].role, kit::DialogAction::Role::destructive);
    EXPECT_EQ(m_lastRequest->actions[1].role, kit::DialogAction::Role::cancel);
    // Both indices point into the actions checked above: 0 is the move to the Trash, 1 is Cancel.
    EXPECT_EQ(m_lastRequest->defaultIndex, 0);
    EXPECT_EQ(m_lastRequest->cancelIndex, 1);
    EXPECT_FALSE(m_lastRequest->symbol);
    m_answers.back()(1);
    // Gives a deletion started by mistake the time to happen; counting the files at once would
    // pass too early.
    settle();
    EXPECT_EQ(files().size(), 3) << "Cancel keeps the note";

    // The middle note goes: the one after it is highlighted.
    m_coordinator->confirmDelete(listed[1]);
    m_answers.back()(0);
    // The store is awaited first and the coordinator after it, because the highlight can move only
    // once the deleted note is off the list.
    ASSERT_TRUE(testing::waitUntil([&] { return m_store.summaries->size() == 2; }));
    settle();
    // Notes 0 and 2 are left, and 2 has moved up into the place of the deleted 1.
    EXPECT_EQ(m_coordinator->switcherSelection.value(), listed[2]);
    // The last goes: the new last is highlighted.
    m_coordinator->confirmDelete(listed[2]);
    m_answers.back()(0);
    ASSERT_TRUE(testing::waitUntil([&] { return m_store.summaries->size() == 1; }));
    settle();
    EXPECT_EQ(m_coordinator->switcherSelection.value(), listed[0]);
    // The only note goes: the switcher closes.
    m_coordinator->confirmDelete(listed[0]);
    m_answers.back()(0);
    ASSERT_TRUE(testing::waitUntil([&] { return m_store.summaries->empty(); }));
    settle();
    EXPECT_FALSE(m_coordinator->isSwitcherPresented.value());
    // Just the switcher closes when no note is left; the panel itself stays on screen.
    EXPECT_TRUE(m_host.visible);
    // A note that is not listed is not asked about.
    const auto asked = m_dialogs.size();
    m_coordinator->confirmDelete(NoteID{QStringLiteral("Gone.md")});
    EXPECT_EQ(m_dialogs.size(), asked);
}

// Notes switched off and on again while a load ran: the next request is shown all the same,
// and switching off orders the panel out without handing focus back.
TEST_F(NotesCoordinatorTest, RequestsAfterNotesCameBackDuringALoadAreShown)
{
    write(QStringLiteral("A.md"), "a");
    m_coordinator->present({NotesPresentation::Editor{}});
    settle();
    ASSERT_TRUE(m_host.visible);
    m_coordinator->present({NotesPresentation::Editor{}});
    // The case needs a load that is still running. If it had ended already, switching off would
    // have nothing to drop and the test would prove nothing.
    ASSERT_TRUE(m_coordinator->isLoading());
    m_enabled = false;
    m_coordinator->applySettings();
    EXPECT_EQ(m_host.log.last(), QStringLiteral("hide, focus left"));
    // Switched on again before the event loop has run, so the old load finishes at a time when
    // notes are allowed again.
    m_enabled = true;
    m_coordinator->applySettings();
    settle();
    EXPECT_FALSE(m_host.visible) << "the dropped load shows nothing";
    // A request made after the dropped load must start a load of its own and not wait for the old
    // one.
    m_coordinator->present({NotesPresentation::Editor{}});
    settle();
    EXPECT_TRUE(m_host.visible);
}

// Makes a second coordinator on the same store, as the services must be given at construction. Its
// callbacks refer to locals declared before it, which therefore outlive it.
TEST_F(NotesCoordinatorTest, FormattingBarFollowsItsSettingsAndRemembersItsState)
{
    bool enabled = false;
    // Optional, so that "never saved" and "saved as collapsed" can be told apart.
    std::optional<bool> saved;
    NotesCoordinator::Services services;
    services.notesEnabled = [] { return true; };
    services.formattingBarEnabled = [&] { return enabled; };
    services.formattingBarExpanded = [] { return true; };
    services.saveFormattingBarExpanded = [&](bool expanded) { saved = expanded; };
    NotesCoordinator coordinator(m_store, std::move(services));
    EXPECT_TRUE(coordinator.isFormattingBarExpanded.value()) << "comes back as the user left it";
    // The bar is switched off in the settings at this point, so the toggle changes nothing and
    // saves nothing.
    coordinator.toggleFormattingBar();
    EXPECT_TRUE(coordinator.isFormattingBarExpanded.value()) << "markdown or the bar switched off";
    EXPECT_FALSE(saved);
    enabled = true;
    coordinator.toggleHeadingMenu();
    ASSERT_TRUE(coordinator.isHeadingMenuPresented.value());
    coordinator.toggleFormattingBar();
    EXPECT_FALSE(coordinator.isFormattingBarExpanded.value());
    EXPECT_EQ(saved, false);
    EXPECT_FALSE(coordinator.isHeadingMenuPresented.value()) << "collapsing closes the menu";
    // The press that closed the menu does not open it again; the next one does.
    coordinator.toggleHeadingMenu();
    // The toggle before this opened the menu, this press closes it, and the toggle that follows
    // belongs to the same press, so it must not open it again.
    coordinator.panelPressed();
    coordinator.toggleHeadingMenu();
    EXPECT_FALSE(coordinator.isHeadingMenuPresented.value());
    coordinator.panelPressed();
    coordinator.toggleHeadingMenu();
    EXPECT_TRUE(coordinator.isHeadingMenuPresented.value());
}

// Saves are collected in a list, which shows how often the choice was written as well as its
// value.
TEST_F(NotesCoordinatorTest, FittingTheWindowStartsFromItsStoredChoiceAndRemembersIt)
{
    std::vector<bool> saved;
    NotesCoordinator::Services services;
    services.fitsWindowToNote = [] { return false; };
    services.saveFitsWindowToNote = [&](bool fits) { saved.push_back(fits); };
    NotesCoordinator coordinator(m_store, std::move(services));
    coordinator.setWindowHost(&m_host);
    EXPECT_FALSE(coordinator.fitsWindowToNote.value());
    coordinator.stopFittingWindow();
    EXPECT_TRUE(saved.empty()) << "nothing changed, nothing written";
    coordinator.fitWindowToNote();
    EXPECT_TRUE(coordinator.fitsWindowToNote.value());
    EXPECT_EQ(m_host.log, QStringList{QStringLiteral("fit")});
    // A second call while fitting is already on must neither resize the window again nor save
    // again.
    coordinator.fitWindowToNote();
    EXPECT_EQ(m_host.log.size(), 1) << "only when it was off";
    coordinator.stopFittingWindow();
    EXPECT_FALSE(coordinator.fitsWindowToNote.value());
    // One entry for each real change: on by the first fit, off by the last stop. The repeated
    // calls have added none.
    EXPECT_EQ(saved, (std::vector<bool>{true, false}));
    // With no stored choice the window fits.
    EXPECT_TRUE(m_coordinator->fitsWindowToNote.value());
}

// Plain calculations on rectangles, with no window or store. QRectF compares almost exactly here,
// so rounding and offsets must come out as listed.
TEST(NotesWindowGeometryTest, CornerAndFittedFrames)
{
    using namespace notes_window;
    // The usable area runs from 0 to 1000 across and from 30 to 730 down.
    const QRectF screen(0, 30, 1000, 700); // below a 30-high top bar
    // Frames keep their size and are placed from the top right. In the first row x is 1000 - 440 -
    // 40 = 520 and y is 30 + 40 = 70. In the second there are just 20 to spare across and 10 down,
    // which caps the inset: x is 0 and y is 40. With a frame larger than the screen an inset of 40
    // shrinks to 0, while -5 is kept and pushes the frame 5 beyond the edges.
    const struct {
        const char* what;
        QRectF frame;
        qreal inset;
        QRectF expected;
    } corners[] = {
        {"40 in from the right and the top", {100, 300, 440, 300}, 40, {520, 70, 440, 300}},
        {"less room than the inset", {0, 0, 980, 690}, 40, {0, 40, 980, 690}},
        {"larger than the screen: on its edges", {0, 0, 1200, 800}, 40, {-200, 30, 1200, 800}},
        {"larger with a negative inset", {0, 0, 1200, 800}, -5, {-195, 25, 1200, 800}},
    };
    for (const auto& c : corners)
        EXPECT_EQ(cornerFrame(c.frame, screen, c.inset), c.expected) << c.what;
    // The height is the text plus 80.5, rounded up, so 300.2 gives 380.7 and then 381. It is kept
    // between 180 and 860 and never above the height of the screen, which wins over the minimum
    // too. Then y moves: a height of 381 has to start at 730 - 381 = 349 to end on the screen, and
    // a y of 0 is lowered to 30.
    const struct {
        const char* what;
        QRectF panel;
        QRectF visible;
        qreal text;
        QRectF expected;
    } fits[] = {
        {"an empty note fits the minimum", {10, 100, 440, 400}, screen, 20, {10, 100, 440, 180}},
        {"the text and the chrome, rounded up", {10, 100, 440, 400}, screen, 300.2, {10, 100, 440, 381}},
        {"a long note stops at the maximum", {10, 50, 440, 400}, QRectF(0, 0, 1000, 2000), 5000, {10, 50, 440, 860}},
        {"and at the screen's height", {10, 100, 440, 400}, screen, 5000, {10, 30, 440, 700}},
        {"the bottom stays on the screen", {10, 600, 440, 200}, screen, 300, {10, 349, 440, 381}},
        {"the top does not rise above the screen", {10, 0, 440, 200}, screen, 100, {10, 30, 440, 181}},
        {"a screen lower than the minimum wins", {10, 0, 440, 200}, QRectF(0, 0, 800, 150), 10, {10, 0, 440, 150}},
    };
    for (const auto& c : fits)
        EXPECT_EQ(fittedFrame(c.panel, c.visible, 80.5, c.text), c.expected) << c.what;
}

// The editor reports its text along with the number of characters. The number is shown at once,
// while words are counted in the background and must belong to the text the store holds by then.
TEST_F(NotesCoordinatorTest, WordsAreCountedForTheLatestTextOnly)
{
    write(QStringLiteral("a.md"), "one two");
    m_coordinator->present({NotesPresentation::Note{NoteID{QStringLiteral("a.md")}}});
    settle();
    // Puts the store one word ahead of the report that follows, as when typing goes on while a
    // report is under way.
    m_store.updateSource(QStringLiteral("one two three"));
    m_coordinator->editorCharacterCountChanged(QStringLiteral("one two"), 7); // outrun by the typing
    EXPECT_EQ(m_coordinator->characterCount.value(), 7);
    m_coordinator->editorCharacterCountChanged(QStringLiteral("one two three"), 13);
    EXPECT_TRUE(testing::waitUntil([&] { return m_coordinator->wordCount.value() == 3; }));
    // Keeps the loop running after the right count is in, so that a late result of 2 for the older
    // text would still be noticed.
    testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(m_coordinator->wordCount.value(), 3);
}

} // namespace
} // namespace kv
