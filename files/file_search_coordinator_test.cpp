/*
 * Runs the coordinator against a fake host and a fake desktop, together with a real indexer and a
 * real session whose search function answers at once with five fixed files. Each test changes the
 * settings or the fakes' answers, calls the coordinator, then reads what the fakes recorded.
 * Delayed work stands still until a test advances the manual scheduler, so the moments before and
 * after a delay can both be checked. Moving to the trash is the exception: its outcome is waited
 * for in the event loop.
 */
#include "files/file_search_coordinator.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace kv::files {
namespace {

using namespace std::chrono_literals;

// Keeps what the coordinator tells the palette and the launcher. The tests set `inFileSearch`,
// `showing`, `favourites` and `previous` as answers; the other data members collect calls for
// checking.
struct FakeHost final : FileSearchHost {
    bool commandHidden = false;
    bool inFileSearch = false;
    bool showing = false;
    int resets = 0;
    std::vector<std::optional<QString>> opened;
    std::vector<bool> closes;
    QStringList favourites;
    QStringList successes;
    std::vector<std::tuple<QString, QString, QString>> failures;
    std::optional<QString> previous;
    QStringList activated;

    void setSearchFilesCommandHidden(bool hidden) override { commandHidden = hidden; }
    bool isPaletteInFileSearch() const override { return inFileSearch; }
    bool isShowingFileSearch() const override { return showing; }
    // With false as the answer, a toggle on a showing screen goes on to close it, which is what
    // the Toggle test counts.
    bool bringPaletteBackIfLostKeyboard() override { return false; }
    void resetPaletteToLauncher() override { ++resets; }
    void openFileSearch(const std::optional<QString>& query) override { opened.push_back(query); }
    // Called as the palette closes, before it is counted.
    std::function<void()> closing;
    void closePalette(bool giveFocusBack) override
    {
        if (closing)
            closing();
        closes.push_back(giveFocusBack);
    }
    QStringList favouriteIdentifiers() const override { return favourites; }
    void showSuccess(const QString& message) override { successes.append(message); }
    // The tuples hold title, message and symbol in that order, so `std::get<2>` in the tests reads
    // the symbol.
    void showFailure(const QString& title, const QString& message, const QString& symbol) override { failures.emplace_back(title, message, symbol); }
    std::optional<QString> previousApplication() const override { return previous; }
    void activateApplication(const QString& application) override { activated.append(application); }
};

// Answers `open` and `reveal` before returning, so a test can look for the failure message
// straight after the call. The optional errors decide between success and failure, and stay in
// force until a test changes them.
struct FakeDesktop final : FileDesktop {
    std::optional<QString> openError;
    std::vector<QUrl> opened, revealed, clipboardFiles;
    QStringList clipboardTexts;
    bool takesCopies = true;
    int pastes = 0;
    std::optional<QString> trashError;
    std::optional<QString> revealFailure;
    std::vector<QUrl> trashed;

