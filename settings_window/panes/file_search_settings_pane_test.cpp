// The File Search pane offscreen over in-memory stores: the status line, the feature switch
// dimming the sections that depend on it, "Rebuild Index", and the scope and pattern editors as
// the user drives them; screenshots with the feature on and off, light and dark, in the build
// folder ("screenshots/settings-window").
#include "settings_window/panes/file_search_settings_pane.h"

#include "files/core/search_policy.h"
#include "files/file_search_settings_edits.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/settings_window_fixture.h"
#include "testing/event_loop.h"
#include "testing/held_fuse_mount.h"

#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace kv::files {
namespace {

using T = SettingsTab;
using testing::SettingsWindowRig;
using testing::dimmed;
using testing::sectionOf;

QJsonObject statusObject(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(FileSearchSettingsPane, StatusLines)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    // 2001-01-01 is 978307200 s after 1970; the status carries seconds since then.
    const qint64 fiveMinutesAgo = 1'800'000'000 - 978'307'200 - 300;
    struct Row {
        QByteArray json;
        FileIndexStatusLine line;
    };
    const std::vector<Row> rows {
        {R"({"off":{}})", {"Not indexed", false, false}},
        {R"({"needsAccess":{}})", {"Waiting for Full Disk Access", false, false}},
        {R"({"building":{"items":12345}})", {"Indexing… 12,345 items", true, false}},
        {R"({"ready":{"items":1200000,"builtAt":)" + QByteArray::number(fiveMinutesAgo) + "}}",
         {"1,200,000 items · Built 5 minutes ago", false, true}},
        {R"({"failed":{}})", {"The last build failed", false, true}},
        {R"({"failed":{"reason":"File too large","diskFull":true}})",
         {"The last build failed: the disk is full (File too large). Free some space, then choose Rebuild Index.", false, true}},
        {R"({"ready":{"items":3,"watchesLimited":true,"builtAt":)" + QByteArray::number(fiveMinutesAgo) + "}}",
         {"3 items · Built 5 minutes ago\nSome folders are not followed as they change: the system's limit of folder watches is "
          "reached. Their changes show after Rebuild Index; to follow them all, raise the limit: sudo sysctl "
          "fs.inotify.max_user_watches=524288 (and in /etc/sysctl.d to keep it).",
          false, true}},
        {R"({"failed":{"reason":"Input/output error"}})",
         {"The last build failed: Input/output error. Choose Rebuild Index to try again.", false, true}},
        {R"({"ready":{"items":"many"}})", {"Not indexed", false, false}}, // unreadable counts as off
        {"{}", {"Not indexed", false, false}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fileIndexStatusLine(statusObject(row.json), now, english), row.line) << row.json.toStdString();

    const struct {
        qint64 secondsAgo;
        const char* text;
    } times[] {{0, "now"},           {30, "30 seconds ago"}, {3 * 60, "3 minutes ago"}, {3 * 3600 + 59, "3 hours ago"},
               {86400, "yesterday"}, {3 * 86400, "3 days ago"}, {8 * 86400, "last week"}, {400 * 86400, "last year"}};
    for (const auto& time : times)
        EXPECT_EQ(relativeBuildTime(now.addSecs(-time.secondsAgo), now, english), QString::fromUtf8(time.text)) << time.secondsAgo;
}

struct PaneRig : SettingsWindowRig {
    MainAppStatus status;
    ObserverList<> statusChanged;
    QStringList chosen;
    QStringList messages;

    PaneRig()
    {
        environment.status = [this] { return status; };
        environment.observeStatus = [this](std::function<void()> changed) { return statusChanged.add(std::move(changed)); };
        environment.chooseFolders = [this](const QString& message, QWidget*) {
            messages << message;
            return chosen;
        };
    }
    SettingsForm* openPane()
    {
        open();
        nav().navigate(T::fileSearch);
        settle();
        return form();
    }
    // The events due, and the pane's look at the scopes on disk answered and shown.
    void settle()
    {
        SettingsWindowRig::settle();
        QWidget* scopes = form() ? form()->findChild<QWidget*>(QStringLiteral("fileSearchScopes")) : nullptr;
        if (scopes)
            EXPECT_TRUE(kv::testing::waitUntil([scopes] { return !scopes->property("scopeLookupPending").toBool(); }))
                << "the scopes were not looked up";
        SettingsWindowRig::settle();
    }
    void send(const char* fileIndex)
    {
        status.fileIndex = statusObject(fileIndex);
        statusChanged.notify();
        settle();
    }
    template <typename W>
    W* find(const char* name)
    {
        return form()->findChild<W*>(QString::fromLatin1(name));
    }
    std::vector<QWidget*> named(const char* name)
    {
        std::vector<QWidget*> found;
        for (QWidget* w : form()->findChildren<QWidget*>(QString::fromLatin1(name)))
            found.push_back(w);
        return found;
    }
    QStringList scopeTitles()
    {
        QStringList titles;
        for (QWidget* row : named("searchScopeRow"))
            titles << row->findChild<QLabel*>(QStringLiteral("scopeTitle"))->toolTip();
        return titles;
    }
    QStringList patterns()
    {
        QStringList shown;
        for (QWidget* row : named("ignorePatternRow"))
            shown << row->findChild<QLabel*>()->toolTip();
        return shown;
    }
};

TEST(FileSearchSettingsPane, SwitchDimsWhatDependsOnItAndRebuildFollowsTheStatus)
{
    PaneRig rig;
    SettingsForm* form = rig.openPane();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->tab(), T::fileSearch);
    auto* rebuild = rig.find<QPushButton>("rebuildFileIndex");
    ASSERT_NE(rebuild, nullptr);
    QWidget* const dependent[] {sectionOf(rebuild), sectionOf(rig.find<QWidget>("fileSearchScopes")),
                                sectionOf(rig.find<QWidget>("fileSearchIgnorePatterns"))};
    for (QWidget* section : dependent)
        EXPECT_TRUE(dimmed(section));
    // Before any status: "Not indexed", nothing to rebuild.
    EXPECT_EQ(rig.find<QLabel>("fileIndexStatus")->text(), "Not indexed");
    EXPECT_FALSE(rebuild->isEnabled());

    // The feature's switch is the first switch of the pane; the sections follow it.
    auto* enable = form->findChild<SettingsSwitch*>();
    ASSERT_NE(enable, nullptr);
    EXPECT_TRUE(enable->isEnabled());
    enable->click();
    rig.settle();
    EXPECT_TRUE(rig.settings.fileSearchEnabled.value());
    for (QWidget* section : dependent)
        EXPECT_FALSE(dimmed(section));

    rig.send(R"({"building":{"items":40}})");
    EXPECT_EQ(rig.find<QLabel>("fileIndexStatus")->text(), "Indexing… 40 items");
    EXPECT_TRUE(rig.find<QWidget>("fileIndexSpinner")->isVisibleTo(form));
    EXPECT_FALSE(rebuild->isEnabled());
    rig.send(R"({"failed":{}})");
    EXPECT_FALSE(rig.find<QWidget>("fileIndexSpinner")->isVisibleTo(form));
    ASSERT_TRUE(rebuild->isEnabled());
    rebuild->click();
    EXPECT_EQ(rig.sent, std::vector<SettingsActionKind> {SettingsActionKind::rebuildFileIndex});

    rig.settings.fileSearchEnabled.set(false);
    rig.settle();
    for (QWidget* section : dependent)
        EXPECT_TRUE(dimmed(section));
}

TEST(FileSearchSettingsPane, ScopesTheLastBuildCouldNotReadSaySoUnderTheirRow)
{
    PaneRig rig;
    rig.settings.fileSearchEnabled.set(true);
    const QString home = QDir(rig.environment.paths.home()).canonicalPath();
    QDir().mkpath(home + "/Documents");
    rig.settings.fileSearchScopes.set({"~", "~/Documents", "/srv/private"});
    rig.openPane();
    const auto notes = [&rig] {
        QStringList shown;
        for (QWidget* line : rig.named("scopeRefusedLine")) {
            auto* label = line->findChild<QLabel*>(QStringLiteral("scopeRefused"));
            shown << (label ? label->text() : QStringLiteral("(no sentence)"));
        }
        return shown;
    };
    EXPECT_TRUE(notes().isEmpty());

    const QByteArray h = home.toUtf8();
    rig.send(QByteArray(R"({"ready":{"items":9,"builtAt":0,"refused":[{"root":")" + h + R"(","count":7,"first":[")" + h +
                        R"(/a",")" + h + R"(/b"]},{"root":")" + h + R"(/Documents","count":1,"first":[")" + h +
                        R"(/Documents/tax"]}]}})")
                 .constData());
    EXPECT_EQ(notes(), (QStringList {
        "7 folders here could not be read: their owner or permissions keep Kestrova out, so their files are not found. "
        "First: ~/a, ~/b. Add them to Ignore Patterns to leave them out, or let your account read them (chmod u+rx, "
        "or ask their owner), then choose Rebuild Index.",
        "~/Documents/tax could not be read: its owner or permissions keep Kestrova out, so its files are not found. "
        "Add it to Ignore Patterns to leave it out, or let your account read it (chmod u+rx, or ask its owner), then "
        "choose Rebuild Index."}));
    // Each note sits right under the row of its scope.
    QWidget* body = rig.find<QWidget>("fileSearchScopes");
    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    ASSERT_EQ(rows->count(), 5);
    EXPECT_EQ(rows->itemAt(1)->widget()->objectName(), "scopeRefusedLine");
    EXPECT_EQ(rows->itemAt(3)->widget()->objectName(), "scopeRefusedLine");

    // A scope left out as a whole is named as such, with why and how to go on; a build under way
    // keeps the last answer until it has its own, and a clean build clears it.
    rig.send(R"({"ready":{"items":9,"builtAt":0,"refused":[{"root":"/srv/private","count":1,"first":["/srv/private"],"lost":"refused"}]}})");
    ASSERT_EQ(notes().size(), 1);
    EXPECT_TRUE(notes()[0].startsWith("This folder could not be read: its owner or permissions keep Kestrova out")) << notes()[0].toStdString();
    EXPECT_TRUE(notes()[0].endsWith("then choose Rebuild Index.")) << "a folder made readable is found at the next build";
    EXPECT_EQ(static_cast<QVBoxLayout*>(body->layout())->itemAt(3)->widget()->objectName(), "scopeRefusedLine");
    rig.send(QByteArray(R"({"ready":{"items":9,"builtAt":0,"refused":[{"root":")" + h + R"(/Documents","count":0,"first":[],"lost":"vanished"},)"
                        R"({"root":"/srv/private","count":0,"first":[],"lost":"failed","error":"Transport endpoint is not connected"}]}})")
                 .constData());
    EXPECT_EQ(notes(), (QStringList {
        "This folder went away while it was being indexed (unmounted, moved or removed), so none of its files are found. "
        "When it is back, it is indexed the next time File Search opens, or choose Rebuild Index.",
        "This folder could not be read (Transport endpoint is not connected), so none of its files are found. If it is on a "
        "disk or a network share, mount it again: it is indexed the next time File Search opens, or choose Rebuild Index."}));
    // A share whose server does not answer: left out of this build, and said so.
    rig.send(R"({"ready":{"items":9,"builtAt":0,"refused":[{"root":"/srv/private","count":0,"first":[],"lost":"notAnswering"}]}})");
    ASSERT_EQ(notes().size(), 1);
    EXPECT_TRUE(notes()[0].startsWith("This folder does not answer")) << notes()[0].toStdString();
    EXPECT_TRUE(notes()[0].contains("File Search left it out of this build")) << notes()[0].toStdString();
    rig.send(QByteArray(R"({"ready":{"items":9,"builtAt":0,"refused":[{"root":")" + h + R"(/Documents","count":0,"first":[],"lost":"vanished"},)"
                        R"({"root":"/srv/private","count":0,"first":[],"lost":"failed","error":"Transport endpoint is not connected"}]}})")
                 .constData());
    rig.send(R"({"building":{"items":3}})");
    EXPECT_EQ(notes().size(), 2);
    rig.send(R"({"ready":{"items":9,"builtAt":0}})");
    EXPECT_TRUE(notes().isEmpty());

    // A scope that is a link to a folder whose name is not UTF-8, which the report names by its
    // bytes, is told under its row too.
    const QByteArray oldDisk = QFile::encodeName(home) + "/st\xFF" "ck";
    ASSERT_EQ(::mkdir(oldDisk.constData(), 0700), 0);
    ASSERT_EQ(::symlink(oldDisk.constData(), QFile::encodeName(home + "/old-disk").constData()), 0);
    rig.settings.fileSearchScopes.set({"~/Documents", "~/old-disk"});
    rig.send(QByteArray(R"({"ready":{"items":9,"builtAt":0,"refused":[{"root":"file://)" + oldDisk.toPercentEncoding("/") +
                        R"(","count":1,"first":["file://)" + oldDisk.toPercentEncoding("/") + R"("],"lost":"refused"}]}})")
                 .constData());
    ASSERT_EQ(notes().size(), 1);
    EXPECT_EQ(static_cast<QVBoxLayout*>(body->layout())->itemAt(2)->widget()->objectName(), "scopeRefusedLine");
}

