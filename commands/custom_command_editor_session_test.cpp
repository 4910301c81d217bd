#include "commands/custom_command_editor_session.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Session = CustomCommandEditorSession;
using K = Session::Field::Kind;

CustomCommand stored()
{
    CustomCommand c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Deploy");
    c.command = QStringLiteral("make deploy");
    c.isEnabled = false;
    c.showsOutput = true;
    c.arguments = {{QStringLiteral("target"), false}, {QStringLiteral("tag"), true}};
    c.iconSymbol = QStringLiteral("bolt");
    return c;
}

TEST(CustomCommandEditorSession, StartsFromNothingOrFromTheCommand)
{
    const Session fresh(std::nullopt);
    EXPECT_FALSE(fresh.id().isNull());
    EXPECT_EQ(fresh.focusedField(), Session::Field::of(K::name));
    EXPECT_TRUE(fresh.showsInRootSearch());
    EXPECT_FALSE(fresh.showsOutput() || fresh.requiresConfirmation() || fresh.loadsShellEnvironment());
    EXPECT_TRUE(fresh.showsConfirmation()) << "a first run with the output off still says it ran";
    EXPECT_TRUE(fresh.workingDirectory().isEmpty());
    EXPECT_FALSE(fresh.iconSymbol());
    EXPECT_TRUE(fresh.draftCommand().isEnabled);

    const CustomCommand command = stored();
    const Session edit(command), again(command);
    ASSERT_EQ(edit.arguments().size(), 2u);
    EXPECT_NE(edit.arguments()[0].id, again.arguments()[0].id);
    // Unchanged, the draft is the command with an empty folder instead of none.
    CustomCommand draft = edit.draftCommand();
    EXPECT_EQ(draft.workingDirectory, QString());
    draft.workingDirectory.reset();
    EXPECT_EQ(draft, command);
}

TEST(CustomCommandEditorSession, SavesOnlyWithANameAndACommand)
{
    Session session(std::nullopt);
    const std::vector<std::tuple<QString, QString, bool>> cases{
        {" \n\t", "echo", false}, {"Name", " \n", false}, {"Name", "", false}, {" Name ", " echo ", true}};
    for (const auto& [name, command, can] : cases) {
        session.setName(name);
        session.setShellCommand(command);
        EXPECT_EQ(session.canSave(), can) << name.toStdString() << "|" << command.toStdString();
    }
}

TEST(CustomCommandEditorSession, FocusGoesRoundTheFormAndFollowsArgumentRows)
{
    Session session(std::nullopt);
    EXPECT_EQ(session.focusOrder().size(), 11u);
    session.moveFocus(true);
    EXPECT_EQ(session.focusedField(), Session::Field::of(K::output));
    session.moveFocus(false);
    EXPECT_EQ(session.focusedField(), Session::Field::of(K::name));

    session.addArgument();
    session.addArgument();
    session.addArgument();
    session.addArgument(); // a fourth is refused
    ASSERT_EQ(session.arguments().size(), 3u);
    EXPECT_EQ(session.focusOrder().size(), 19u);
    const auto order = session.focusOrder();
    EXPECT_EQ(std::count(order.begin(), order.end(), Session::Field::of(K::addArgument)), 0);
    const QUuid first = session.arguments()[0].id, second = session.arguments()[1].id, third = session.arguments()[2].id;
    EXPECT_EQ(session.focusedField(), Session::Field::argument(K::argumentName, third));

    // Removing the focused middle row focuses the row that took its place; the last, the new last.
    session.focus(Session::Field::argument(K::removeArgument, second));
    session.removeArgument(second);
    EXPECT_EQ(session.focusedField(), Session::Field::argument(K::argumentName, third));
    session.focus(Session::Field::argument(K::argumentOptional, third));
    session.removeArgument(third);
    EXPECT_EQ(session.focusedField(), Session::Field::argument(K::argumentName, first));
    // A row without the focus goes without moving it; the only row leaves it on the add button.
    session.addArgument();
    session.focus(Session::Field::of(K::command));
    session.removeArgument(session.arguments()[1].id);
    EXPECT_EQ(session.focusedField(), Session::Field::of(K::command));
    session.focus(Session::Field::argument(K::argumentName, first));
    session.removeArgument(first);
    EXPECT_EQ(session.focusedField(), Session::Field::of(K::addArgument));

    // From a field the form no longer has, forward lands on the second entry.
    session.focus(Session::Field::argument(K::argumentName, first));
    session.moveFocus(false);
    EXPECT_EQ(session.focusedField(), Session::Field::of(K::icon));
}

TEST(CustomCommandEditorSession, TellsObserversOfRealChangesOnly)
{
    Session session(stored());
    int changes = 0;
    const Subscription subscription = session.observe([&] { ++changes; });
    session.setName(QStringLiteral("Deploy"));
    session.setShowsOutput(true);
    session.focus(Session::Field::of(K::name));
    EXPECT_EQ(changes, 0);
    session.setArguments(session.arguments());
    session.setArgumentName(session.arguments()[0].id, QStringLiteral("env"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(session.draftCommand().arguments[0].name, "env");
}

} // namespace
} // namespace kv