    void open(const QUrl& url, std::function<void(std::optional<QString>)> done) override
    {
        opened.push_back(url);
        done(openError);
    }
    void reveal(const QUrl& url, std::function<void(std::optional<QString>)> done) override
    {
        revealed.push_back(url);
        done(revealFailure);
    }
    std::expected<void, QString> moveToTrash(const QUrl& url) override
    {
        // A refused item is not recorded, so `trashed` lists successes only. The `opened` and
        // `revealed` lists differ: they also keep attempts that end in an error.
        if (trashError)
            return std::unexpected(*trashError);
        trashed.push_back(url);
        return {};
    }
    bool setClipboardText(const QString& text) override
    {
        // Recorded even when the copy is refused. The list therefore counts attempts, and an
        // unchanged size means the clipboard was not asked at all.
        clipboardTexts.append(text);
        return takesCopies;
    }
    bool setClipboardFile(const QUrl& url) override
    {
        clipboardFiles.push_back(url);
        return takesCopies;
    }
    void paste() override { ++pastes; }
};

class FileSearchCoordinatorTest : public ::testing::Test {
protected:
    // The coordinator gets a function that reads `m_settings`, not a copy of it, so a test can
    // change a field and then call the method that has to react.
    FileSearchCoordinatorTest()
        : m_indexer(options(), m_scheduler, m_clock)
        , m_session(
              [this](const QString& q, FileSearchFilter f, FileSearchSession::Done done) {
                  // Noted before the reply is given, so `m_searches` tells whether a query reached
                  // the search function and with which filter.
                  m_searches.emplace_back(q, f);
                  FileSearchSession::Results results;
                  // "abc-fav.txt" stands in the middle of the results on purpose: LauncherRows
                  // makes it a favourite too and checks that it is listed once.
                  for (const char* name : {"abc-one.txt", "abc-two.txt", "abc-fav.txt", "abc-three.txt", "abc-four.txt"})
                      results.push_back(FileSearchResult::derive(QStringLiteral("/h/") + name, false, "/h"));
                  done(results);
              },
              nullptr)
        , m_coordinator([this] { return m_settings; }, m_indexer, m_session, m_host, m_desktop, m_scheduler, "/h")
    {
        // Without scopes there is nothing to crawl, and the indexer reports ready without having
        // to wait for anything.
        m_settings.scopes = {};
    }
    FileIndexerOptions options()
    {
        FileIndexerOptions o;
        o.directory = m_dir.path() + "/FileIndex";
        // A path inside the fresh temporary folder that nothing here creates, so no crawler
        // installed on the machine gets started by the tests.
        o.crawler.executable = (m_dir.path() + "/no-crawler").toStdString();
        return o;
    }
    FileSearchResult file(const char* path, bool folder = false) { return FileSearchResult::derive(path, folder, "/h"); }

    // The order of these members matters, as they are built from top to bottom: the folder, clock
    // and scheduler must exist before the indexer, and `m_searches` before the session whose
    // callback fills it. The coordinator refers to the others, so it comes last and is destroyed
    // first.
    QTemporaryDir m_dir;
    testing::ManualClock m_clock;
    testing::ManualScheduler m_scheduler {m_clock};
    FileSearchSettings m_settings;
    FileIndexer m_indexer;
    std::vector<std::pair<QString, FileSearchFilter>> m_searches;
    FileSearchSession m_session;
    FakeHost m_host;
    FakeDesktop m_desktop;
    FileSearchCoordinator m_coordinator;
};

TEST_F(FileSearchCoordinatorTest, SwitchingTheFeatureAndThePolicy)
{
    m_coordinator.applySettings();
    m_coordinator.applyPolicy();
    EXPECT_FALSE(m_host.commandHidden);
    EXPECT_TRUE(m_indexer.isEnabled());
    ASSERT_TRUE(m_indexer.index().state().policy);
    // Settings that neither add nor remove a pattern must give exactly the default list.
    EXPECT_EQ(m_indexer.index().state().policy->request().ignorePatterns, FileSearchIgnoreList::defaultPatterns());
    EXPECT_EQ(m_indexer.status().kind, FileIndexerStatus::Case::ready); // no scopes: nothing to index

    // A running search and a palette on the file-search screen give the switch-off something to
    // undo: the session's request has to go and the palette has to be reset once.
    m_session.search("abc", FileSearchFilter::all);
    m_host.inFileSearch = true;
    m_settings.enabled = false;
    m_coordinator.applySettings();
    EXPECT_TRUE(m_host.commandHidden);
    EXPECT_FALSE(m_indexer.isEnabled());
    EXPECT_FALSE(m_session.request());
    EXPECT_EQ(m_host.resets, 1);
    // "abc" is long enough to be searched, so the empty list comes from the disabled feature and
    // not from the query.
    EXPECT_TRUE(m_coordinator.launcherRows("abc").empty());
    m_coordinator.toggle(QString("x"));
    EXPECT_TRUE(m_host.opened.empty());
}

TEST_F(FileSearchCoordinatorTest, LauncherRows)
{
    // One favourite file that matches "abc", one identifier that is not a file, and one file whose
    // name does not match. Only the first may become a row.
    m_host.favourites = {"file:///h/abc-fav.txt", "https://example.com", "file:///h/zzz.txt"};
    // Two characters are below the limit for a search, so the session must not be asked.
    m_coordinator.launcherQueryChanged("ab");
    EXPECT_TRUE(m_searches.empty());
    m_coordinator.launcherQueryChanged("abc");
    ASSERT_EQ(m_searches.size(), 1u);
    EXPECT_EQ(m_searches[0].second, FileSearchFilter::all);
    const auto rows = m_coordinator.launcherRows("abc");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].id, "/h/abc-fav.txt");
    // The favourite leads, then come one and two; the live copy of the favourite is skipped, which
    // puts three at index 3 and four at index 4.
    EXPECT_EQ(rows[3].id, "/h/abc-three.txt"); // the favourite is not repeated
    // The session still holds the results for "abc", but a query of two characters lists matching
    // favourites only.
    EXPECT_EQ(m_coordinator.launcherRows("ab").size(), 1u);

    m_settings.showInLauncher = false;
    // "abcd" could be searched, so a request left in the session would mean that the setting was
    // ignored.
    m_coordinator.showInLauncherChanged(QString("abcd"));
    EXPECT_FALSE(m_session.request());
    EXPECT_EQ(m_coordinator.launcherRows("abc").size(), 1u) << "favourites still listed";
}

