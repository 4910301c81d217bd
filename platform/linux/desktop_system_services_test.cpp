#include "platform/system_services.h"
#include "platform/web_link.h"

#include "testing/event_loop.h"
#include "testing/scoped_environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

#include <csignal>

namespace kv {
namespace {

// Open Trash without a file manager on the bus goes through xdg-open: a file manager that xdg-open
// runs in its foreground (as it does under sway) has opened the Trash and is left running, where
// the run was killed after ten seconds and reported as failed; none set for folders says how to
// set one.
TEST(DesktopSystemServices, OpenTrashThroughXdgOpenSaysWhatHappened)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const QString pidFile = tools.filePath(QStringLiteral("manager.pid"));
    const struct {
        const char* name;
        QByteArray script;
        std::optional<QString> failure;
    } cases[] = {
        {"opened", "exit 0", std::nullopt},
        {"file manager in the foreground", "echo $$ > '" + QFile::encodeName(pidFile) + "'; exec /bin/sleep 60", std::nullopt},
        {"no file manager set", "exit 3", noFileManagerSentence()},
        {"failed", "exit 4", QStringLiteral("The file manager could not open the Trash (xdg-open ended with status 4).")},
    };
    // No session bus: no file manager answers there.
    testing::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus");
    const QByteArray path = QFile::encodeName(tools.path()) + ":/usr/bin:/bin";
    testing::ScopedEnvironment onlyThese("PATH", path.constData());
    auto services = SystemServices::desktop(tools.filePath(QStringLiteral("Trash")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile opener(tools.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        opener.write("#!/bin/sh\n" + c.script + "\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto opened = services->openTrash();
        if (c.failure) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), *c.failure);
        } else {
            EXPECT_TRUE(opened) << opened.error().toStdString();
        }
    }
    // The file manager still runs once the Trash counts as open; this test started it and ends it.
    QFile pid(pidFile);
    ASSERT_TRUE(testing::waitUntil([&] { return pid.exists() && pid.size() > 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t manager = pid_t(pid.readAll().trimmed().toInt());
    ASSERT_GT(manager, 0);
    EXPECT_EQ(::kill(manager, 0), 0) << "the file manager was ended";
    ::kill(manager, SIGTERM);
}

} // namespace
} // namespace kv