// Disks and shares mounted inside a scope are not crossed into: the note under the scope names
// them (in the home folder with "~") and says how to search them.
TEST(FileSearchSettingsPane, MountsInsideAScopeAreNamedWithHowToSearchThem)
{
    EXPECT_EQ(unsearchedMountsNote({"/home/ann/USB Stick"}, "/home/ann"),
              "~/USB Stick is another disk or share mounted inside this folder. File Search does not cross into it, so its "
              "files are not found: to search them, add ~/USB Stick with Add….");
    EXPECT_EQ(unsearchedMountsNote({"/home/ann/a", "/media/b"}, "/home/ann"),
              "2 other disks or shares are mounted inside this folder (~/a, /media/b). File Search does not cross into "
              "them, so their files are not found: to search one, add it with Add….");
    EXPECT_TRUE(unsearchedMountsNote({"/m/1", "/m/2", "/m/3", "/m/4", "/m/5"}, "/home/ann")
                    .startsWith("5 other disks or shares are mounted inside this folder (/m/1, /m/2, /m/3 and 2 more)."));
}

// A scope on a share whose server went away holds every look at it for as long as it stays
// away. The pane used to resolve the scopes as it built its rows, and the whole settings window
// hung: the rows show at once now, can be removed, and the notes follow once the disk answers.
TEST(FileSearchSettingsPane, AScopeOnAShareThatNoLongerAnswersHoldsNothingOnScreen)
{
    PaneRig rig;
    rig.settings.fileSearchEnabled.set(true);
    const QString home = QDir(rig.environment.paths.home()).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(home + "/share"));
    kv::testing::HeldFuseMount share(home + "/share");
    if (!share.isMounted())
        GTEST_SKIP() << "no right to mount a FUSE file system here";
    // Should the pane hold the test, the share goes after a while: the test then fails instead
    // of hanging.
    struct Watchdog {
        explicit Watchdog(kv::testing::HeldFuseMount& share)
            : thread([this, &share] {
                  std::unique_lock held(lock);
                  if (!ended.wait_for(held, std::chrono::seconds(60), [this] { return finished; }))
                      share.release();
              })
        {
        }
        ~Watchdog() { stop(); }
        void stop()
        {
            {
                const std::lock_guard held(lock);
                finished = true;
            }
            ended.notify_all();
            if (thread.joinable())
                thread.join();
        }
        std::mutex lock;
        std::condition_variable ended;
        bool finished = false;
        std::thread thread;
    } watchdog(share);

    rig.settings.fileSearchScopes.set({"~", "~/share/projects", "~/Documents"});
    rig.open();
    rig.nav().navigate(T::fileSearch);
    rig.SettingsWindowRig::settle();
    EXPECT_TRUE(share.isHeld()) << "the pane waited for the share";
    EXPECT_EQ(rig.scopeTitles(), (QStringList {"~", "~/share/projects", "~/Documents"}));
    // The dead scope can be taken out while the disk is still being looked at.
    rig.named("searchScopeRow")[1]->findChild<QToolButton*>(QStringLiteral("scopeRemove"))->click();
    rig.SettingsWindowRig::settle();
    EXPECT_EQ(rig.scopeTitles(), (QStringList {"~", "~/Documents"}));
    EXPECT_TRUE(share.isHeld());
    watchdog.stop();

    // Once the share is gone for good the looks end: the newest list is looked up and told of.
    share.release();
    rig.settle();
    const std::vector<QWidget*> rows = rig.named("searchScopeRow");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1]->findChild<QLabel*>(QStringLiteral("scopeMissing")), nullptr) << "~/Documents is not there";
    const std::vector<QWidget*> notes = rig.named("scopeMountsLine");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0]->findChild<QLabel*>(QStringLiteral("scopeMounts"))->text().startsWith("~/share is another disk or share"))
        << notes[0]->findChild<QLabel*>(QStringLiteral("scopeMounts"))->text().toStdString();
}

