/*
 * Checks link conversion, the order in which open() tries its targets, and the browser list. The
 * workspace is built from lambdas that log each launch, so nothing is really opened, and the
 * desktop entries are written to temporary folders, so the result does not depend on what the
 * machine has installed.
 */
#include "calendar/meeting_launcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

MeetingLink link(MeetingLink::Provider provider, const char* url, std::optional<QString> account = std::nullopt)
{
    return {provider, QUrl(QString::fromLatin1(url)), std::move(account)};
}

TEST(MeetingLauncherTest, ApplicationAndWebLinks)
{
    using P = MeetingLink::Provider;
    EXPECT_EQ(MeetingLauncher::appURL(link(P::zoom, "https://acme.zoom.us/j/123?pwd=a%20b"))->toString(QUrl::FullyEncoded),
              QStringLiteral("zoommtg://zoom.us/join?confno=123&pwd=a%20b"));
    EXPECT_EQ(MeetingLauncher::appURL(link(P::zoom, "https://zoom.us/j/123"))->toString(), QStringLiteral("zoommtg://zoom.us/join?confno=123"));
    // No j, w or s segment in the path, so there is no meeting number to pass on.
    EXPECT_EQ(MeetingLauncher::appURL(link(P::zoom, "https://zoom.us/my/alice")), std::nullopt);
    EXPECT_EQ(MeetingLauncher::appURL(link(P::teams, "https://teams.live.com/meet/1")), std::nullopt);
    EXPECT_TRUE(MeetingLauncher::appURL(link(P::teams, "https://teams.microsoft.com/l/meetup-join/x?context=%7B%7D"))
                    ->toString()
                    .startsWith(QStringLiteral("msteams:/l/meetup-join/x?context=")));
    // The new pair goes after the existing query, and the plus sign is escaped.
    EXPECT_EQ(MeetingLauncher::webURL(link(P::googleMeet, "https://meet.google.com/abc?hs=1", QStringLiteral("a+b@example.com")))
                  ->toString(QUrl::FullyEncoded),
              QStringLiteral("https://meet.google.com/abc?hs=1&authuser=a%2Bb@example.com"));
    EXPECT_EQ(MeetingLauncher::webURL(link(P::googleMeet, "https://meet.google.com/abc?authuser=1", QStringLiteral("a@b.c"))), std::nullopt);
    EXPECT_EQ(MeetingLauncher::webURL(link(P::googleMeet, "https://meet.google.com/abc")), std::nullopt);
}

TEST(MeetingLauncherTest, TheApplicationWinsOverTheBrowserOnlyWhenInstalled)
{
    // One entry per launch attempt, so calls.back() shows the last target tried.
    std::vector<QString> calls;
    // Captured by reference: changing it later alters what the same workspace answers.
    bool zoomInstalled = true;
    MeetingLauncher::Workspace workspace{
        [&](const QString& scheme) { return zoomInstalled && scheme == QLatin1String("zoommtg"); },
        [&](const QUrl& url) {
            calls.push_back(QStringLiteral("default ") + url.toString());
            return true;
        },
        [&](const QString& app, const QUrl& url) {
            calls.push_back(app + u' ' + url.toString());
            return app == QLatin1String("firefox");
        }};
    const auto zoom = link(MeetingLink::Provider::zoom, "https://zoom.us/j/5");
    EXPECT_TRUE(MeetingLauncher::open(zoom, QStringLiteral("firefox"), workspace));
    EXPECT_EQ(calls.back(), QStringLiteral("default zoommtg://zoom.us/join?confno=5"));
    zoomInstalled = false;
    EXPECT_TRUE(MeetingLauncher::open(zoom, QStringLiteral("firefox"), workspace));
    EXPECT_EQ(calls.back(), QStringLiteral("firefox https://zoom.us/j/5"));
    // The fake accepts only firefox, so "uninstalled" is logged and refused, and the default
    // handler's entry becomes the last.
    EXPECT_TRUE(MeetingLauncher::open(zoom, QStringLiteral("uninstalled"), workspace));
    EXPECT_EQ(calls.back(), QStringLiteral("default https://zoom.us/j/5"));
}

TEST(MeetingLauncherTest, BrowsersAreTheHttpsHandlersFirstIdWins)
{
    QTemporaryDir user, system;
    // The file closes when the lambda returns, so its text is on disk before the scan. ASSERT_TRUE
    // needs the lambda to return void.
    const auto write = [](const QString& path, const char* text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(user.filePath(QStringLiteral("zeta.desktop")), "[Desktop Entry]\nName=Zeta 10\nMimeType=text/html;x-scheme-handler/https;\n");
    // Same ID as the user's file, but in the later folder, so "Old Zeta" must not appear.
    write(system.filePath(QStringLiteral("zeta.desktop")), "[Desktop Entry]\nName=Old Zeta\nMimeType=x-scheme-handler/https;\n");
    // No trailing semicolon, which the parser must accept as well.
    write(system.filePath(QStringLiteral("alpha.desktop")), "[Desktop Entry]\nName=Zeta 9\nMimeType=x-scheme-handler/https\n");
    write(system.filePath(QStringLiteral("editor.desktop")), "[Desktop Entry]\nName=Editor\nMimeType=text/plain;\n");
    const auto browsers = MeetingLauncher::installedBrowsers({user.path(), system.path()});
    ASSERT_EQ(browsers.size(), 2u);
    // The numeric comparison puts 9 before 10; a plain text comparison would reverse them.
    EXPECT_EQ(browsers[0].name, QStringLiteral("Zeta 9"));
    EXPECT_EQ(browsers[1].id, QStringLiteral("zeta"));
    EXPECT_EQ(browsers[1].name, QStringLiteral("Zeta 10"));
}

} // namespace
} // namespace kv
