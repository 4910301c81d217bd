/*
 * Checks the scanner, the session, the removal sequence and the coordinator, mostly against small
 * homes made in temporary folders. The scanner tests start a session whose work runs inline, so a
 * plan can be checked as soon as start returns; FixtureApp supplies the files and
 * inlineEnvironment the settings. No removal is really performed: Recorder stands in for the
 * dialogs, the quitting and the moving, logs the calls in order and answers at once. The
 * coordinator tests join both halves and log what reaches the injected services.
 */
#include "uninstall/uninstall_coordinator.h"

#include "testing/temp_home.h"

#include <QDir>
#include <QFile>

#include <map>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kv::uninstall {
namespace {

// An AppImage with its entry, its settings by identifier, its cache by name, a link to it and
// things never to propose.
struct FixtureApp {
    // The entry's Exec line points at the AppImage, so the AppImage is what the tests expect as
    // the application, and the entry file becomes one of its leftovers.
    explicit FixtureApp(const testing::TemporaryHome& home)
    {
        image = home.writeFile(QStringLiteral("Applications/Fixture.AppImage"), "#!/bin/sh\n");
        QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        entry = home.writeFile(QStringLiteral(".local/share/applications/org.example.Fixture.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Fixture\nExec=" + image.toUtf8() + "\n");
        // section with 0 and -2 drops the last piece, so config is the folder org.example.Fixture
        // and not the file written into it; the cache below is cut the same way.
        config = home.writeFile(QStringLiteral(".config/org.example.Fixture/settings.ini"), "a=1\n").section(u'/', 0, -2);
        cache = home.writeFile(QStringLiteral(".cache/Fixture/blob"), QByteArray(3000, 'x')).section(u'/', 0, -2);
        // This name matches the application's, yet the tests expect no row for it.
        home.writeFile(QStringLiteral(".ssh/Fixture"), "key");
        home.writeFile(QStringLiteral(".config/unrelated/x"), "x");
        // This identifier begins with the fixture's own, which must not be enough for a match. The
        // second test passes no other identifiers and still expects no row for it.
        home.writeFile(QStringLiteral(".local/share/org.example.FixturePro/x"), "x");
        QDir().mkpath(home.path() + QStringLiteral("/.local/bin"));
        link = home.path() + QStringLiteral("/.local/bin/fixture");
        // The relative destination counts from .local/bin, two levels below the home, so the
        // scanner must resolve it before comparing it with the AppImage.
        QFile::link(QStringLiteral("../../Applications/Fixture.AppImage"), link);
        app.id = entry;
        app.name = QStringLiteral("Fixture");
        app.url = QUrl::fromLocalFile(entry);
        app.bundleID = QStringLiteral("org.example.Fixture");
        app.kind = AppEntry::Kind::application;
    }
    QString image, entry, config, cache, link;
    AppEntry app;
};

// Points a session at the temporary home and keeps the machine out of the result: no path belongs
// to a package, and the work runs inline, so start returns with the search and the measuring done.
UninstallSession::Environment inlineEnvironment(const testing::TemporaryHome& home)
{
    UninstallSession::Environment environment;
    environment.folders = [path = home.path()] { return UninstallFolders::forHome(path); };
    environment.ownBundleID = QStringLiteral("com.lornquist.kestrova");
    environment.packageOf = [](const QString&) { return std::nullopt; };
    environment.offMain = [](std::function<void()> work) { work(); };
    return environment;
}

// The steps share one session, so their order matters: the toggles need the ready state, and reset
// comes after them because it clears the plan and the selection.
TEST(UninstallScanner, FindsTheApplicationItsFilesAndItsLinksInOrder)
{
    testing::TemporaryHome home;
    FixtureApp fixture(home);
    UninstallSession session(inlineEnvironment(home));
    session.start(fixture.app, {QStringLiteral("Fixture Pro")}, {QStringLiteral("org.example.FixturePro")}, false);
    ASSERT_EQ(session.state().kind, UninstallSessionState::Kind::ready) << session.state().message.toStdString();
    std::vector<std::pair<QString, UninstallEvidence>> rows;
    for (const UninstallCandidate& c : session.state().plan.candidates)
        rows.emplace_back(c.path, c.evidence);
    // The AppImage leads as the bundle although its path would sort last, because a capital A
    // comes after the dot. The others follow by path: .cache, .config, .local/bin, .local/share.
    EXPECT_EQ(rows, (std::vector<std::pair<QString, UninstallEvidence>>{
                        {fixture.image, UninstallEvidence::bundle},
                        {fixture.cache, UninstallEvidence::displayName},
                        {fixture.config, UninstallEvidence::bundleID},
                        {fixture.link, UninstallEvidence::binSymlink},
                        {fixture.entry, UninstallEvidence::bundleID},
                    }));
    const auto& bundle = session.state().plan.candidates.front();
    EXPECT_EQ(bundle.name, QStringLiteral("Fixture"));
    EXPECT_EQ(bundle.locationLabel, QStringLiteral("~/Applications"));
    // Name matches stay unticked; the folders were measured.
    EXPECT_EQ(*session.selection(), (std::set<QString>{fixture.image, fixture.config, fixture.link, fixture.entry}));
    // Row 1 is the cache folder; its single file holds 3000 bytes and folders add none.
    EXPECT_EQ(session.state().plan.candidates[1].size, (MeasuredSize{3000, false}));

    session.toggle(fixture.cache);
    EXPECT_TRUE(session.selection()->contains(fixture.cache));
    session.toggle(fixture.cache);
    EXPECT_FALSE(session.selection()->contains(fixture.cache));
    // Four rows are still ticked here, so the flag alone is what makes canTrash false.
    session.setTrashing(true);
    EXPECT_FALSE(session.canTrash());
    session.reset();
    EXPECT_EQ(session.state().kind, UninstallSessionState::Kind::idle);
    EXPECT_FALSE(session.selection());
    session.toggle(fixture.config); // nothing to toggle while idle
    EXPECT_FALSE(session.selection());
}

// What a program leaves for other programs to load: its bus activation file, a thumbnailer,
// the file manager's actions and scripts, and audio plug-ins in the home's plug-in folders.
// The plug-in folders themselves are never proposed.
TEST(UninstallScanner, FindsWhatTheProgramLeftForOtherProgramsToLoad)
{
    testing::TemporaryHome home;
    FixtureApp fixture(home);
    // Names in lower case such as fixture.thumbnailer count as matches by display name, while
    // those carrying the full identifier count as matches by bundle ID.
    const struct {
        const char* path;
        UninstallEvidence evidence;
    } leftovers[] = {
        {".local/share/dbus-1/services/org.example.Fixture.service", UninstallEvidence::bundleID},
        {".local/share/thumbnailers/fixture.thumbnailer", UninstallEvidence::displayName},
        {".local/share/kio/servicemenus/org.example.Fixture.desktop", UninstallEvidence::bundleID},
        {".local/share/file-manager/actions/fixture.desktop", UninstallEvidence::displayName},
        {".local/share/nautilus/scripts/Fixture", UninstallEvidence::displayName},
        {".lv2/Fixture.lv2/manifest.ttl", UninstallEvidence::displayName},
        {".vst3/Fixture.vst3/x", UninstallEvidence::displayName},
        {".vst/Fixture.so", UninstallEvidence::displayName},
        {".clap/Fixture.clap", UninstallEvidence::displayName},
        {".ladspa/fixture.so", UninstallEvidence::displayName},
    };
    // Both sides are maps, so the order of the rows plays no part here; a surplus row fails the
    // comparison just as a missing one does.
    std::map<QString, UninstallEvidence> expected{{fixture.image, UninstallEvidence::bundle},
                                                  {fixture.cache, UninstallEvidence::displayName},
                                                  {fixture.config, UninstallEvidence::bundleID},
                                                  {fixture.link, UninstallEvidence::binSymlink},
                                                  {fixture.entry, UninstallEvidence::bundleID}};
    for (const auto& leftover : leftovers) {
        const QString relative = QString::fromLatin1(leftover.path);
        home.writeFile(relative, "x");
        // The entry right inside its root: a plug-in bundle is a folder.
        const QStringList pieces = relative.split(u'/');
        // Below .local/share the files themselves are expected, so the full path is kept.
        // Elsewhere two pieces are: .lv2/Fixture.lv2/manifest.ttl is cut to .lv2/Fixture.lv2,
        // while .vst/Fixture.so stays whole.
        const int depth = relative.startsWith(QStringLiteral(".local/share/")) ? int(pieces.size()) : 2;
        expected.emplace(home.path() + u'/' + pieces.mid(0, depth).join(u'/'), leftover.evidence);
    }
    // Lies in the same root as the fixture's plug-in but carries another name, so it must not turn
    // up.
    home.writeFile(QStringLiteral(".lv2/Other.lv2/manifest.ttl"), "x");
    UninstallSession session(inlineEnvironment(home));
    session.start(fixture.app, {}, {}, false);
    ASSERT_EQ(session.state().kind, UninstallSessionState::Kind::ready) << session.state().message.toStdString();
    std::map<QString, UninstallEvidence> found;
    for (const UninstallCandidate& c : session.state().plan.candidates)
        found.emplace(c.path, c.evidence);
    EXPECT_EQ(found, expected);
}

// A hand-made entry "gizmo.desktop" whose program sits in ~/.local/bin: the program goes with
// the entry, and folders named like its plain ID are matches by name, listed but not ticked.
TEST(UninstallScanner, AnEntrysOwnProgramGoesWithItAndAPlainIDIsOnlyAName)
{
    testing::TemporaryHome home;
    const QString program = home.writeFile(QStringLiteral(".local/bin/gizmo"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The %F in Exec is a field code for the files to open; it must not end up in the program's
    // path, which is compared with program below.
    const QString entry = home.writeFile(QStringLiteral(".local/share/applications/gizmo.desktop"),
                                         "[Desktop Entry]\nType=Application\nName=Gizmo Tool\nExec=" + program.toUtf8() + " %F\n");
    const QString config = home.writeFile(QStringLiteral(".config/gizmo/settings.ini"), "a=1\n").section(u'/', 0, -2);
    // A file named exactly like the entry, in another root, counts as a match by identifier,
    // unlike the folder gizmo, which shares just the plain name.
    const QString autostart = home.writeFile(QStringLiteral(".config/autostart/gizmo.desktop"), "[Desktop Entry]\n");
    AppEntry app;
    app.id = entry;
    app.name = QStringLiteral("Gizmo Tool");
    app.url = QUrl::fromLocalFile(entry);
    app.bundleID = QStringLiteral("gizmo");
    app.kind = AppEntry::Kind::application;
    UninstallSession session(inlineEnvironment(home));
    session.start(app, {}, {}, false);
    ASSERT_EQ(session.state().kind, UninstallSessionState::Kind::ready) << session.state().message.toStdString();
    std::vector<std::pair<QString, UninstallEvidence>> rows;
    for (const UninstallCandidate& c : session.state().plan.candidates)
        rows.emplace_back(c.path, c.evidence);
    // Here the entry is the application itself and the program is a row of its own, the reverse of
    // the AppImage fixture. The program carries binSymlink though it is a plain file, as discover
    // gives that evidence to an entry's program.
    EXPECT_EQ(rows, (std::vector<std::pair<QString, UninstallEvidence>>{
                        {entry, UninstallEvidence::bundle},
                        {autostart, UninstallEvidence::bundleID},
                        {config, UninstallEvidence::displayName},
                        {program, UninstallEvidence::binSymlink},
                    }));
    EXPECT_EQ(*session.selection(), (std::set<QString>{entry, autostart, program}));
}

// Two separate cases: a target with this program's own identifier fails the whole run, while a
// packaged one still gets a plan, with a row that cannot be ticked.
TEST(UninstallScanner, RefusesItselfAndAPackagedEntryIsLockedWithItsCommand)
{
    testing::TemporaryHome home;
    FixtureApp fixture(home);
    auto environment = inlineEnvironment(home);
    // Differs from the fixture's identifier in case and by a trailing space, and must still be
    // recognised as the same.
    environment.ownBundleID = QStringLiteral("ORG.example.fixture ");
    UninstallSession own(environment);
    own.start(fixture.app, {}, {}, false);
    EXPECT_EQ(own.state().kind, UninstallSessionState::Kind::failed);
    EXPECT_EQ(own.state().message, QStringLiteral("Kestrova can’t uninstall this app."));

    // An entry outside the home that a package owns.
    const QString system = home.writeFile(QStringLiteral("usr/share/applications/org.example.Packaged.desktop"),
                                          "[Desktop Entry]\nType=Application\nName=Packaged\nExec=/bin/true\n");
    auto packaged = inlineEnvironment(home);
    // The home is moved down to the subfolder user, so the entry under usr/share lies outside it
    // and the scanner asks packageOf; inside the home that lookup is not used.
    packaged.folders = [path = home.path()] { return UninstallFolders::forHome(path + QStringLiteral("/user")); };
    packaged.packageOf = [system](const QString& path) -> std::optional<QString> {
        if (path == system)
            return QStringLiteral("sudo apt remove packaged");
        return std::nullopt;
    };
    UninstallSession session(packaged);
    AppEntry entry = fixture.app;
    entry.url = QUrl::fromLocalFile(system);
    entry.bundleID = QStringLiteral("org.example.Packaged");
    session.start(entry, {}, {}, false);
    ASSERT_EQ(session.state().kind, UninstallSessionState::Kind::ready);
    ASSERT_EQ(session.state().plan.candidates.size(), 1u);
    const UninstallCandidate& row = session.state().plan.candidates.front();
    EXPECT_EQ(row.protection, UninstallProtection::packageManaged);
    EXPECT_EQ(row.removalCommand, QStringLiteral("sudo apt remove packaged"));
    EXPECT_TRUE(session.selection()->empty());
    // toggle ticks removable rows alone, so a locked one leaves the selection empty and canTrash
    // false.
    session.toggle(row.path);
    EXPECT_TRUE(session.selection()->empty());
    EXPECT_FALSE(session.canTrash());
}

// A Flatpak of the user's own installation is flatpak's to remove: its entry is a link that
// flatpak made and remakes, so moving it would leave the application installed.
TEST(UninstallScanner, AUserFlatpakIsLeftToFlatpakWithItsCommand)
{
    testing::TemporaryHome home;
    const QString exports = QStringLiteral(".local/share/flatpak/exports/share/applications/");
    // The real entry file lies in the application's own tree; the exported path made below is a
    // link to it.
    const QString installed = home.writeFile(
        QStringLiteral(".local/share/flatpak/app/org.example.Flat/current/active/export/share/applications/org.example.Flat.desktop"),
        "[Desktop Entry]\nType=Application\nName=Flat\nExec=/usr/bin/flatpak run --branch=stable org.example.Flat\n");
    QDir().mkpath(home.path() + u'/' + exports);
    const QString entryPath = home.path() + u'/' + exports + QStringLiteral("org.example.Flat.desktop");
    // Three levels up from exports/share/applications is the flatpak folder, where app begins.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../../app/org.example.Flat/current/active/export/share/applications/org.example.Flat.desktop"),
                            entryPath));
    // QFile::exists follows links, so this fails if the relative destination does not reach the
    // file.
    ASSERT_TRUE(QFile::exists(entryPath)) << installed.toStdString();
    // Dropping the last two pieces, config and x, leaves the folder .var/app/org.example.Flat,
    // which is the row expected for the data.
    const QString data = home.writeFile(QStringLiteral(".var/app/org.example.Flat/config/x"), "x").section(u'/', 0, -3);
    AppEntry app;
    app.id = entryPath;
    app.name = QStringLiteral("Flat");
    app.url = QUrl::fromLocalFile(entryPath);
    app.bundleID = QStringLiteral("org.example.Flat");
    app.kind = AppEntry::Kind::application;
    UninstallSession session(inlineEnvironment(home));
    session.start(app, {}, {}, false);
    ASSERT_EQ(session.state().kind, UninstallSessionState::Kind::ready) << session.state().message.toStdString();
    const auto& candidates = session.state().plan.candidates;
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].path, entryPath);
    EXPECT_EQ(candidates[0].protection, UninstallProtection::packageManaged);
    EXPECT_EQ(candidates[0].removalCommand, QStringLiteral("flatpak uninstall --user org.example.Flat"));
    EXPECT_EQ(candidates[1].path, data);
    EXPECT_EQ(*session.selection(), (std::set<QString>{data}));
}