TEST(FileSearchSettingsPane, ScopesAreAddedRemovedAndRestored)
{
    PaneRig rig;
    rig.settings.fileSearchEnabled.set(true);
    const QString home = rig.environment.paths.home();
    QDir().mkpath(home + "/Documents");
    rig.settings.fileSearchScopes.set({"~", "~/Gone", "/"});
    rig.openPane();
    const QStringList titles = rig.scopeTitles();
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(titles.mid(0, 2), (QStringList {"~", "~/Gone"}));
    EXPECT_EQ(titles[2], FileSearchSettingsEdits::rootVolumeTitle()); // the root's label, else "Computer"
    const std::vector<QWidget*> rows = rig.named("searchScopeRow");
    EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("scopeMissing")), nullptr);
    EXPECT_NE(rows[1]->findChild<QLabel*>(QStringLiteral("scopeMissing")), nullptr); // marked, kept in place
    auto* restore = rig.find<QPushButton>("restoreFileSearchScopes");
    EXPECT_TRUE(restore->isVisibleTo(rig.form()));

    // A folder deleted while the pane is out of view is marked when the pane is seen again.
    rig.settings.fileSearchScopes.set({"~/Documents"});
    rig.settle();
    const auto isMarked = [&rig] {
        const std::vector<QWidget*> shown = rig.named("searchScopeRow");
        return shown.size() == 1 && shown[0]->findChild<QLabel*>(QStringLiteral("scopeMissing")) != nullptr;
    };
    EXPECT_FALSE(isMarked());
    rig.nav().navigate(T::general);
    rig.settle();
    ASSERT_TRUE(QDir(home + "/Documents").removeRecursively());
    rig.nav().navigate(T::fileSearch);
    rig.settle();
    EXPECT_TRUE(isMarked());
    ASSERT_TRUE(QDir().mkpath(home + "/Documents"));

    // Adding the home folder changes nothing; Documents goes in its tilde form, another volume
    // as its path.
    rig.settings.fileSearchScopes.set({"~"});
    rig.chosen = {home, home + "/Documents", "/srv/data"};
    rig.find<QPushButton>("addFileSearchScope")->click();
    rig.settle();
    EXPECT_EQ(rig.messages, QStringList {"Choose folders to index and search."});
    EXPECT_EQ(rig.settings.fileSearchScopes.value(), (QStringList {"~", "~/Documents", "/srv/data"}));
    EXPECT_EQ(rig.scopeTitles(), (QStringList {"~", "~/Documents", "/srv/data"}));

    // A cancelled chooser changes nothing.
    rig.chosen = {};
    rig.find<QPushButton>("addFileSearchScope")->click();
    rig.settle();
    EXPECT_EQ(rig.settings.fileSearchScopes.value().size(), 3);

    // Removing every scope leaves none and offers the defaults again.
    while (!rig.named("searchScopeRow").empty()) {
        rig.named("searchScopeRow").front()->findChild<QToolButton*>(QStringLiteral("scopeRemove"))->click();
        rig.settle();
    }
    EXPECT_TRUE(rig.settings.fileSearchScopes.value().isEmpty());
    restore = rig.find<QPushButton>("restoreFileSearchScopes");
    ASSERT_TRUE(restore->isVisibleTo(rig.form()));
    restore->click();
    rig.settle();
    EXPECT_EQ(rig.settings.fileSearchScopes.value(), QStringList {"~"});
    EXPECT_FALSE(restore->isVisibleTo(rig.form()));
}

