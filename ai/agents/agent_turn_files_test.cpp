/*
 * Checks the prompt text, the file names and the private file writes, using real files in
 * temporary folders. The prompt tests compare whole strings, so a changed label or separator shows
 * up. The last test lowers a limit of the whole process to make a write fail midway, and must
 * restore it before it asserts anything about the result.
 */
#include "ai/agents/agent_turn_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace kv {
namespace {

AIMessage message(AIMessage::Role role, QString text)
{
    AIMessage m;
    m.role = role;
    m.text = std::move(text);
    return m;
}

TEST(AgentTurnFilesTest, FixedInstructionTexts)
{
    // Only the lengths are pinned: any edit that adds or drops a character must change these
    // numbers too.
    EXPECT_EQ(agentToolsInstructions().size(), 284);
    EXPECT_EQ(agentNoToolsInstructions().size(), 205);
}

TEST(AgentTurnFilesTest, Prompt)
{
    AIRequest hi;
    hi.messages = {message(AIMessage::Role::user, QStringLiteral("Hi"))};
    EXPECT_EQ(turnPrompt(hi, false), agentNoToolsInstructions() + QStringLiteral("\n\nUser:\nHi"));

    AIRequest full;
    full.instructions = QStringLiteral("\n  Be brief.\u2028 ");
    // Blank text with an image, and below it an assistant message with only a tool call: neither
    // may leave a block, so the expected text goes from the system message straight to "line one".
    AIMessage picture = message(AIMessage::Role::user, QStringLiteral(" \n"));
    picture.images = {{QByteArray("png"), QStringLiteral("image/png")}};
    AIMessage calls = message(AIMessage::Role::assistant, QString());
    calls.toolCalls = {{QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("{}"), std::nullopt}};
    full.messages = {message(AIMessage::Role::system, QStringLiteral("Rules")), picture, calls,
                     message(AIMessage::Role::user, QStringLiteral("  line one\n\nline two \t")),
                     message(AIMessage::Role::assistant, QStringLiteral("Answer")),
                     message(AIMessage::Role::tool, QStringLiteral("42"))};
    EXPECT_EQ(turnPrompt(full, true),
              agentToolsInstructions() +
                  QStringLiteral("\n\nInstructions:\nBe brief.\n\nSystem instructions:\nRules\n\nUser:\nline one\n\n"
                                 "line two\n\nAssistant:\nAnswer\n\nTool result:\n42"));

    // Instructions of spaces alone count as none, so no "Instructions:" heading appears.
    AIRequest blank;
    blank.instructions = QStringLiteral("   ");
    EXPECT_EQ(turnPrompt(blank, false), agentNoToolsInstructions());
}

TEST(AgentTurnFilesTest, FileNamesAndExtensions)
{
    // Left without anchors so that its pattern can be placed inside the anchored ones below.
    const QRegularExpression uuid(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    const QRegularExpression mcp(QStringLiteral("^kestrova-mcp-") + uuid.pattern() + QStringLiteral("\\.json$"));
    const QRegularExpression prompt(QStringLiteral("^kestrova-prompt-") + uuid.pattern() + QStringLiteral("\\.txt$"));
    const QRegularExpression image(QStringLiteral("^kestrova-image-") + uuid.pattern() + QStringLiteral("\\.jpg$"));
    EXPECT_TRUE(mcp.match(agentMCPConfigurationFileName()).hasMatch()) << agentMCPConfigurationFileName().toStdString();
    EXPECT_TRUE(prompt.match(agentPromptFileName()).hasMatch());
    EXPECT_TRUE(image.match(agentImageFileName(QStringLiteral("image/jpeg")))
                    .hasMatch()) << agentImageFileName(QStringLiteral("image/jpeg")).toStdString();
    EXPECT_NE(agentPromptFileName(), agentPromptFileName());

    EXPECT_EQ(agentImageExtension(QStringLiteral("image/png")), QStringLiteral("png"));
    EXPECT_EQ(agentImageExtension(QStringLiteral("image/webp")), QStringLiteral("webp"));
    // An empty or unknown type is no error; it falls back to png.
    EXPECT_EQ(agentImageExtension(QString()), QStringLiteral("png"));
    EXPECT_EQ(agentImageExtension(QStringLiteral("image/x-not-a-type")), QStringLiteral("png"));
}

TEST(AgentTurnFilesTest, PrivateFilesAreNewAndOwnerOnly)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kestrova-prompt-A.txt"));
    ASSERT_TRUE(writePrivateFile(QByteArray("prompt\u2028text"), path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("prompt\u2028text"));
    // Qt reports the owner's bits and, separately, those of the current user. The test owns the
    // file, so mode 0600 shows as both pairs, and any group or other bit would break the equality.
    EXPECT_EQ(QFileInfo(path).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    const auto again = writePrivateFile(QByteArray("other"), path);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), std::errc::file_exists);
    // The first read left the position at the end, so go back before reading again.
    file.seek(0);
    EXPECT_EQ(file.readAll(), QByteArray("prompt\u2028text")) << "an existing file is never overwritten";
}

TEST(AgentTurnFilesTest, ImageFilesInOrderAndRemovedOnFailure)
{
    QTemporaryDir folder;
    const std::vector<AIImage> images = {{QByteArray("first"), QStringLiteral("image/png")},
                                         {QByteArray("second"), QStringLiteral("image/jpeg")}};
    const auto written = writeImageFiles(images, folder.path());
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 2u);
    EXPECT_TRUE(written->at(0).endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(written->at(1).endsWith(QStringLiteral(".jpg")));
    QFile second(written->at(1));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("second"));
    // No images is a success with an empty list, not an error.
    EXPECT_EQ(*writeImageFiles({}, folder.path()), std::vector<QString>{});

    // The second write fails (a file-size limit cuts it short): the first file goes too.
    QTemporaryDir other;
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // write return EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The 5 bytes of "small" fit. Of the 64 bytes, the first write stores 16 and the next one
    // fails, so the second file exists half written when the cleanup runs.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::vector<AIImage> tooBig = {{QByteArray("small"), QStringLiteral("image/png")},
                                         {QByteArray(64, 'x'), QStringLiteral("image/png")}};
    const auto refused = writeImageFiles(tooBig, other.path());
    // Restored before the assertions, since a failed ASSERT leaves the function at once and the
    // limit would stay on for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::file_too_large);
    // Empty means that the half-written second file is gone as well as the complete first one.
    EXPECT_TRUE(QDir(other.path()).isEmpty());
}

} // namespace
} // namespace kv
