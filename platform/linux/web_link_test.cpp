#include "platform/web_link.h"

#include "testing/event_loop.h"
#include "testing/scoped_environment.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kv {
namespace {

using namespace std::chrono_literals;

// What the user is told, for each way the desktop's xdg-open can answer: a browser took the page,
// none is set (xdg-open's status 3), the browser failed, the browser still runs in the foreground,
// and no xdg-open at all.
TEST(WebLink, SaysWhyNoBrowserOpenedThePage)
{
    struct Case {
        const char* name;
        const char* script; // nullptr: no xdg-open on the PATH
        const char* expected; // nullptr: opened
    };
    const Case cases[] = {
        {"opened", "exit 0", nullptr},
        {"no browser set", "echo 'xdg-open: no method available' >&2; exit 3", "No web browser is set to open links."},
        {"browser failed", "exit 4", "The web browser could not open the page (xdg-open ended with status 4)."},
        {"browser in the foreground", "exec /bin/sleep 3", nullptr},
        {"no xdg-open", nullptr, "xdg-open, which opens links on this desktop, is not installed."},
        {"no email program", "exit 3", "No email program is set to write the message."},
    };
    for (const Case& c : cases) {
        QTemporaryDir tools;
        ASSERT_TRUE(tools.isValid());
        if (c.script) {
            QFile opener(tools.filePath(QStringLiteral("xdg-open")));
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
            opener.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // No other xdg-open: the scripts name what they run in full.
        const QByteArray path = QFile::encodeName(tools.path());
        testing::ScopedEnvironment onlyThese("PATH", path.constData());
        auto context = std::make_unique<QObject>();
        bool answered = false;
        std::optional<QString> failure;
        const bool mail = QByteArray(c.name) == "no email program";
        const QUrl link(mail ? QStringLiteral("mailto:hello@example.com") : QStringLiteral("https://example.com/guide"));
        openWebLink(link, context.get(), [&](std::optional<QString> said) {
            answered = true;
            failure = said;
        }, c.expected ? 60000 : 300); // a failing xdg-open answers well before this, however loaded the machine
        ASSERT_TRUE(testing::waitUntil([&] { return answered; }, 20s)) << c.name;
        if (c.expected) {
            ASSERT_TRUE(failure) << c.name;
            EXPECT_TRUE(failure->startsWith(QString::fromUtf8(c.expected))) << c.name << ": " << failure->toStdString();
        } else {
            EXPECT_FALSE(failure) << c.name << ": " << failure.value_or(QString()).toStdString();
        }
    }
}

// A window that went before the desktop answered hears nothing.
TEST(WebLink, AGoneContextHearsNothing)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    QFile opener(tools.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\n/bin/sleep 0.3; exit 3\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = QFile::encodeName(tools.path());
    testing::ScopedEnvironment onlyThese("PATH", path.constData());
    auto context = std::make_unique<QObject>();
    int calls = 0;
    openWebLink(QUrl(QStringLiteral("https://example.com")), context.get(), [&](std::optional<QString>) { ++calls; }, 20000);
    context.reset();
    QObject probe;
    bool later = false;
    openWebLink(QUrl(QStringLiteral("https://example.com")), &probe, [&](std::optional<QString>) { later = true; }, 20000);
    ASSERT_TRUE(testing::waitUntil([&] { return later; }, 20s));
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace kv
