#include "ai/transcript/ui/chat_reply_text.h"

#include "testing/event_loop.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// A reply with the blocks whose ends are decided by the lines after them: a line that becomes a
// table's header when the delimiter row comes, list items apart by blank lines, code and math
// with blank lines inside, quotes and headings; long enough to be shown in several parts.
QString longReply(const QString& lineBreak)
{
    QString text;
    for (int n = 0; n < 40; ++n) {
        text += QStringLiteral("## Section %1\n\nA paragraph that runs on for a while, with *some* `code` and a [link](https://example.com/%1).\n"
                               "Name | Value\n|:--|--:|\n| alpha | %1 |\n| beta | 2 |\n\n"
                               "- first item\n\n- second item\n  continued here\n\n  and a second paragraph\n"
                               "3. numbered\n4. again\n\n"
                               "```python\ndef step():\n\n    return %1\n```\n\n"
                               "> quoted line\n> > nested quote\n\n"
                               "$$\nx^%1 + y\n$$\n\n"
                               "Plain line | not a table\nbut a paragraph\n\n---\n\n")
                    .arg(n);
    }
    text.replace(QStringLiteral("\n"), lineBreak);
    return text;
}

struct Column {
    kit::KitEnvironment kit;
    QWidget window;
    ChatReplyText* reply = nullptr;

    Column()
    {
        window.resize(640, 480);
        auto* layout = new QVBoxLayout(&window);
        reply = new ChatReplyText(&window, kit, {});
        layout->addWidget(reply);
        layout->addStretch();
        window.show();
    }

    // Every part rendered, and each view shows the blocks of its part.
    void expectPartsShowTheirBlocks(const QString& text, bool streaming)
    {
        ASSERT_TRUE(testing::waitUntil([&] { return reply->isSettled(); }, 60s));
        const std::vector<MarkdownBlock> whole = MarkdownBlock::parse(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), streaming);
        const auto ranges = reply->partRanges();
        const auto views = reply->views();
        ASSERT_EQ(views.size(), ranges.size());
        for (size_t i = 0; i < views.size(); ++i) {
            const ChatMarkdownSource& shown = views[i]->textView()->source().value();
            EXPECT_EQ(shown.firstBlock, int(ranges[i].first)) << "part " << i;
            ASSERT_LE(ranges[i].first + ranges[i].second, whole.size());
            const auto begin = whole.begin() + std::ptrdiff_t(ranges[i].first);
            EXPECT_TRUE(shown.blocks == std::vector<MarkdownBlock>(begin, begin + std::ptrdiff_t(ranges[i].second))) << "part " << i;
        }
    }
};

// A reply read again from one of its last parts on as it grows reads as the whole text read at
// once, at every piece, whatever the pieces' sizes; and every part shows its own blocks.
TEST(ChatReplyText, AGrowingReplyReadsAsItsWholeText)
{
    for (const QString lineBreak : {QStringLiteral("\n"), QStringLiteral("\r\n")}) {
        SCOPED_TRACE(lineBreak.size());
        const QString text = longReply(lineBreak);
        Column column;
        const qsizetype pieces[] = {1, 7, 3, 40, 13, 2, 90};
        qsizetype at = 0;
        for (int n = 0; at < text.size(); ++n) {
            at = std::min(text.size(), at + pieces[n % std::size(pieces)]);
            const QString shown = text.left(at);
            column.reply->setContent(shown, true, std::nullopt, {0});
            const std::vector<MarkdownBlock> whole = MarkdownBlock::parse(shown, true);
            ASSERT_TRUE(column.reply->blocks() == whole) << "after " << at << " characters of " << text.size();
            if (n % 150 == 0)
                column.expectPartsShowTheirBlocks(shown, true);
        }
        EXPECT_GT(column.reply->partCount(), 3) << column.reply->blocks().size() << " blocks, text " << text.size();
        column.expectPartsShowTheirBlocks(text, true);
        // The end of the stream reads the text as finished.
        column.reply->setContent(text, false, std::nullopt, {0});
        EXPECT_TRUE(column.reply->blocks() == MarkdownBlock::parse(text, false));
        column.expectPartsShowTheirBlocks(text, false);
    }
}

// While a reply grows at its end, the parts before keep their rendering and their height: a
// piece renders only the last part, and no part is squeezed while the column catches up.
TEST(ChatReplyText, APieceRendersOnlyTheLastPart)
{
    const QString text = longReply(QStringLiteral("\n"));
    Column column;
    const qsizetype half = text.size() / 2;
    column.reply->setContent(text.left(half), true, std::nullopt, {0});
    ASSERT_TRUE(testing::waitUntil([&] { return column.reply->isSettled(); }, 60s));
    const auto views = column.reply->views();
    ASSERT_GT(views.size(), 2u);
    std::vector<int> renders;
    std::vector<int> heights;
    for (ChatMarkdownText* view : views) {
        renders.push_back(view->textView()->renderCount());
        heights.push_back(view->height());
    }
    for (qsizetype at = half; at < half + 600; at += 8) {
        column.reply->setContent(text.left(at), true, std::nullopt, {0});
        ASSERT_TRUE(testing::waitUntil([&] { return column.reply->isSettled(); }, 60s));
        for (size_t i = 0; i + 2 < views.size(); ++i) {
            ASSERT_EQ(views[i]->textView()->renderCount(), renders[i]) << "part " << i << " rendered again at " << at;
            ASSERT_EQ(views[i]->height(), heights[i]) << "part " << i << " resized at " << at;
        }
    }
    // Its parts stack without overlapping, each as tall as its text needs.
    const auto all = column.reply->views();
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        EXPECT_EQ(all[i]->height(), all[i]->heightForWidth(all[i]->width()));
        EXPECT_LT(all[i]->geometry().bottom(), all[i + 1]->geometry().top());
    }
}

} // namespace
} // namespace kv
