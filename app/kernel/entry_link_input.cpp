/*
 * Turns a command and the input of its link into a plan, without carrying anything out.
 * planCommandLink chooses the step; the creation commands first look in the input's context, which
 * holds either one record or a list, and then fall back to the plain text. The other commands use
 * the fallback text alone. A default-constructed plan is the answer when the input holds nothing
 * the command can use.
 */
#include "app/kernel/entry_link_input.h"

namespace kv {

namespace {

using LinkFields = DeepLinkInput::Fields;
using LinkStep = CommandLinkPlan::Step;

// The context's one record; empty for a list or no context.
LinkFields linkSingleRecord(const DeepLinkInput& input)
{
    if (!input.context || input.context->isList())
        return {};
    return std::get<LinkFields>(input.context->value);
}

std::optional<QString> linkField(const LinkFields& record, const char* name)
{
    const auto found = record.find(QString::fromLatin1(name));
    // A missing field gives no value, whereas a field that is present but empty gives an empty
    // string. Callers rely on the difference when choosing a fallback.
    if (found == record.end())
        return std::nullopt;
    return found->second;
}

const std::vector<LinkFields>* linkRecordList(const DeepLinkInput& input)
{
    if (!input.context || !input.context->isList())
        return nullptr;
    // Points into the input, so it must not be used after the input is gone.
    return &std::get<std::vector<LinkFields>>(input.context->value);
}

CommandLinkPlan linkPlan(LinkStep step, QString text = {})
{
    CommandLinkPlan p;
    p.step = step;
    p.text = std::move(text);
    return p;
}

CommandLinkPlan planSnippetCreation(const DeepLinkInput& input)
{
    if (const auto* list = linkRecordList(input)) {
        CommandLinkPlan p = linkPlan(LinkStep::importSnippets);
        // Records without a name or text are dropped and the rest kept: three records with one
        // unnamed give two snippets. The step stays importSnippets even if none remain.
        for (const LinkFields& record : *list)
            if (auto draft = snippetDraft(record))
                p.snippets.push_back(std::move(*draft));
        return p;
    }
    const LinkFields record = linkSingleRecord(input);
    // The record's text wins over the fallback text, even when it is empty, because only its
    // presence is tested.
    const auto text = linkField(record, "text") ? linkField(record, "text") : input.fallbackText;
    if (!text)
        return {};
    CommandLinkPlan p = linkPlan(LinkStep::openSnippetEditor, *text);
    p.name = linkField(record, "name").value_or(QString());
    p.keyword = linkField(record, "keyword").value_or(QString());
    return p;
}

CommandLinkPlan planQuicklinkCreation(const DeepLinkInput& input)
{
    if (const auto* list = linkRecordList(input)) {
        CommandLinkPlan p = linkPlan(LinkStep::importQuicklinks);
        // Unlike snippets, the records are passed on as they came, with no filtering here.
        p.records = *list;
        return p;
    }
    const LinkFields record = linkSingleRecord(input);
    const auto link = linkField(record, "link") ? linkField(record, "link") : input.fallbackText;
    if (!link)
        return {};
    CommandLinkPlan p = linkPlan(LinkStep::openQuicklinkEditor, *link);
    p.name = linkField(record, "name").value_or(QString());
    // Stays absent when not given, unlike the name, which becomes an empty string.
    p.openWith = linkField(record, "openWith");
    return p;
}

} // namespace

std::optional<Snippet> snippetDraft(const LinkFields& fields)
{
    const auto name = linkField(fields, "name");
    const auto text = linkField(fields, "text");
    // Both fields must be present and non-empty; an empty keyword is merely left out.
    if (!name || name->isEmpty() || !text || text->isEmpty())
        return std::nullopt;
    Snippet snippet;
    snippet.name = *name;
    snippet.text = *text;
    if (auto keyword = linkField(fields, "keyword"); keyword && !keyword->isEmpty())
        snippet.keyword = *keyword;
    return snippet;
}

CommandLinkPlan planCommandLink(CommandID command, const DeepLinkInput& input)
{
    using C = CommandID;
    // These commands have rules of their own and must come before the check for fallback text: a
    // createNote link with only a "text" field in its context would otherwise be turned away.
    switch (command) {
    case C::aiChat:
        return input.fallbackText ? linkPlan(LinkStep::insertChatDraft, *input.fallbackText) : CommandLinkPlan{};
    case C::createNote: {
        const auto text = linkField(linkSingleRecord(input), "text");
        if (text)
            return linkPlan(LinkStep::createNote, *text);
        return input.fallbackText ? linkPlan(LinkStep::createNote, *input.fallbackText) : CommandLinkPlan{};
    }
    case C::createQuicklink: return planQuicklinkCreation(input);
    case C::createSnippet: return planSnippetCreation(input);
    default: break;
    }
    if (!input.fallbackText)
        return {};
    const QString& query = *input.fallbackText;
    // Sets the mode along with the step, since whoever carries out openScreen reads the mode
    // without checking it.
    const auto screen = [&](PaletteMode mode) {
        CommandLinkPlan p = linkPlan(LinkStep::openScreen, query);
        p.mode = mode;
        return p;
    };
    switch (command) {
    case C::calculatorHistory: return screen(PaletteMode::calculatorHistory);
    case C::clipboardHistory: return screen(PaletteMode::clipboard);
    case C::searchEmoji: return screen(PaletteMode::emoji);
    case C::searchQuicklinks: return screen(PaletteMode::quicklinks);
    case C::searchCustomCommands: return screen(PaletteMode::customCommands);
    case C::searchFiles: return linkPlan(LinkStep::searchFiles, query);
    case C::quickAI:
    case C::searchMenuItems:
    case C::switchWindows:
    case C::define:
    case C::searchSnippets: return linkPlan(LinkStep::openWithQuery, query);
    default: return {};
    }
}

} // namespace kv