TEST_F(FileSearchCoordinatorTest, Toggle)
{
    m_host.showing = true;
    // No query and an empty query count alike: on a screen that is already showing, both close it
    // and give the focus back. Text such as "notes" opens the search with that text instead.
    m_coordinator.toggle(std::nullopt);
    m_coordinator.toggle(QString());
    EXPECT_EQ(m_host.closes, (std::vector<bool> {true, true}));
    m_coordinator.toggle(QString("notes"));
    ASSERT_EQ(m_host.opened.size(), 1u);
    EXPECT_EQ(m_host.opened[0], QString("notes"));
    m_host.showing = false;
    m_coordinator.toggle(std::nullopt);
    EXPECT_EQ(m_host.opened.back(), std::nullopt);
}

TEST_F(FileSearchCoordinatorTest, ActionsAndTheirMessages)
{
    m_desktop.openError = QStringLiteral("The file doesn’t exist.");
    m_coordinator.openResult(file("/h/gone.txt"));
    // The second result is a folder, so that the symbol of the failure can be seen to follow the
    // kind of item.
    m_coordinator.openResult(file("/h/Folder", true));
    ASSERT_EQ(m_host.failures.size(), 2u);
    EXPECT_EQ(m_host.failures[0], std::make_tuple(QString("Couldn’t Open gone.txt"), QString("The file doesn’t exist."), QString("doc")));
    EXPECT_EQ(std::get<2>(m_host.failures[1]), "folder");
    // Opening closes the palette without handing the focus back to the application that had it
    // before.
    EXPECT_EQ(m_host.closes, (std::vector<bool> {false, false}));

    m_coordinator.revealSearchResult(file("/h/a.txt"));
    EXPECT_EQ(m_desktop.revealed.size(), 1u);
    EXPECT_EQ(m_host.failures.size(), 2u);
    // No file manager took the folder either: said, not silent.
    m_desktop.revealFailure = QStringLiteral("No file manager is set to open folders.");
    m_coordinator.revealSearchResult(file("/h/b.txt"));
    ASSERT_EQ(m_host.failures.size(), 3u);
    // The symbol is "folder" here although b.txt is a file, unlike the failure to open, which
    // follows the item.
    EXPECT_EQ(m_host.failures[2], std::make_tuple(QString("Couldn’t Show b.txt"), QString("No file manager is set to open folders."), QString("folder")));
    m_desktop.revealFailure.reset();
    m_coordinator.copyPath(file("/h/a.txt"));
    m_coordinator.copyName(file("/h/a.txt"));
    m_coordinator.copyFile(file("/h/a.txt"));
    EXPECT_EQ(m_desktop.clipboardTexts, (QStringList {"/h/a.txt", "a.txt"}));
    EXPECT_EQ(m_desktop.clipboardFiles.size(), 1u);
    EXPECT_EQ(m_host.successes, (QStringList {"Copied path", "Copied name", "Copied file"}));

    // A name that is not UTF-8 has no path text: the one shown would name another file.
    m_coordinator.copyPath(FileSearchResult::fromPathBytes("/h/caf\xe9.txt", false, "/h"));
    // Still two: the path was turned down before the clipboard was asked, as the fake would have
    // recorded even a refused text.
    EXPECT_EQ(m_desktop.clipboardTexts.size(), 2);
    EXPECT_EQ(m_host.successes.size(), 3);
    ASSERT_EQ(m_host.failures.size(), 4u);
    EXPECT_EQ(std::get<0>(m_host.failures[3]), QString::fromUtf8("Couldn’t Copy the Path of caf\uFFFD.txt"));
    m_host.failures.pop_back();

    // The file is on the clipboard while the palette still has the keyboard: a Wayland
    // compositor takes a new clipboard from the toolkit only then.
    m_host.previous = QStringLiteral("org.example.Editor");
    std::size_t filesAtClose = 0;
    m_host.closing = [&] { filesAtClose = m_desktop.clipboardFiles.size(); };
    m_coordinator.pasteFile(file("/h/a.txt"));
    // One file from `copyFile` above and one from this paste, which was therefore already there
    // when the palette began to close.
    EXPECT_EQ(filesAtClose, 2u);
    EXPECT_EQ(m_host.activated, QStringList {"org.example.Editor"});
    // The keystroke waits for a delay after the application is activated; it is sent only once the
    // scheduler has moved on by 80 ms.
    EXPECT_EQ(m_desktop.pastes, 0);
    m_scheduler.advance(80ms);
    EXPECT_EQ(m_desktop.pastes, 1);

    // A clipboard that refused the copy is said, never "Copied"; the paste neither hides the
    // palette nor posts keys that would paste what the clipboard held before.
    m_desktop.takesCopies = false;
    m_host.failures.clear();
    m_host.successes.clear();
    const std::size_t closes = m_host.closes.size();
    m_coordinator.copyPath(file("/h/a.txt"));
    m_coordinator.copyFile(file("/h/Folder", true));
    m_coordinator.pasteFile(file("/h/a.txt"));
    // Passes the same delay as before, so a paste that had been scheduled in spite of the refusal
    // would show up in the count.
    m_scheduler.advance(80ms);
    EXPECT_TRUE(m_host.successes.isEmpty()) << m_host.successes.join(", ").toStdString();
    ASSERT_EQ(m_host.failures.size(), 3u);
    EXPECT_EQ(m_host.failures[0], std::make_tuple(QString("Couldn’t copy to the clipboard."), QString(), QString("doc")));
    EXPECT_EQ(std::get<2>(m_host.failures[1]), "folder");
    EXPECT_EQ(m_host.closes.size(), closes);
    EXPECT_EQ(m_desktop.pastes, 1);
}