TEST(UninstallScanner, MeasuresUpToTheItemLimit)
{
    // The session walks each folder with the limit of 250,000 items; the boundary itself is the
    // same at any limit, so it is checked at a thousand (a quarter of a million files take a
    // loaded machine over a minute to make and walk).
    static_assert(kMeasureItemLimit == 250'000);
    constexpr int limit = 1'000;
    testing::TemporaryHome home;
    const QString folder = home.path() + QStringLiteral("/many");
    QDir().mkpath(folder);
    const QByteArray base = QFile::encodeName(folder);
    // Writes a file of two bytes. The assertions need a function without a result, and a failed
    // one leaves the lambda, not the test.
    auto make = [&](int index) {
        const QByteArray path = base + "/f" + QByteArray::number(index);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "ab", 2), 2);
        ::close(fd);
    };
    for (int i = 0; i < limit; ++i)
        make(i);
    EXPECT_EQ(measureFolder(folder, limit), (MeasuredSize{2 * limit, false}));
    make(limit);
    const auto bounded = measureFolder(folder, limit);
    ASSERT_TRUE(bounded);
    EXPECT_TRUE(bounded->isLowerBound);
    // The walk stops at the 1001st item, having added 1000 files of 2 bytes. Equal sizes make the
    // 2000 independent of the order in which the files are listed.
    EXPECT_EQ(bounded->bytes, 2 * limit);
    // Under the default limit the same folder is measured whole.
    EXPECT_EQ(measureFolder(folder), (MeasuredSize{2 * (limit + 1), false}));
    CancellationSource cancel;
    cancel.cancel();
    EXPECT_FALSE(measureFolder(folder, kMeasureItemLimit, cancel.token()));
}

