#include "commands/command_output_presenter.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

CommandRun freshRun()
{
    CommandRun run;
    run.id = QUuid::createUuid();
    run.commandID = QUuid::createUuid();
    return run;
}

TEST(CommandOutputPresenter, AppendsChunksOfTheShownRunOnly)
{
    CommandOutputPresenter presenter({}, {}, {});
    int notifications = 0;
    QObject::connect(&presenter, &CommandOutputPresenter::runChanged, [&] { ++notifications; });
    const CommandRun run = freshRun();
    presenter.setRun(run);
    for (const char* chunk : {"a", "b", "c"})
        presenter.append(QString::fromLatin1(chunk), run.id);
    presenter.append(QStringLiteral("other"), QUuid::createUuid());
    EXPECT_EQ(presenter.run()->log, "abc");
    EXPECT_EQ(presenter.run()->delta, "c");
    EXPECT_EQ(presenter.run()->revision, 3);
    EXPECT_EQ(presenter.run()->generation, 0);
    EXPECT_EQ(notifications, 4);
    presenter.append(QString(), run.id);
    EXPECT_EQ(presenter.run()->revision, 4);
    EXPECT_EQ(presenter.run()->delta, QString());

    // The outcome of a run that was replaced is not stored.
    const CommandRun next = freshRun();
    presenter.setRun(next);
    presenter.finish(run.id, CommandOutcome{QStringLiteral("Stopped"), {}, false, {}});
    EXPECT_FALSE(presenter.run()->outcome);
    EXPECT_EQ(presenter.run()->revision, 0);
}

TEST(CommandOutputPresenter, TheLogIsCutAtItsByteLimitByCharacters)
{
    CommandOutputPresenter presenter({}, {}, {});
    const CommandRun run = freshRun();
    presenter.setRun(run);
    presenter.append(QString(262000, u'a'), run.id);
    presenter.append(QString(144, u'b'), run.id);
    EXPECT_EQ(presenter.run()->log.size(), 262144);
    EXPECT_EQ(presenter.run()->generation, 0);
    presenter.append(QStringLiteral("c"), run.id);
    EXPECT_EQ(presenter.run()->generation, 1);
    EXPECT_EQ(presenter.run()->revision, 3);
    EXPECT_EQ(presenter.run()->log.size(), 131072);
    EXPECT_TRUE(presenter.run()->log.endsWith(QStringLiteral("bc")));
    // Characters, not bytes or code units: a flag made of two code points stays whole.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_EQ(lastCharacters(QStringLiteral("ab") + flag, 2), QStringLiteral("b") + flag);
}

TEST(CommandOutputPresenter, CutsPlainAndJoinedTextAtCharacterBoundaries)
{
    // CR LF is one character, and a combining mark joins what comes before it even when
    // the cut would otherwise fall between them.
    const QString e = QStringLiteral("e\u0301");
    const struct {
        QString text;
        qsizetype count;
        QString expected;
    } cases[] = {
        {QStringLiteral("y\r\ny\r\n"), 2, QStringLiteral("y\r\n")},
        {QStringLiteral("y\r\ny\r\n"), 3, QStringLiteral("\r\ny\r\n")},
        {QStringLiteral("ab\rc"), 2, QStringLiteral("\rc")},
        {QStringLiteral("abc"), 10, QStringLiteral("abc")},
        {QStringLiteral("ab") + e + QStringLiteral("cd"), 3, e + QStringLiteral("cd")},
        {QStringLiteral("ab") + e + QStringLiteral("cd"), 2, QStringLiteral("cd")},
        {QStringLiteral("a\u00e9\u00e9"), 2, QStringLiteral("\u00e9\u00e9")},
        {QString(), 3, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastCharacters(c.text, c.count), c.expected) << c.text.toStdString() << " " << c.count;
}

TEST(CommandOutputPresenter, ActionsCarryTheShownRun)
{
    QUuid reran, stopped;
    CommandOutputPresenter presenter([&](const QUuid& id) { reran = id; }, [&](const QUuid& id) { stopped = id; }, {});
    const CommandRun run = freshRun();
    presenter.setRun(run);
    presenter.requestStop();
    EXPECT_EQ(stopped, run.id);
    presenter.finish(run.id, CommandOutcome{QStringLiteral("Finished successfully."), {}, true, {}});
    stopped = {};
    presenter.requestStop();
    EXPECT_TRUE(stopped.isNull());
    presenter.requestRerun();
    EXPECT_EQ(reran, run.commandID);
}

} // namespace
} // namespace kv