TEST_F(FileSearchCoordinatorTest, MoveToTrash)
{
    m_session.search("abc", FileSearchFilter::all);
    ASSERT_EQ(m_session.results().size(), 5u);
    // A copy, because a successful move takes the row out of the session's results and the URL is
    // still compared afterwards.
    const FileSearchResult victim = m_session.results()[1];
    m_coordinator.moveToTrash(victim);
    // The move runs off the main thread, so its message arrives only while events are being
    // processed.
    ASSERT_TRUE(testing::waitUntil([&] { return !m_host.successes.isEmpty(); }));
    EXPECT_EQ(m_host.successes.back(), "Moved to Trash");
    EXPECT_EQ(m_desktop.trashed, std::vector<QUrl> {victim.url});
    EXPECT_EQ(m_session.results().size(), 4u);

    m_desktop.trashError = QStringLiteral("Permission denied.");
    m_coordinator.moveToTrash(m_session.results()[0]);
    ASSERT_TRUE(testing::waitUntil([&] { return !m_host.failures.empty(); }));
    EXPECT_EQ(m_host.failures[0], std::make_tuple(QString("Couldn’t Move abc-one.txt to Trash"), QString("Permission denied."), QString("trash")));
    // A failed move leaves the row in place: four results remain, as after the first move.
    EXPECT_EQ(m_session.results().size(), 4u);
}

} // namespace
} // namespace kv::files
