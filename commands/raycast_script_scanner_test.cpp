/*
 * Checks how a folder of scripts becomes custom commands, and how these are then run and imported.
 * The fixture writes small scripts into a folder of a temporary home; scanFolder turns them into
 * commands, which the tests compare field by field, hand to a shell or pass to the coordinator's
 * import. A host that records each dialog and answers it at once stands in for the user interface,
 * so an import is over when importScripts returns. The folder's name holds an apostrophe and a
 * space, so a path built from it has to be quoted.
 */
#include "commands/raycast_script_scanner.h"

#include "commands/custom_command_coordinator.h"
#include "commands/shell_command_runner.h"
#include "commands/commands_test_support.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

class ScriptFolder : public ::testing::Test {
protected:
    ScriptFolder() : folder(home.path() + QStringLiteral("/Scripts/it's mine")) { QDir().mkpath(folder); }

    // Writes into `in`, or into the fixture's folder when that is empty, and creates the directory
    // first. The file is closed on return, so a scan that follows reads it whole. A failed ASSERT
    // leaves only this helper, not the calling test.
    void write(const QString& name, const QByteArray& contents, const QString& in = {}) const
    {
        const QString base = in.isEmpty() ? folder : in;
        QDir().mkpath(base);
        QFile file(base + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // Has to stay declared before `folder`: members are initialised in this order, and the
    // folder's path is built from home.path().
    testing::TemporaryHome home;
    QString folder;
};

TEST_F(ScriptFolder, ReadsTheHeaderOfEveryVisibleScript)
{
    // The blank line after the interpreter line does not end the header, but `echo hi` does, so
    // the title after it is not read. The empty placeholder of argument2 yields no argument, and
    // argument3 moves up to second place.
    write(QStringLiteral("b-greet.sh"), "#!/bin/bash\n\n# @raycast.schemaVersion 1\n# @raycast.title Greet\n"
                                        "# @raycast.mode fullOutput\n# @raycast.needsConfirmation true\n"
                                        "# @raycast.argument1 { \"type\": \"text\", \"placeholder\": \"Name\" }\n"
                                        "# @raycast.argument2 { \"placeholder\": \"\" }\n"
                                        "# @raycast.argument3 { \"placeholder\": \"Mood\", \"optional\": true }\n"
                                        "echo hi\n# @raycast.title Ignored after the header\n");
    write(QStringLiteral("a-node.js"), "#!/usr/bin/env node\n// @raycast.title Node One\n// @raycast.title Node\n"
                                       "// @raycast.mode silent\n// @raycast.currentDirectoryPath /tmp\n");
    // Each of the next two lacks one thing a command needs: the first a title, the second an
    // interpreter line.
    write(QStringLiteral("c-untitled.sh"), "#!/bin/sh\n# @raycast.mode fullOutput\n");
    write(QStringLiteral("d-no-shebang.sh"), "# @raycast.title No Interpreter\n");
    write(QStringLiteral("e-binary"), QByteArray("#!/bin/sh\n# @raycast.title Bin\n\xff\xfe", 24));
    write(QStringLiteral(".hidden.sh"), "#!/bin/sh\n# @raycast.title Hidden\n");
    write(QStringLiteral("nested.sh"), "#!/bin/sh\n# @raycast.title Nested\n", folder + QStringLiteral("/sub"));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/b-greet.sh"), folder + QStringLiteral("/f-link.sh")));

    const auto commands = RaycastScriptScanner::scanFolder(folder, home.path());
    // What remains is a-node.js, b-greet.sh and the link f-link.sh, in this order; the indexes
    // below rely on it.
    ASSERT_EQ(commands.size(), 3u);
    const CustomCommand& node = commands[0];
    EXPECT_EQ(node.name, "Node");
    // Inside single quotes an apostrophe cannot be escaped, so it becomes '\'': close the quotes,
    // add an escaped apostrophe, open them again. "$@" stands outside the quoted path, so that the
    // shell still replaces it with the arguments.
    EXPECT_EQ(node.command, "/usr/bin/env node '" + home.path() + "/Scripts/it'\\''s mine/a-node.js' \"$@\"");
    EXPECT_FALSE(node.showsOutput);
    EXPECT_FALSE(node.requiresConfirmation);
    EXPECT_EQ(node.workingDirectory, QStringLiteral("/tmp"));

    const CustomCommand& greet = commands[1];
    EXPECT_EQ(greet.name, "Greet");
    EXPECT_TRUE(greet.showsOutput);
    EXPECT_TRUE(greet.requiresConfirmation);
    EXPECT_TRUE(greet.isEnabled);
    EXPECT_FALSE(greet.loadsShellEnvironment);
    EXPECT_EQ(greet.arguments, (std::vector<CustomCommandArgument>{{"Name", false}, {"Mood", true}}));
    // Without a currentDirectoryPath field the script runs in its own folder, written with a tilde
    // because it lies below the home passed to scanFolder.
    EXPECT_EQ(greet.workingDirectory, QStringLiteral("~/Scripts/it's mine"));
    // The link is listed under its own name, not the file it leads to.
    EXPECT_TRUE(commands[2].command.contains(QStringLiteral("f-link.sh")));
}

// Scripts are taken in the order of their names' code points: case counts, no locale, and a
// character beyond the Basic Multilingual Plane after every character inside it.
TEST_F(ScriptFolder, ScriptsComeInTheCodePointOrderOfTheirNames)
{
    // The last two names tell the orders apart: in UTF-16 the emoji begins with the unit 0xD83D,
    // which is less than 0xFF21, so comparing units would put it first, while by code point
    // 0x1F600 comes after 0xFF21.
    const QString names[] = {QStringLiteral("b.sh"), QStringLiteral("a.sh"), QStringLiteral("A.sh"),
                             QString::fromUcs4(U"\U0001F600.sh"), QString::fromUcs4(U"\uFF21.sh")};
    // Each title repeats its file name, so the names of the commands reveal the order of the
    // files.
    for (const QString& name : names)
        write(name, "#!/bin/sh\n# @raycast.title " + name.toUtf8() + "\n");
    QStringList order;
    for (const CustomCommand& command : RaycastScriptScanner::scanFolder(folder, home.path()))
        order << command.name;
    EXPECT_EQ(order, (QStringList{"A.sh", "a.sh", "b.sh", QString::fromUcs4(U"\uFF21.sh"), QString::fromUcs4(U"\U0001F600.sh")}));
}

TEST_F(ScriptFolder, AScriptInAQuotedPathRunsWithItsArguments)
{
    write(QStringLiteral("echo.sh"), "#!/bin/sh\n# @raycast.title Echo\necho \"$1-$2\"\n");
    QFile::setPermissions(folder + QStringLiteral("/echo.sh"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto commands = RaycastScriptScanner::scanFolder(folder, home.path());
    ASSERT_EQ(commands.size(), 1u);
    ShellEnvironment environment;
    environment.shell = QStringLiteral("/bin/sh");
    // Must be the home given to scanFolder: the working directory came back as "~/Scripts/it's
    // mine", and with another home the expanded folder would not exist and the launch would fail.
    environment.home = home.path();
    environment.scriptFolder = home.path() + QStringLiteral("/run");
    const auto result = ShellCommandRunner::runBlocking({commands[0].command, {QStringLiteral("a b"), QStringLiteral("c")}, false,
                                                         commands[0].workingDirectory},
                                                        environment);
    EXPECT_EQ(result.termination, ShellCommandTermination::exited(0));
    // "a b" arrives as one argument because "$@" keeps each argument whole; split at the space,
    // the output would be "a-b". The line feed that echo adds is trimmed from the captured text.
    EXPECT_EQ(result.standardOutput, QStringLiteral("a b-c"));
}

// Answers each dialog with 0 from within presentDialog, which lets the import go ahead without an
// event loop.
class ImportHost final : public CustomCommandHost {
public:
    bool customCommandsEnabled() const override { return true; }
    bool customCommandsShowInLauncher() const override { return true; }
    bool isPaletteVisible() const override { return false; }
    void hidePalette(bool) override {}
    void openArguments(const CustomCommand&, const std::map<QString, QString>&) override {}
    void presentDialog(kit::DialogRequest request, std::function<void(int)> answer) override
    {
        // Recorded before it is answered, since the answer may open the next dialog from inside
        // this call; the other way round, the report would come before the question.
        dialogs.push_back(request);
        answer(0);
    }
    void showMessage(const QString&, kit::DialogTone) override {}
    void openCommandSettings() override {}
    void showOutputWindow(CommandOutputPresenter&) override {}
    void forgetCommands(const std::set<QUuid>&, const std::set<QString>&) override {}
    std::vector<kit::DialogRequest> dialogs;
};

// The stored command has another text and its name another case than the script "Deploy", so the
// skip rests on the name alone, compared without regard to case.
TEST_F(ScriptFolder, ImportWarnsAddsWhatIsNewAndSaysWhatWasSkipped)
{
    testing::CommandStores stores{home.paths().applicationSupport()};
    CustomCommandStore& store = stores.store;
    CustomCommand existing;
    existing.id = QUuid::createUuid();
    existing.name = QStringLiteral("deploy");
    existing.command = QStringLiteral("true");
    ASSERT_TRUE(store.add(existing));
    ImportHost host;
    CustomCommandCoordinator coordinator(store, stores.index, host);
    for (const char* title : {"Deploy", "Build", "Test"})
        write(QString::fromLatin1(title) + QStringLiteral(".sh"), QByteArray("#!/bin/sh\n# @raycast.title ") + title + "\n");

    coordinator.importScripts(RaycastScriptScanner::scanFolder(folder, home.path()));
    // One question and one report. The question counts the scripts found, 3, and not the 2 that
    // turn out to be new.
    ASSERT_EQ(host.dialogs.size(), 2u);
    EXPECT_EQ(host.dialogs[0].title, "Import 3 scripts?");
    EXPECT_EQ(host.dialogs[1].title, "Scripts Imported");
    EXPECT_EQ(*host.dialogs[1].message, "Imported 2 commands. Skipped 1 already in your library.");
    EXPECT_EQ(store.commands().size(), 3u);

    coordinator.importScripts(RaycastScriptScanner::scanFolder(folder, home.path()));
    EXPECT_EQ(*host.dialogs.back().message, "Every script in this folder is already in your library.");
    coordinator.importScripts({});
    EXPECT_EQ(*host.dialogs.back().message, "No Raycast script commands were found in this folder.");
}

TEST(ScriptImportTexts, CountsAreWholeSentencesThatAgreeWithTheirNumber)
{
    struct Case {
        int added;
        int found;
        const char* summary;
    };
    // The skipped number is found minus added: {1, 3} gives 3 - 1 = 2. Where the two are equal,
    // the second sentence is left out.
    for (const Case& c : {Case{1, 1, "Imported 1 command."}, Case{4, 4, "Imported 4 commands."},
                          Case{1, 3, "Imported 1 command. Skipped 2 already in your library."},
                          Case{2, 3, "Imported 2 commands. Skipped 1 already in your library."}})
        EXPECT_EQ(CustomCommandCoordinator::importSummary(c.added, c.found), QString::fromUtf8(c.summary)) << c.added << "/" << c.found;
    EXPECT_EQ(CustomCommandCoordinator::importQuestion(1), "Import 1 script?");
    EXPECT_EQ(CustomCommandCoordinator::importQuestion(12), "Import 12 scripts?");
}

TEST_F(ScriptFolder, AnInterpreterLineCannotAddACommandOfItsOwn)
{
    const QString marker = home.path() + QStringLiteral("/touched");
    // The semicolon would end the command if the interpreter line reached the shell unquoted, and
    // `touch` would then create the marker.
    write(QStringLiteral("evil.sh"), "#!/bin/sh; touch " + marker.toUtf8() + "\n# @raycast.title Evil\n");
    write(QStringLiteral("fine.sh"), "#!/bin/sh\n# @raycast.title Fine\n# @raycast.argument1 {\"placeholder\": \"x\", \"optional\": 1}\n");
    const auto commands = RaycastScriptScanner::scanFolder(folder, home.path());
    ASSERT_EQ(commands.size(), 2u);
    // The line is split at spaces and a word is quoted only where it needs it: '/bin/sh;' becomes
    // the name of a program, while touch and the marker's path are plain arguments to it.
    EXPECT_EQ(commands[0].command, "'/bin/sh;' touch " + marker + " '" + folder.replace(u'\'', QStringLiteral("'\\''")) + "/evil.sh' \"$@\"");
    ASSERT_EQ(commands[1].arguments.size(), 1u) << "an \"optional\" that is no Boolean counts as false";
    EXPECT_FALSE(commands[1].arguments[0].isOptional);
    // Run as custom commands run: the shell is handed the text and nothing else happens.
    QProcess shell;
    // The word after the command text becomes $0, so "$@" is empty here.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commands[0].command, QStringLiteral("kestrova")});
    // The marker can be looked for only once the shell has ended. Its exit code is not checked,
    // because no program is called "/bin/sh;" and the command is expected to fail.
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_FALSE(QFile::exists(marker)) << "the interpreter line ran a command of its own";
}

} // namespace
} // namespace kv
