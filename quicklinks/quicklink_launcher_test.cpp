/*
 * Runs the launcher against a private desktop in a temporary folder and checks what the started
 * application received, or which failure came back. The fixture sets up desktop entries, default
 * applications and a child environment that all point at that folder. Its open waits for the
 * launcher's answer, and recorded then waits for the argument vector the application wrote down.
 * Within a test, later steps build on the earlier ones: markers are consumed as they are read, and
 * a changed xdg-open program stays in place for the opens that follow.
 */
#include "quicklinks/quicklink_launcher.h"

#include "testing/event_loop.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace kv {
namespace {

using testing::waitUntil;
using Kind = QuicklinkLaunchFailure::Kind;

// A private desktop: fixture applications that record their argument vectors, and a
// mimeapps.list that makes one of them the default for web links and text files.
class QuicklinkLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a
        // half-built desktop.
        ASSERT_TRUE(root.isValid());
        // xdg-utils split folder lists at spaces and take a quoted program for a missing one, so
        // the desktop's folders and programs have neither; the files opened do.
        base = root.path() + QStringLiteral("/desktop");
        // The data and config folders have to match the dataHome and XDG_CONFIG_HOME given below,
        // or the entries and defaults written here would not be found.
        QDir().mkpath(base + QStringLiteral("/data/applications"));
        QDir().mkpath(base + QStringLiteral("/config"));
        QDir().mkpath(base + QStringLiteral("/files/with space"));
        // Each application is a link to the fixture; it records under the name it was started by.
        for (const char* name : {"rec-app", "files-app"})
            ASSERT_TRUE(QFile::link(QStringLiteral(QUICKLINKS_FIXTURE_APP), base + u'/' + QLatin1StringView(name)));
        // QString::arg replaces only numbered places, so %1 becomes the folder while %u and %F
        // stay in the entry as its field codes. With %u this application takes web links;
        // files-app, with %F, takes only local files.
        writeEntry(QStringLiteral("rec.desktop"), QStringLiteral("%1/rec-app %u").arg(base));
        writeEntry(QStringLiteral("files.desktop"), QStringLiteral("%1/files-app %F").arg(base));
        QFile mimeapps(base + QStringLiteral("/config/mimeapps.list"));
        ASSERT_TRUE(mimeapps.open(QIODevice::WriteOnly));
        // Web links and plain text get different defaults, so the marker that appears also tells
        // which default was picked.
        mimeapps.write("[Default Applications]\nx-scheme-handler/http=rec.desktop\nx-scheme-handler/https=rec.desktop\n"
                       "text/plain=files.desktop\n");
        mimeapps.close();

        QuicklinkLauncher::Environment environment;
        // The same folders are named twice: these fields serve the launcher's own lookups, the
        // variables below serve xdg-open and xdg-mime. If they disagreed, the two ways of opening
        // would see different desktops.
        environment.home = base;
        environment.dataHome = base + QStringLiteral("/data");
        environment.dataDirs = {QStringLiteral("/usr/share")};
        environment.launch.searchPath = qEnvironmentVariable("PATH").split(u':');
        // This list is the whole environment of the child programs, so the defaults and data
        // folder of the user running the tests do not come in through inherited variables.
        environment.processEnvironment = std::vector<std::string>{
            "HOME=" + base.toStdString(),
            "PATH=" + qEnvironmentVariable("PATH").toStdString(),
            "XDG_DATA_HOME=" + environment.dataHome.toStdString(),
            "XDG_CONFIG_HOME=" + (base + QStringLiteral("/config")).toStdString(),
            "XDG_DATA_DIRS=/usr/share",
            // xdg-open asks the desktop's handlers only under a display; the fixtures open none.
            "DISPLAY=:99",
        };
        launcher = std::make_unique<QuicklinkLauncher>(environment);
    }

    // The fixture application leaves its record beside the link it was started by: rec-app writes
    // rec-app.json in the base folder.
    QString marker(const char* name) const { return base + u'/' + QLatin1StringView(name) + QStringLiteral(".json"); }

    // Writes a minimal entry into the user's data folder. An assertion failing in here ends only
    // this helper, not the test that called it.
    void writeEntry(const QString& file, const QString& exec)
    {
        QFile entry(base + QStringLiteral("/data/applications/") + file);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1\n").arg(exec).toUtf8());
    }

    // Turns the callback of the launcher into a return value. If no answer comes within 20 seconds
    // the expectation fails and a default failure is returned, so callers can go on checking
    // without an empty optional.
    std::expected<void, QuicklinkLaunchFailure> open(const QString& link, std::optional<QString> bundleID, bool newWindow)
    {
        std::optional<std::expected<void, QuicklinkLaunchFailure>> outcome;
        launcher->open(link, bundleID, newWindow, [&](auto result) { outcome = std::move(result); });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
        // The outer optional says whether an answer came, the inner expected whether the open
        // succeeded; both have to be told apart before error() may be read.
        if (outcome && !*outcome)
            std::cerr << "open: " << outcome->error().message().toStdString() << '\n';
        return outcome.value_or(std::unexpected(QuicklinkLaunchFailure{}));
    }

    // The argument vector the fixture recorded (after its program).
    QStringList recorded(const char* name)
    {
        QFile file(marker(name));
        // The launcher can report success before the application has written anything, so the
        // record has to be waited for.
        EXPECT_TRUE(waitUntil([&] { return file.exists(); }, std::chrono::seconds(20))) << name;
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList list;
        for (const auto& value : QJsonDocument::fromJson(file.readAll()).array())
            list << value.toString();
        file.close();
        // Removing the record makes the next call wait for a fresh one; otherwise a second open in
        // the same test would be judged by the first one's arguments.
        file.remove();
        return list;
    }

    QTemporaryDir root;
    QString base;
    std::unique_ptr<QuicklinkLauncher> launcher;
};

