#include "commands/custom_command.h"

#include "platform/memory/memory_user_defaults.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kv {
namespace {

const QUuid kA = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid kB = QUuid::fromString(QStringLiteral("0F0E0D0C-0B0A-0908-0706-050403020100"));

CustomCommand command(const QUuid& id, const QString& name, const QString& text = QStringLiteral("echo hi"))
{
    CustomCommand c;
    c.id = id;
    c.name = name;
    c.command = text;
    return c;
}

void store(MemoryUserDefaults& defaults, const QByteArray& json)
{
    defaults.setValue(QStringLiteral("customCommands"), DefaultsValue::data(json));
}

QJsonArray stored(const MemoryUserDefaults& defaults)
{
    const auto value = defaults.value(QStringLiteral("customCommands"));
    return value && value->asData() ? QJsonDocument::fromJson(*value->asData()).array() : QJsonArray();
}

TEST(CustomCommandStore, MissingKeysTakeTheirDefaultsAndTheWriterWritesEveryKey)
{
    MemoryUserDefaults defaults;
    store(defaults, R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","name":"Hi","command":"echo hi"}])");
    CustomCommandStore commands(defaults);
    ASSERT_EQ(commands.commands().size(), 1u);
    const CustomCommand& c = commands.commands()[0];
    EXPECT_EQ(c.id, kA);
    EXPECT_TRUE(c.isEnabled);
    EXPECT_TRUE(c.showsInRootSearch);
    EXPECT_FALSE(c.showsOutput);
    EXPECT_TRUE(c.arguments.empty());
    EXPECT_FALSE(c.workingDirectory);

    CustomCommand edited = c;
    edited.arguments = {{QStringLiteral("who"), true}};
    ASSERT_TRUE(commands.update(edited));
    const QByteArray raw = *defaults.value(QStringLiteral("customCommands"))->asData();
    EXPECT_FALSE(raw.contains(": ") || raw.contains(", ") || raw.contains('\n')) << raw.constData();
    const QJsonObject object = stored(defaults)[0].toObject();
    EXPECT_EQ(object.value("id").toString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    for (const char* key : {"id", "name", "command", "isEnabled", "showsInRootSearch", "loadsShellEnvironment",
                            "requiresConfirmation", "showsConfirmation", "arguments", "showsOutput"})
        EXPECT_TRUE(object.contains(QLatin1String(key))) << key;
    // Optional texts without a value are left out, never written as null.
    EXPECT_FALSE(object.contains("workingDirectory"));
    EXPECT_FALSE(object.contains("iconSymbol"));
    EXPECT_EQ(object.value("arguments").toArray()[0].toObject(), (QJsonObject{{"name", "who"}, {"isOptional", true}}));
}

TEST(CustomCommandStore, AnUndecodableElementIsSkippedReportedAndKeptOnSave)
{
    MemoryUserDefaults defaults;
    const QByteArray json = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Good","command":"true"},)"
                            R"({"id":"0F0E0D0C-0B0A-0908-0706-050403020100","command":"no name"}])";
    store(defaults, json);
    CustomCommandStore commands(defaults);
    ASSERT_EQ(commands.commands().size(), 1u);
    EXPECT_EQ(commands.commands()[0].name, "Good");
    EXPECT_EQ(commands.skippedCount(), 1);
    // Nothing to clean: the start writes nothing.
    EXPECT_EQ(*defaults.value(QStringLiteral("customCommands"))->asData(), json);

    ASSERT_TRUE(commands.add(command(QUuid::createUuid(), QStringLiteral("New"))));
    const QJsonArray after = stored(defaults);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[2].toObject().value("command").toString(), "no name");
}

TEST(CustomCommandStore, CleaningAtStartDropsRepeatsAndWritesBack)
{
    MemoryUserDefaults defaults;
    store(defaults, R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Deploy","command":"a"},)"
                    R"({"id":"0F0E0D0C-0B0A-0908-0706-050403020100","name":"deploy","command":"b"},)"
                    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Other","command":"c"},)"
                    R"({"id":"11111111-2222-3333-4444-555555555555","name":"Args","command":"d","workingDirectory":"  ",)"
                    R"("arguments":[{"name":"a","isOptional":false},{"name":"  ","isOptional":false},)"
                    R"({"name":"b","isOptional":true},{"name":"c","isOptional":true},{"name":"d","isOptional":true}]}])");
    CustomCommandStore commands(defaults);
    ASSERT_EQ(commands.commands().size(), 2u);
    EXPECT_EQ(commands.commands()[0].command, "a");
    const CustomCommand& args = commands.commands()[1];
    ASSERT_EQ(args.arguments.size(), 3u);
    EXPECT_EQ(args.arguments[2].name, "c");
    EXPECT_FALSE(args.workingDirectory);
    EXPECT_EQ(stored(defaults).size(), 2);
}

TEST(CustomCommandStore, ValidationReportsTheFirstProblem)
{
    MemoryUserDefaults defaults;
    CustomCommandStore commands(defaults);
    ASSERT_TRUE(commands.add(command(kA, QStringLiteral("  Deploy  "))));
    EXPECT_EQ(commands.commands()[0].name, "Deploy");
    struct Case {
        QString name, text;
        CustomCommandValidationError error;
    };
    const Case cases[] = {
        {QString(), QString(), CustomCommandValidationError::emptyName},
        {QStringLiteral("x"), QStringLiteral("   "), CustomCommandValidationError::emptyCommand},
        {QStringLiteral("a") + QChar(u'\0'), QStringLiteral("b"), CustomCommandValidationError::invalidCharacter},
        {QStringLiteral("DEPLOY"), QStringLiteral("b"), CustomCommandValidationError::duplicateName},
    };
    for (const Case& c : cases) {
        const auto added = commands.add(command(QUuid::createUuid(), c.name, c.text));
        ASSERT_FALSE(added) << c.name.toStdString();
        EXPECT_EQ(added.error(), c.error) << c.name.toStdString();
    }
    EXPECT_EQ(validationMessage(CustomCommandValidationError::duplicateName),
              "A custom command with this name already exists.");
    // Its own entry takes no part in the duplicate check.
    EXPECT_TRUE(commands.update(command(kA, QStringLiteral("DEPLOY"))));
    EXPECT_EQ(commands.commands().size(), 1u);
}

TEST(CustomCommandStore, ChangesSaveAndNotifyOnlyWhenSomethingChanged)
{
    MemoryUserDefaults defaults;
    CustomCommandStore commands(defaults);
    int changes = 0;
    commands.onChange = [&](const auto&) { ++changes; };
    ASSERT_TRUE(commands.add(command(kA, QStringLiteral("A"))));
    commands.setEnabled(true, kA);
    commands.setEnabled(false, kB);
    EXPECT_FALSE(commands.remove(kB));
    EXPECT_EQ(changes, 1);
    commands.setEnabled(false, kA);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(commands.enabledCommands(QString()).empty());
    EXPECT_EQ(commands.importCommands({command(kB, QStringLiteral("a")), command(QUuid::createUuid(), QStringLiteral("B"))}), 1);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(commands.enabledCommands(QStringLiteral("  b ")).size(), 1u);
}

TEST(CustomCommand, EntryKeysAndArgumentValues)
{
    MemoryUserDefaults defaults;
    CustomCommandStore commands(defaults);
    ASSERT_TRUE(commands.add(command(kA, QStringLiteral("A"))));
    EXPECT_TRUE(commands.findCommandForEntryKey("custom-command:6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_TRUE(commands.findCommandForEntryKey("custom-command:6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_FALSE(commands.findCommandForEntryKey("Custom-Command:6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_FALSE(commands.findCommandForEntryKey("custom-command:{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    EXPECT_EQ(commands.commands()[0].entryKey(), "custom-command:6f9619ff-8b86-d011-b42d-00c04fc964ff");

    CustomCommand c = command(kA, QStringLiteral("A"));
    c.arguments = {{QStringLiteral("Path"), false}, {QStringLiteral("Mode"), true}};
    EXPECT_EQ(c.argumentValues({{"$1", "x"}}), (std::vector<QString>{"x", ""}));
    EXPECT_EQ(c.argumentValues({{"$2", "y"}}), std::nullopt);
    EXPECT_EQ(c.argumentValues({{"$1", " "}}), (std::vector<QString>{" ", ""}));
    EXPECT_EQ(command(kB, "B").argumentValues({}), std::vector<QString>{});
}

} // namespace
} // namespace kv
