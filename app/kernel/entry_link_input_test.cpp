/*
 * Checks how planCommandLink turns a command and a link's input into a CommandLinkPlan, without
 * carrying any plan out. Three helpers build the inputs: plain text alone, one record, or a list
 * of records, the last two with optional text beside them. The first test runs a table of inputs
 * through the planner and compares step and text. The second looks at the drafts made from lists
 * and at the fields taken from a single quicklink record.
 */
#include "app/kernel/entry_link_input.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using PlanStep = CommandLinkPlan::Step;
using PlanFields = DeepLinkInput::Fields;

// The context stays as DeepLinkInput constructs it, so the text is the sole input set.
DeepLinkInput linkText(const QString& fallback)
{
    DeepLinkInput input;
    input.fallbackText = fallback;
    return input;
}

// Without a second argument the fallback text is absent, not empty, so a row can show what the
// record alone achieves.
DeepLinkInput linkRecord(PlanFields fields, std::optional<QString> fallback = std::nullopt)
{
    DeepLinkInput input;
    input.fallbackText = std::move(fallback);
    input.context = DeepLinkInput::Context::fields(std::move(fields));
    return input;
}

DeepLinkInput linkRecords(std::vector<PlanFields> list, std::optional<QString> fallback = std::nullopt)
{
    DeepLinkInput input;
    input.fallbackText = std::move(fallback);
    input.context = DeepLinkInput::Context::list(std::move(list));
    return input;
}

TEST(CommandLinkPlan, EachCommandTakesTheInputItUnderstands)
{
    // A row expecting notHandled also expects an empty text: createRoom given "x" must yield "",
    // not "x". The note rows fix the precedence: the record's "Buy milk" wins over the text
    // "other", while a list is passed over for "fallback".
    const struct {
        const char* name;
        CommandID command;
        DeepLinkInput input;
        PlanStep step;
        QString text;
    } cases[] = {
        {"clipboard query", CommandID::clipboardHistory, linkText("invoice"), PlanStep::openScreen, "invoice"},
        {"calculator query", CommandID::calculatorHistory, linkText("12"), PlanStep::openScreen, "12"},
        {"files", CommandID::searchFiles, linkText("report"), PlanStep::searchFiles, "report"},
        {"menu search", CommandID::searchMenuItems, linkText("save"), PlanStep::openWithQuery, "save"},
        {"chat draft", CommandID::aiChat, linkText("hello"), PlanStep::insertChatDraft, "hello"},
        {"chat without text", CommandID::aiChat, linkRecord({{"text", "x"}}), PlanStep::notHandled, ""},
        {"a command that opens no list ignores the text", CommandID::createRoom, linkText("x"), PlanStep::notHandled, ""},
        {"a schedule is no list of the table", CommandID::mySchedule, linkText("x"), PlanStep::notHandled, ""},
        {"a list without text runs as its shortcut", CommandID::clipboardHistory, linkRecord({{"text", "x"}}), PlanStep::notHandled, ""},
        {"note from the record", CommandID::createNote, linkRecord({{"text", "Buy milk"}}, "other"), PlanStep::createNote, "Buy milk"},
        {"note from the text beside a list", CommandID::createNote, linkRecords({{{"text", "a"}}}, "fallback"), PlanStep::createNote, "fallback"},
        {"note with nothing", CommandID::createNote, linkRecords({{{"text", "a"}}}), PlanStep::notHandled, ""},
        {"snippet editor from the record", CommandID::createSnippet, linkRecord({{"name", "Sig"}, {"text", "Best"}}), PlanStep::openSnippetEditor, "Best"},
        {"snippet with neither", CommandID::createSnippet, linkRecord({{"name", "Sig"}}), PlanStep::notHandled, ""},
        {"quicklink editor from the text", CommandID::createQuicklink, linkText("https://x.test/{q}"), PlanStep::openQuicklinkEditor, "https://x.test/{q}"},
        {"quicklink with no link", CommandID::createQuicklink, linkRecord({{"name", "X"}}), PlanStep::notHandled, ""},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // name tells which row failed.
    for (const auto& c : cases) {
        const CommandLinkPlan plan = planCommandLink(c.command, c.input);
        EXPECT_EQ(plan.step, c.step) << c.name;
        EXPECT_EQ(plan.text, c.text) << c.name;
    }
    // The table has no column for the mode, so one openScreen case checks it here.
    EXPECT_EQ(planCommandLink(CommandID::clipboardHistory, linkText("x")).mode, PaletteMode::clipboard);
}

TEST(CommandLinkPlan, ListsOfRecordsBecomeDraftsAndIncompleteSnippetsAreLeftOut)
{
    // Three records go in and two snippets come out: B has no text and is dropped, which moves C
    // to index 1.
    const CommandLinkPlan snippets = planCommandLink(
        CommandID::createSnippet,
        linkRecords({{{"name", "A"}, {"text", "one"}, {"keyword", ""}}, {{"name", "B"}}, {{"name", "C"}, {"text", "three"}, {"keyword", ";c"}}}));
    ASSERT_EQ(snippets.step, PlanStep::importSnippets);
    // ASSERT ends the test here on a wrong size, before the indexing below could read past the
    // end.
    ASSERT_EQ(snippets.snippets.size(), 2u);
    EXPECT_EQ(snippets.snippets[0].name, "A");
    EXPECT_EQ(snippets.snippets[0].keyword, std::nullopt); // an empty keyword is none
    EXPECT_EQ(snippets.snippets[1].keyword, ";c");
    EXPECT_TRUE(snippets.snippets[1].isEnabled);
    EXPECT_FALSE(snippets.snippets[1].isPinned);

    // Unlike snippets, an empty quicklink record still counts, so two records in give two out.
    const CommandLinkPlan quicklinks = planCommandLink(CommandID::createQuicklink, linkRecords({{{"name", "A"}}, {}}));
    EXPECT_EQ(quicklinks.step, PlanStep::importQuicklinks);
    EXPECT_EQ(quicklinks.records.size(), 2u); // none skipped

    const CommandLinkPlan editor = planCommandLink(CommandID::createQuicklink, linkRecord({{"name", "Docs"}, {"link", "https://d.test"}, {"openWith", "firefox"}}));
    EXPECT_EQ(editor.name, "Docs");
    EXPECT_EQ(editor.openWith, "firefox");
}

} // namespace
} // namespace kv