TEST_F(QuicklinkLauncherTest, AChosenApplicationGetsTheTargetAsOneArgument)
{
    // The space and the quotes arrive percent-encoded, \"a b\" as a%20b, while $(id) arrives as
    // plain text. A shell on the way would have replaced it with the output of a command.
    ASSERT_TRUE(open(QStringLiteral("https://example.com/a b?q=\"x\"&r=$(id)"), QStringLiteral("rec"), false));
    EXPECT_EQ(recorded("rec-app"), QStringList{QStringLiteral("https://example.com/a%20b?q=%22x%22&r=$(id)")});

    ASSERT_TRUE(open(QStringLiteral("https://example.com/"), QStringLiteral("rec"), true));
    EXPECT_EQ(recorded("rec-app"), (QStringList{QStringLiteral("--new-window"), QStringLiteral("https://example.com/")}));

    // The name combines a space, both kinds of quotes, a semicolon and a command substitution. A
    // file is handed over as its plain path, so the name has to arrive unchanged, without encoding
    // or splitting.
    const QString odd = base + QStringLiteral("/files/with space/it's \"a\"; $(touch pwned) file.txt");
    QFile(odd).open(QIODevice::WriteOnly);
    ASSERT_TRUE(open(odd, QStringLiteral("files"), false));
    EXPECT_EQ(recorded("files-app"), QStringList{odd});
    // Had the substitution run, touch would have made the file in its working directory, so both
    // the desktop folder and the test's own directory are looked at.
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

TEST_F(QuicklinkLauncherTest, TheDefaultApplicationOpensWithANewWindowOrThroughXdgOpen)
{
    ASSERT_TRUE(open(QStringLiteral("https://example.com/x"), std::nullopt, true));
    EXPECT_EQ(recorded("rec-app"), (QStringList{QStringLiteral("--new-window"), QStringLiteral("https://example.com/x")}));

    const QString text = base + QStringLiteral("/files/notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain words\n");
    file.close();
    // The tilde stands for the environment's home, which is the base folder here, so
    // ~/files/notes.txt has to arrive as the absolute path held in text.
    ASSERT_TRUE(open(QStringLiteral("~/files/notes.txt"), std::nullopt, true));
    EXPECT_EQ(recorded("files-app"), (QStringList{QStringLiteral("--new-window"), text}));

    // Without a new window the link goes through xdg-open, which has to reach the same default
    // application with the link already encoded and no flag before it.
    ASSERT_TRUE(open(QStringLiteral("https://example.com/y z"), std::nullopt, false));
    EXPECT_EQ(recorded("rec-app"), QStringList{QStringLiteral("https://example.com/y%20z")});
}

TEST_F(QuicklinkLauncherTest, FailuresComeInStepOrderWithTheirSentences)
{
    // The chosen application exists, so only the blank link can be the cause of the failure. The
    // message quotes the link with its blanks kept.
    const auto spaces = open(QStringLiteral("   "), QStringLiteral("rec"), false);
    ASSERT_FALSE(spaces);
    EXPECT_EQ(spaces.error().kind, Kind::unresolvable);
    EXPECT_EQ(spaces.error().message(), QStringLiteral("“   ” isn't a URL, file path, or deeplink."));

    // Both the file and the application are missing here; the file is reported, which fixes the
    // order of the two checks.
    const auto gone = open(QStringLiteral("~/files/gone.txt"), QStringLiteral("missing"), false);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, Kind::missingFile);
    EXPECT_EQ(gone.error().message(), QStringLiteral("Nothing exists at %1/files/gone.txt any more.").arg(base));

    const auto missing = open(QStringLiteral("https://example.com"), QStringLiteral("missing"), false);
    ASSERT_FALSE(missing);
    // Comparing the whole failure also proves that detail stays empty for a missing application.
    EXPECT_EQ(missing.error(), (QuicklinkLaunchFailure{Kind::missingApplication, QStringLiteral("missing"), {}}));

    // An entry left behind by an application whose program is gone: the application is missing.
    writeEntry(QStringLiteral("leftover.desktop"), QStringLiteral("%1/removed-app %u").arg(base));
    const auto leftover = open(QStringLiteral("https://example.com"), QStringLiteral("leftover"), false);
    ASSERT_FALSE(leftover);
    EXPECT_EQ(leftover.error(), (QuicklinkLaunchFailure{Kind::missingApplication, QStringLiteral("leftover"), {}}));

    // An application that takes only files is never started without the web link it was to open.
    const auto filesOnly = open(QStringLiteral("https://example.com/w"), QStringLiteral("files"), false);
    ASSERT_FALSE(filesOnly);
    EXPECT_EQ(filesOnly.error().kind, Kind::openFailed);
    EXPECT_EQ(filesOnly.error().message(), QStringLiteral("The desktop could not open https://example.com/w.\n\n"
                                                          "The app this quicklink opens with doesn't accept this kind of link."));
    // An error alone would not show that nothing was started; the absent record does.
    EXPECT_FALSE(QFile::exists(marker("files-app")));

    // The user's own entry that marks an application deleted hides the system's entry of it.
    QFile removed(base + QStringLiteral("/data/applications/firefox-esr.desktop"));
    // This entry lies in the user's data folder, which has to win over /usr/share. The result is
    // the same whether or not the system has such an application installed.
    ASSERT_TRUE(removed.open(QIODevice::WriteOnly));
    removed.write("[Desktop Entry]\nType=Application\nName=Firefox\nHidden=true\n");
    removed.close();
    const auto deleted = open(QStringLiteral("https://example.com"), QStringLiteral("firefox-esr"), false);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), (QuicklinkLaunchFailure{Kind::missingApplication, QStringLiteral("firefox-esr"), {}}));

    // The false program ends with status 1 and prints nothing, so this is the plain openFailed
    // case rather than the status 3 tested below. Only the start of the message is fixed here.
    launcher->environment().xdgOpen = "false";
    const auto refused = open(QStringLiteral("https://example.com/z"), std::nullopt, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::openFailed);
    EXPECT_TRUE(refused.error().message().startsWith(QStringLiteral("The desktop could not open https://example.com/z.\n\n")))
        << refused.error().message().toStdString();

    // A long account of what xdg-open tried keeps its last lines, which say why.
    const QString talker = base + QStringLiteral("/talking-xdg-open");
    QFile script(talker);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script prints seven lines and ends with status 3. With kDetailLines at 3, the lines for
    // five and six and the closing one remain, under a first line holding only an ellipsis.
    script.write("#!/bin/sh\nfor b in one two three four five six; do echo \"xdg-open: $b: not found\" >&2; done\n"
                 "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    script.close();
    // Without the execute permission the script could not be started, and the failure would no
    // longer be about its status.
    QFile::setPermissions(talker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    launcher->environment().xdgOpen = talker.toStdString();
    const auto told = open(QStringLiteral("https://example.com/t"), std::nullopt, false);
    ASSERT_FALSE(told);
    EXPECT_EQ(told.error().detail, QStringLiteral("…\nxdg-open: five: not found\nxdg-open: six: not found\n"
                                                  "xdg-open: no method available for opening 'https://example.com/t'"));
    // Its status 3 says no program is set for such links: the user reads that and how to set one,
    // in words of this desktop, and xdg-open's own lines only as the detail below.
    EXPECT_EQ(told.error().kind, Kind::noDefaultApplication);
    const QString said = told.error().message();
    EXPECT_TRUE(said.startsWith(QStringLiteral("The desktop could not open https://example.com/t.\n\n"
                                               "No program is set to open https links.")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("xdg-mime default PROGRAM.desktop x-scheme-handler/https"))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("Details:\n") + told.error().detail)) << said.toStdString();
    EXPECT_LT(said.indexOf(QStringLiteral("No program")), said.indexOf(QStringLiteral("not found")));
    QFile plain(base + QStringLiteral("/files/notes.odt"));
    // The file has to exist, or the open would end with missingFile before xdg-open is asked.
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/files")) && plain.open(QIODevice::WriteOnly));
    plain.close();
    const auto file = open(base + QStringLiteral("/files/notes.odt"), std::nullopt, false);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, Kind::noDefaultApplication);
    EXPECT_TRUE(file.error().message().contains(QStringLiteral("No program is set to open files of this kind.")))
        << file.error().message().toStdString();
    // The advice for web links must not leak into the sentence about files.
    EXPECT_FALSE(file.error().message().contains(QStringLiteral("links.")));
    // The same status leads to a third wording for a folder, which speaks of a file manager.
    const auto folder = open(base + QStringLiteral("/files"), std::nullopt, false);
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().message().contains(QStringLiteral("No file manager is set to open folders.")))
        << folder.error().message().toStdString();
}

} // namespace
} // namespace kv