TEST(FileSearchSettingsPane, PatternsAreTypedRemovedAndRestored)
{
    PaneRig rig;
    rig.settings.fileSearchEnabled.set(true);
    rig.openPane();
    const QStringList defaults = FileSearchIgnoreList::defaultPatterns();
    EXPECT_EQ(rig.patterns(), defaults);
    auto* draft = rig.find<QLineEdit>("ignorePatternDraft");
    auto* add = rig.find<QPushButton>("addIgnorePattern");
    auto* restore = rig.find<QPushButton>("restoreIgnorePatterns");
    EXPECT_FALSE(restore->isVisibleTo(rig.form()));

    rig.type(draft, "  \t ");
    EXPECT_FALSE(add->isEnabled());
    draft->clear();
    rig.type(draft, "  *.tmp ");
    EXPECT_TRUE(add->isEnabled());
    QTest::keyClick(draft, Qt::Key_Return);
    rig.settle();
    EXPECT_EQ(rig.settings.fileSearchIgnorePatterns.value(), QStringList {"*.tmp"});
    EXPECT_TRUE(draft->text().isEmpty());
    EXPECT_EQ(rig.patterns().last(), "*.tmp");

    // A pattern already listed changes nothing and empties the field.
    rig.type(draft, "node_modules");
    add->click();
    rig.settle();
    EXPECT_TRUE(draft->text().isEmpty());
    EXPECT_EQ(rig.settings.fileSearchIgnorePatterns.value(), QStringList {"*.tmp"});

    // Removing a default takes it out; typing it again brings it back at the top.
    const auto removeButton = [&](const QString& pattern) -> QToolButton* {
        for (QWidget* row : rig.named("ignorePatternRow"))
            if (row->findChild<QLabel*>()->toolTip() == pattern)
                return row->findChild<QToolButton*>();
        return nullptr;
    };
    ASSERT_NE(removeButton("node_modules"), nullptr);
    EXPECT_EQ(removeButton("node_modules")->accessibleName(), "Remove node_modules");
    removeButton("node_modules")->click();
    rig.settle();
    EXPECT_EQ(rig.settings.fileSearchRemovedDefaultPatterns.value(), QStringList {"node_modules"});
    EXPECT_FALSE(rig.patterns().contains("node_modules"));
    rig.type(draft, "node_modules");
    QTest::keyClick(draft, Qt::Key_Return);
    rig.settle();
    EXPECT_TRUE(rig.settings.fileSearchRemovedDefaultPatterns.value().isEmpty());
    EXPECT_EQ(rig.patterns().first(), "node_modules");

    // "Add Folder…" on the home folder adds "~"; a folder in it its tilde path.
    const QString home = rig.environment.paths.home();
    rig.chosen = {home, home + "/Movies"};
    rig.type(draft, "half-typed");
    rig.find<QPushButton>("addIgnoredFolder")->click();
    rig.settle();
    EXPECT_EQ(rig.messages, QStringList {"Choose folders to leave out of the index."});
    EXPECT_TRUE(draft->text().isEmpty()); // each folder goes in as if typed
    EXPECT_EQ(rig.settings.fileSearchIgnorePatterns.value(), (QStringList {"*.tmp", "~", "~/Movies"}));

    // A long pattern is cut in the middle to the row's width, both ends kept.
    const QString longPattern = QStringLiteral("~/") + QString(160, u'a') + QStringLiteral("/end-of-it");
    rig.settings.fileSearchIgnorePatterns.set({longPattern});
    rig.settle();
    QLabel* longLabel = nullptr;
    for (QWidget* row : rig.named("ignorePatternRow"))
        if (row->findChild<QLabel*>()->toolTip() == longPattern)
            longLabel = row->findChild<QLabel*>();
    ASSERT_NE(longLabel, nullptr);
    const auto cut = [&] {
        const QString shown = longLabel->text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("~/a")) && shown.endsWith(QStringLiteral("end-of-it")) && shown.contains(u'\u2026'))
            << shown.toStdString();
        EXPECT_LE(longLabel->fontMetrics().horizontalAdvance(shown), longLabel->contentsRect().width());
        return shown.size();
    };
    QWidget* window = longLabel->window();
    window->resize(700, window->height());
    rig.settle();
    const qsizetype narrow = cut();
    window->resize(1100, window->height());
    rig.settle();
    EXPECT_GT(cut(), narrow) << "a wider row shows more of it";

    // A user pattern stored twice shows once; removing it removes both.
    rig.settings.fileSearchIgnorePatterns.set({"*.log", "*.log"});
    rig.settle();
    EXPECT_EQ(rig.patterns().count("*.log"), 1);
    removeButton("*.log")->click();
    rig.settle();
    EXPECT_TRUE(rig.settings.fileSearchIgnorePatterns.value().isEmpty());

    // Restore Defaults drops the user's patterns too and hides itself.
    rig.settings.fileSearchIgnorePatterns.set({"*.bak"});
    rig.settings.fileSearchRemovedDefaultPatterns.set({".git"});
    rig.settle();
    ASSERT_TRUE(restore->isVisibleTo(rig.form()));
    restore->click();
    rig.settle();
    EXPECT_TRUE(rig.settings.fileSearchIgnorePatterns.value().isEmpty());
    EXPECT_TRUE(rig.settings.fileSearchRemovedDefaultPatterns.value().isEmpty());
    EXPECT_EQ(rig.patterns(), defaults);
    EXPECT_FALSE(restore->isVisibleTo(rig.form()));
}

QString screenshotFolder()
{
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary)) + "/screenshots/settings-window";
    QDir().mkpath(folder);
    return folder;
}

TEST(FileSearchSettingsPane, ScreenshotsOnAndOffLightAndDark)
{
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        PaneRig rig;
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settings.fileSearchScopes.set({"~", "~/Gone"});
        rig.settings.fileSearchIgnorePatterns.set({"*.tmp"});
        SettingsWindow& window = rig.open();
        rig.nav().navigate(T::fileSearch);
        rig.settle();
        const QString suffix = dark ? "-dark.png" : "-light.png";
        EXPECT_TRUE(window.grab().save(screenshotFolder() + "/file-search-off" + suffix));
        rig.settings.fileSearchEnabled.set(true);
        rig.send(R"({"ready":{"items":48213,"builtAt":800000000}})");
        EXPECT_TRUE(window.grab().save(screenshotFolder() + "/file-search-on" + suffix));
        rig.form()->verticalScrollBar()->setValue(rig.form()->verticalScrollBar()->maximum());
        rig.settle();
        EXPECT_TRUE(window.grab().save(screenshotFolder() + "/file-search-lists" + suffix));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv::files