TEST(UninstallScanner, AFolderIsMeasuredByWhatItHoldsAndItsSubfoldersCountAsItems)
{
    testing::TemporaryHome home;
    const QString folder = home.path() + QStringLiteral("/nested");
    QDir().mkpath(folder + QStringLiteral("/a/b"));
    QDir().mkpath(folder + QStringLiteral("/empty"));
    QFile file(folder + QStringLiteral("/a/b/three"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    // Four items: a, a/b, a/b/three and empty; only the file has bytes.
    EXPECT_EQ(measureFolder(folder), (MeasuredSize{3, false}));
    EXPECT_EQ(measureFolder(folder + QStringLiteral("/empty")), (MeasuredSize{0, false}));
    // The limit equals the number of items, so the result is complete. With 3, the items a, empty
    // and a/b use up the limit before a/b/three is reached, and the sum is marked as a lower
    // bound.
    EXPECT_EQ(measureFolder(folder, 4), (MeasuredSize{3, false}));
    const auto bounded = measureFolder(folder, 3);
    ASSERT_TRUE(bounded);
    EXPECT_TRUE(bounded->isLowerBound);
}

// The removal sequence through its injected functions.
struct Recorder {
    std::vector<QString> calls;
    bool confirmAnswer = true;
    bool quitAnswer = true;
    UninstallReport report;

    // The functions capture this, so the recorder must outlive the operation. Those with a
    // callback call it before they return, so the whole sequence is over when run returns.
    UninstallOperation operation()
    {
        UninstallOperation op;
        op.confirm = [this](const QString& title, const QString& message, std::function<void(bool)> answer) {
            calls.push_back(QStringLiteral("confirm: ") + title + u'|' + message);
            answer(confirmAnswer);
        };
        op.quit = [this](const QString& id, const QString&, std::function<void(bool)> done) {
            calls.push_back(QStringLiteral("quit: ") + id);
            done(quitAnswer);
        };
        op.moveToTrash = [this](std::vector<UninstallCandidate> candidates, std::function<void(UninstallReport)> done) {
            // Logs the number of rows asked for and then hands back the prepared report, whatever
            // the rows were, so a test can report another outcome than the request.
            calls.push_back(QStringLiteral("trash: %1").arg(candidates.size()));
            done(report);
        };
        op.showNotice = [this](const QString& title, const QString& message, std::function<void()> dismissed) {
            calls.push_back(QStringLiteral("notice: ") + title + u'|' + message);
            dismissed();
        };
        op.showMessage = [this](const QString& text) { calls.push_back(QStringLiteral("message: ") + text); };
        return op;
    }
};

// Each case sets the answers to the prompts and the report of the move, then compares the complete
// list of calls, so a step too many or out of order fails too.
TEST(UninstallOperation, ConfirmsQuitsMovesAndReports)
{
    auto candidate = [](int i, std::optional<std::int64_t> bytes) {
        UninstallCandidate c;
        c.path = QStringLiteral("/x/%1").arg(i);
        c.name = QStringLiteral("item%1").arg(i);
        if (bytes)
            c.size = MeasuredSize{*bytes, false};
        return c;
    };
    AppEntry app;
    app.name = QStringLiteral("Fixture");
    app.bundleID = QStringLiteral("org.example.Fixture");
    // The third row has no size, so the total in the prompt is 1,000,000 + 2,000,000 while the
    // count is still 3.
    const std::vector<UninstallCandidate> three = {candidate(1, 1'000'000), candidate(2, 2'000'000), candidate(3, std::nullopt)};
    const QString title = QStringLiteral("confirm: Uninstall “Fixture”?|3 items (") + formatByteCount(3'000'000)
        + QStringLiteral(") will be moved to the Trash, where you can put them back.");
    std::vector<UninstallCandidate> seven;
    UninstallReport mixed;
    // Seven failures are more than the notice lists: it names f0 to f4 and sums up the rest as 2
    // more.
    for (int i = 0; i < 7; ++i)
        mixed.failed.push_back({QStringLiteral("f%1").arg(i), QStringLiteral("denied")});
    mixed.trashed = {candidate(8, 5), candidate(9, 5)};
    // A quit is expected even where running is false; that flag just adds the sentence about
    // quitting to the prompt. The closing message counts what the report says was moved, 2, not
    // the 3 rows asked for. finished is true once a report came back, even if nothing was moved.
    struct Case {
        const char* what;
        bool confirm, quit, running;
        UninstallReport report;
        std::vector<QString> calls;
        bool finished;
    } cases[] = {
        {"declined", false, true, false, {}, {title}, false},
        {"all moved", true, true, true, {{three[0], three[1]}, {}},
         {title + QStringLiteral(" Fixture will quit first."), QStringLiteral("quit: org.example.Fixture"),
          QStringLiteral("trash: 3"),
          QStringLiteral("message: Moved 2 items to the Trash · ") + formatByteCount(3'000'000)},
         true},
        {"did not quit", true, false, false, {},
         {title, QStringLiteral("quit: org.example.Fixture"),
          QStringLiteral("notice: Nothing Was Moved|Fixture didn’t quit. Quit it, then try again.")},
         false},
        {"some failed", true, true, false, mixed,
         {title, QStringLiteral("quit: org.example.Fixture"), QStringLiteral("trash: 3"),
          QStringLiteral("notice: Some Items Weren’t Moved|f0 — denied\nf1 — denied\nf2 — denied\nf3 — denied\nf4 — denied\nand 2 more.")},
         true},
        {"nothing moved", true, true, false, {{}, {{QStringLiteral("a"), QStringLiteral("gone")}}},
         {title, QStringLiteral("quit: org.example.Fixture"), QStringLiteral("trash: 3"),
          QStringLiteral("notice: Nothing Was Moved|a — gone")},
         true},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        recorder.confirmAnswer = c.confirm;
        recorder.quitAnswer = c.quit;
        recorder.report = c.report;
        UninstallSession session;
        bool finished = false;
        // The last callback runs after the report; the trashing flag has to be down by then, and
        // done hands control back.
        recorder.operation().run(app, three, c.running, session, [&](const UninstallReport&, std::function<void()> done) {
            finished = true;
            EXPECT_FALSE(session.isTrashing());
            done();
        });
        EXPECT_EQ(recorder.calls, c.calls) << c.what;
        EXPECT_EQ(finished, c.finished) << c.what;
        EXPECT_FALSE(session.isTrashing()) << c.what;
    }
}

// Removes twice on one plan: first a leftover, then the AppImage. Both lead off the screen, but
// the second goes through forgetApplication first.
TEST(UninstallCoordinator, ForgetsTheApplicationOnlyWhenItsOwnFileWentAndLeavesTheScreen)
{
    testing::TemporaryHome home;
    FixtureApp fixture(home);
    UninstallSession session(inlineEnvironment(home));
    Recorder recorder;
    std::vector<QString> effects;
    UninstallCoordinator::Services services;
    services.session = &session;
    services.operation = recorder.operation();
    AppEntry other = fixture.app;
    other.id = QStringLiteral("/other.desktop");
    other.name = QStringLiteral("Other");
    other.bundleID = QStringLiteral("org.example.Other");
    services.applications = [&] { return std::vector<AppEntry>{fixture.app, other}; };
    services.isRunning = [](const AppEntry&) { return false; };
    services.showScreen = [&] { effects.push_back(QStringLiteral("show")); };
    services.leaveScreen = [&] { effects.push_back(QStringLiteral("leave")); };
    // Holds the callback of forgetApplication, so the test decides when the rescan is over.
    std::function<void()> scanned;
    services.forgetApplication = [&](const AppEntry& e, std::function<void()> done) {
        effects.push_back(QStringLiteral("forget ") + *e.bundleID);
        scanned = std::move(done);
    };
    services.copyText = [&](const QString& text) {
        effects.push_back(QStringLiteral("copy ") + text);
        return true;
    };
    UninstallCoordinator coordinator(services);

    // A command is not an application, so open must neither start a run nor show the screen; the
    // list of effects below holds a single show.
    AppEntry command = fixture.app;
    command.kind = AppEntry::Kind::command;
    coordinator.open(command);
    EXPECT_EQ(session.state().kind, UninstallSessionState::Kind::idle);

    coordinator.open(fixture.app);
    ASSERT_EQ(session.state().kind, UninstallSessionState::Kind::ready);
    coordinator.copyPath(session.state().plan.candidates.front());
    // Row 2 is the settings folder, after the AppImage and the cache. The recorder moves nothing
    // on disk, and the plan is used again for the second removal.
    recorder.report.trashed = {session.state().plan.candidates[2]}; // the settings only
    coordinator.trashSelected();
    recorder.report.trashed = {session.state().plan.candidates.front()}; // the AppImage
    coordinator.trashSelected();
    // The launcher it goes back to has been rescanned without the application.
    EXPECT_EQ(effects.back(), QStringLiteral("forget org.example.Fixture"));
    // The leave after the forget must wait for this callback: until it is called, the forget is
    // the last effect.
    ASSERT_TRUE(scanned);
    scanned();
    EXPECT_EQ(effects, (std::vector<QString>{QStringLiteral("show"), QStringLiteral("copy ") + fixture.image,
                                             QStringLiteral("leave"), QStringLiteral("forget org.example.Fixture"),
                                             QStringLiteral("leave")}));
    session.reset();
    effects.clear();
    coordinator.trashSelected(); // no run: nothing happens
    EXPECT_TRUE(effects.empty());
}

// Return with nothing ticked says why nothing moved and how to go on: the lock's reason with its
// removal command where every row is locked, else how to tick; it never starts a removal.
TEST(UninstallCoordinator, ReturnWithNothingTickedSaysWhatToDoInstead)
{
    testing::TemporaryHome home;
    FixtureApp fixture(home);
    const QString system = home.writeFile(QStringLiteral("usr/share/applications/org.example.Packaged.desktop"),
                                          "[Desktop Entry]\nType=Application\nName=Packaged\nExec=/bin/true\n");
    auto packaged = inlineEnvironment(home);
    packaged.folders = [path = home.path()] { return UninstallFolders::forHome(path + QStringLiteral("/user")); };
    packaged.packageOf = [system](const QString& path) -> std::optional<QString> {
        if (path == system)
            return QStringLiteral("sudo apt remove packaged");
        return std::nullopt;
    };
    AppEntry entry = fixture.app;
    entry.name = QStringLiteral("Packaged");
    entry.url = QUrl::fromLocalFile(system);
    entry.bundleID = QStringLiteral("org.example.Packaged");

    // The locked round uses a packaged entry outside its home, the other the fixture with its
    // removable rows; both end with nothing ticked and must give a message of their own.
    for (const bool locked : {true, false}) {
        UninstallSession session(locked ? packaged : inlineEnvironment(home));
        Recorder recorder;
        QStringList messages;
        UninstallCoordinator::Services services;
        services.session = &session;
        services.operation = recorder.operation();
        // Besides the session and the operation this is the one service set, so open and
        // trashSelected have to get by without the others.
        services.showFailure = [&](const QString& text) { messages << text; };
        UninstallCoordinator coordinator(services);
        coordinator.open(locked ? entry : fixture.app);
        ASSERT_EQ(session.state().kind, UninstallSessionState::Kind::ready);
        // The locked plan starts with no ticks, so this changes just the other one. Toggling
        // alters the selection and not the plan, so the loop over the rows is unaffected.
        for (const UninstallCandidate& c : session.state().plan.candidates)
            if (session.selection()->contains(c.path))
                session.toggle(c.path);
        ASSERT_TRUE(session.selectedCandidates().empty());
        coordinator.trashSelected();
        // No call at all, not even the prompt, may reach the operation.
        EXPECT_TRUE(recorder.calls.empty()) << QStringList(recorder.calls.begin(), recorder.calls.end()).join(u'|').toStdString();
        EXPECT_EQ(messages, QStringList{locked ? QStringLiteral("Packaged can’t be moved to the Trash. Installed by the system’s package "
                                                                "manager. Remove it there with “sudo apt remove packaged”.")
                                               : QStringLiteral("Nothing is ticked. Tick the files to move to the Trash with Ctrl+Return.")});
    }
}

// A path the clipboard refused is never said to be copied (the copy says it failed).
TEST(UninstallCoordinator, APathTheClipboardRefusedIsNotSaidToBeCopied)
{
    testing::TemporaryHome home;
    FixtureApp fixture(home);
    UninstallSession session(inlineEnvironment(home));
    UninstallCoordinator::Services services;
    services.session = &session;
    // Captured by reference, so the same coordinator first meets a refusal and then a success.
    bool takes = false;
    QStringList messages;
    services.copyText = [&](const QString&) { return takes; };
    services.showMessage = [&](const QString& text) { messages << text; };
    UninstallCoordinator coordinator(services);
    coordinator.open(fixture.app);
    ASSERT_EQ(session.state().kind, UninstallSessionState::Kind::ready);
    const UninstallCandidate candidate = session.state().plan.candidates.front();
    coordinator.copyPath(candidate);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    takes = true;
    coordinator.copyPath(candidate);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Copied path")});
}

} // namespace
} // namespace kv::uninstall
