// How a crash of a test's child is told: its stacks, read with gdb from the core it left in its
// working folder, whatever name the system gave that core.
#include "testing/kestrova_child.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace kv::testing {
namespace {

// The name the system gives a core in the working folder of the process that dumped it, or
// nothing where cores go elsewhere (a pipe to a collector, another folder).
std::optional<QString> plainCorePattern()
{
    QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
    if (!pattern.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromLatin1(pattern.readAll()).trimmed();
    if (text.isEmpty() || text.startsWith(u'|') || text.contains(u'/') || (text != QStringLiteral("core") && text != QStringLiteral("core.%p")))
        return std::nullopt;
    return text;
}

TEST(KestrovaChildCrash, TheStacksComeFromTheCoreNamedByPidOrPlain)
{
    rlimit limit{};
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty() || !plainCorePattern() || ::getrlimit(RLIMIT_CORE, &limit) != 0
        || limit.rlim_max == 0)
        GTEST_SKIP() << "no gdb, or the system keeps no core in the working folder";
    for (const bool byPid : {true, false}) {
        SCOPED_TRACE(byPid ? "core.<pid>" : "core");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QProcess program;
        program.setWorkingDirectory(folder.path());
        keepCoreOnCrash(program);
        program.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")});
        ASSERT_TRUE(program.waitForStarted(30000));
        const qint64 pid = program.processId();
        ASSERT_TRUE(program.waitForFinished(60000));
        ASSERT_EQ(program.exitStatus(), QProcess::CrashExit);
        // Whichever name this system gives it, the core takes the name of the case.
        const QString plain = folder.filePath(QStringLiteral("core"));
        const QString numbered = folder.filePath(QStringLiteral("core.%1").arg(pid));
        const QString& made = QFile::exists(numbered) ? numbered : plain;
        ASSERT_TRUE(QFile::exists(made)) << "no core was left: " << QDir(folder.path()).entryList(QDir::Files).join(u' ').toStdString();
        const QString& wanted = byPid ? numbered : plain;
        if (made != wanted) {
            ASSERT_TRUE(QFile::rename(made, wanted));
        }

        const std::optional<QString> wrong = abnormalEnd(program, false, false);
        ASSERT_TRUE(wrong.has_value());
        EXPECT_TRUE(wrong->contains(QStringLiteral("signal %1").arg(SIGSEGV))) << wrong->toStdString();
        EXPECT_TRUE(wrong->contains(QStringLiteral("where it crashed:\n#"))) << wrong->toStdString();
        EXPECT_FALSE(QFile::exists(wanted)) << "the core was left behind";
    }
}

} // namespace
} // namespace kv::testing
