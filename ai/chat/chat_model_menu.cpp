/*
 * Turns the AI settings and a chat's model selection into what a model menu shows: a flat list of
 * options, a short title and an icon. The list from chatModelOptions is meant to be handed to
 * chatModelTitle, which looks the selection up in it and falls back to the raw model name. Nothing
 * is kept between calls, so results follow the settings passed in.
 */
#include "ai/chat/chat_model_menu.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

namespace kv {

namespace {

// Looks the text up on each call, so a change of language shows the next time; without a
// translation the English comes back.
QString menuText(const char* english) { return QCoreApplication::translate("AIChat", english); }

// Positions where each user-perceived character starts, and the end.
std::vector<qsizetype> characterStarts(const QString& text)
{
    // Holds one entry more than there are characters: a flag followed by "a" gives 0, 4, 5, and
    // empty text gives just 0. Callers may therefore subtract one from the size.
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary())
        starts.push_back(at);
    starts.push_back(text.size());
    return starts;
}

// Keeps the first and last 13 characters around an ellipsis, 27 in all. With 30 characters,
// numbers 14 to 17 are dropped. Cutting at character starts keeps surrogate pairs and combined
// emoji whole.
QString shortened(const QString& title)
{
    const auto starts = characterStarts(title);
    const std::size_t count = starts.size() - 1;
    if (count < 27)
        return title;
    return title.left(starts[13]) + QStringLiteral("\u2026") + title.mid(starts[count - 13]);
}

} // namespace

// Keeps the order of the groups and of the options within them; the grouping itself is lost.
std::vector<AIModelOption> chatModelOptions(const AISettingsStore& settings, const AIAgentOffers& agents)
{
    std::vector<AIModelOption> options;
    for (const AIModelOptionGroup& group : aiModelOptionGroups(settings, agents))
        options.insert(options.end(), group.options.begin(), group.options.end());
    return options;
}

QString chatModelTitle(const std::optional<AIModelSelection>& selection, const std::vector<AIModelOption>& options)
{
    if (!selection)
        return menuText("Choose Model");
    // Source and model must both match, since two sources can offer the same model name. The first
    // match wins.
    for (const AIModelOption& option : options)
        if (option.selection.source() == selection->source() && option.selection.model == selection->model)
            return shortened(option.title);
    // A selection that is no longer on offer still gets a title.
    return shortened(selection->kind == AIModelSelection::Case::appleIntelligence ? QStringLiteral("apple-intelligence")
                                                                                  : selection->model);
}

AIMenuIcon chatModelIcon(const std::optional<AIModelSelection>& selection, const AISettingsStore& settings)
{
    const AIMenuIcon sparkles{AIMenuIcon::Kind::symbol, QStringLiteral("sparkles")};
    const auto brand = [&](AIBrand b) { return AIMenuIcon{AIMenuIcon::Kind::asset, aiBrandAssetName(b)}; };
    const auto modelBrand = [&](const QString& model) {
        const auto b = aiBrandForModel(model);
        return b ? brand(*b) : sparkles;
    };
    if (!selection)
        return sparkles;
    switch (selection->kind) {
    case AIModelSelection::Case::codex: return brand(AIBrand::openAI);
    case AIModelSelection::Case::claude: return brand(AIBrand::claude);
    case AIModelSelection::Case::grok: return brand(AIBrand::grok);
    case AIModelSelection::Case::cursor: return brand(AIBrand::cursor);
    case AIModelSelection::Case::openCode: return modelBrand(selection->model);
    case AIModelSelection::Case::appleIntelligence: return {AIMenuIcon::Kind::symbol, QStringLiteral("apple.intelligence")};
    case AIModelSelection::Case::api: {
        // The selection holds only a reference to its connection, which the settings may no longer
        // know; the neutral icon is used then.
        const auto connection = settings.connection(selection->connection);
        if (!connection)
            return sparkles;
        switch (connection->provider) {
        case AIProviderKind::openAI: return brand(AIBrand::openAI);
        case AIProviderKind::anthropic: return brand(AIBrand::claude);
        case AIProviderKind::gemini: return brand(AIBrand::gemini);
        // These two can serve models of many makers, so the brand comes from the model's name and
        // not from the provider.
        case AIProviderKind::openRouter:
        case AIProviderKind::openAICompatible: return modelBrand(selection->model);
        }
        return sparkles;
    }
    }
    // Reached only by a kind that has no case above.
    return sparkles;
}

QString reasoningEffortTitle(const QString& effort)
{
    if (effort == QLatin1String("low"))
        return menuText("Low");
    if (effort == QLatin1String("medium"))
        return menuText("Medium");
    if (effort == QLatin1String("high"))
        return menuText("High");
    if (effort == QLatin1String("xhigh"))
        return menuText("Extra high");
    if (effort.isEmpty())
        return effort;
    // Other levels are shown untranslated with a capital first letter, so "minimal" becomes
    // "Minimal". The comparisons above are case-sensitive.
    return effort.left(1).toUpper() + effort.mid(1);
}

} // namespace kv
