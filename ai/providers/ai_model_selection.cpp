/*
 * Converts model selections and model sources to and from JSON and route keys, and works out the
 * brand to show for a model. A selection says which model to use and with what effort; source()
 * reduces it to where the model comes from. Both lean on the raw names of the agent kinds, which
 * serve as JSON keys and route keys alike. Several conversions are plain arithmetic or array
 * lookups on enum values, so the order of the enums and tables must change together. Readers
 * report unusable input by returning nothing.
 */
#include "ai/providers/ai_model_selection.h"

#include <QRegularExpression>

namespace kv {

namespace {

// JSON and route keys share this form, so the same connection gives the same text in both.
QString upperUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Accepts just the bare form of 32 digits and 4 hyphens, in either case; a text with braces has 38
// characters and is turned away by the length check.
std::optional<QUuid> uuidFromText(const QJsonValue& value)
{
    if (!value.isString() || value.toString().size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    // fromString answers malformed text with the null id, so a null result is ambiguous. It is
    // accepted only if the text really spells out the null id.
    if (id.isNull() && value.toString() != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// "effort": missing or null is no effort; another non-string fails.
bool readEffort(const QJsonObject& inner, std::optional<QString>& effort)
{
    // A missing key reads as undefined. In that case, as with null, the caller's effort is left
    // untouched and the call still succeeds.
    const QJsonValue value = inner.value(QStringLiteral("effort"));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    effort = value.toString();
    return true;
}

// Indexed by the number of an InstalledAIKind, so the entries must keep that enum's order.
constexpr AIModelSelection::Case agentCases[] = {AIModelSelection::Case::codex, AIModelSelection::Case::claude,
                                                 AIModelSelection::Case::grok, AIModelSelection::Case::openCode,
                                                 AIModelSelection::Case::cursor};

} // namespace

// These names are written into JSON and route keys and are read back by
// installedAIKindFromRawValue, so renaming one makes data saved under the old name unreadable.
QString installedAIKindRawValue(InstalledAIKind kind)
{
    switch (kind) {
    case InstalledAIKind::codex: return QStringLiteral("codex");
    case InstalledAIKind::claude: return QStringLiteral("claude");
    case InstalledAIKind::grok: return QStringLiteral("grok");
    case InstalledAIKind::openCode: return QStringLiteral("openCode");
    case InstalledAIKind::cursor: return QStringLiteral("cursor");
    }
    return {};
}

std::optional<InstalledAIKind> installedAIKindFromRawValue(const QString& raw)
{
    // Searching through the forward mapping keeps the two directions in step. The match is exact,
    // so "opencode" does not find "openCode".
    for (InstalledAIKind kind : allInstalledAIKinds) {
        if (installedAIKindRawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

// The ids must stay as they are and differ from each other: an entry stored under one account is
// not found under another.
QUuid installedAIKindAccount(InstalledAIKind kind)
{
    switch (kind) {
    case InstalledAIKind::codex: return QUuid::fromString(QStringLiteral("559A2B35-A0EE-45DF-8E97-A87052450350"));
    case InstalledAIKind::claude: return QUuid::fromString(QStringLiteral("06C43DBE-F304-4E64-BBC5-F4A2AB00264B"));
    case InstalledAIKind::grok: return QUuid::fromString(QStringLiteral("83C70D38-66BE-4D64-8F1F-BC54FBF83E6B"));
    case InstalledAIKind::openCode: return QUuid::fromString(QStringLiteral("AF4DC1E6-7D9C-4C65-B278-CDB141C89DD3"));
    case InstalledAIKind::cursor: return QUuid::fromString(QStringLiteral("76B444D9-4617-45C8-A3E1-71A977C49D8D"));
    }
    return {};
}

QString installedAIKindName(InstalledAIKind kind)
{
    switch (kind) {
    case InstalledAIKind::codex: return QStringLiteral("Codex");
    case InstalledAIKind::claude: return QStringLiteral("Claude");
    case InstalledAIKind::grok: return QStringLiteral("Grok");
    case InstalledAIKind::openCode: return QStringLiteral("OpenCode");
    case InstalledAIKind::cursor: return QStringLiteral("Cursor");
    }
    return {};
}

AIModelSource AIModelSource::agent(InstalledAIKind kind)
{
    // The agents follow one another in Case in the same order as in InstalledAIKind, starting at
    // codex, which is 2. For grok, also 2 among the kinds, this gives 2 + 2 = 4, which is
    // Case::grok.
    return {static_cast<Case>(int(Case::codex) + int(kind)), {}};
}

std::optional<InstalledAIKind> AIModelSource::agentKind() const
{
    if (kind == Case::api || kind == Case::appleIntelligence)
        return std::nullopt;
    // The reverse of the shift in agent(); it holds only because the two cases without an agent
    // have been dealt with above.
    return static_cast<InstalledAIKind>(int(kind) - int(Case::codex));
}

QString AIModelSource::routeKey() const
{
    if (kind == Case::api)
        return QStringLiteral("api:") + upperUuid(connection);
    if (kind == Case::appleIntelligence)
        return QStringLiteral("appleIntelligence");
    // agentKind() has a value here, since both cases for which it returns nothing have already
    // returned.
    return installedAIKindRawValue(*agentKind());
}

QJsonObject AIModelSource::toJson() const
{
    // The id sits under "_0" inside the case's object, and fromJson looks for that same key. The
    // route key would not do as the outer key here, because for a connection it contains the id.
    if (kind == Case::api)
        return {{QStringLiteral("api"), QJsonObject{{QStringLiteral("_0"), upperUuid(connection)}}}};
    return {{routeKey(), QJsonObject{}}};
}

std::optional<AIModelSource> AIModelSource::fromJson(const QJsonObject& object, QString* error)
{
    // Holds every case name; the agent names must equal their raw values, because the last step of
    // this function converts the name found without checking the result.
    static const QStringList names = {"api", "appleIntelligence", "codex", "claude", "grok", "openCode", "cursor"};
    QString found;
    int count = 0;
    // Counting known names, not all keys, lets unknown keys pass while two known ones are refused.
    for (const QString& name : names) {
        if (object.contains(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1) {
        // Only a wrong count sets the message. The later failures return nothing and leave the
        // caller's string as it was.
        if (error)
            *error = QStringLiteral("Invalid number of keys found, expected one.");
        return std::nullopt;
    }
    if (found == QStringLiteral("api")) {
        const QJsonValue inner = object.value(found);
        if (!inner.isObject())
            return std::nullopt;
        auto id = uuidFromText(inner.toObject().value(QStringLiteral("_0")));
        if (!id)
            return std::nullopt;
        return api(*id);
    }
    // The case's value must be an object, though its content is not read: {"grok":{}} is accepted
    // and {"grok":1} is not.
    if (!object.value(found).isObject())
        return std::nullopt;
    if (found == QStringLiteral("appleIntelligence"))
        return AIModelSource{Case::appleIntelligence, {}};
    return agent(*installedAIKindFromRawValue(found));
}

AIModelSelection AIModelSelection::agent(InstalledAIKind kind, QString model, std::optional<QString> effort)
{
    return {agentCases[int(kind)], std::move(model), std::move(effort), {}};
}

QString AIModelSelection::modelID() const
{
    return kind == Case::appleIntelligence ? QStringLiteral("apple-intelligence") : model;
}

AIModelSelection AIModelSelection::withEffort(std::optional<QString> newEffort) const
{
    // There is no effort to set for the on-device model, so it comes back unchanged.
    if (kind == Case::appleIntelligence)
        return *this;
    AIModelSelection copy = *this;
    copy.effort = std::move(newEffort);
    return copy;
}

std::optional<InstalledAIKind> AIModelSelection::agentKind() const
{
    if (kind == Case::api || kind == Case::appleIntelligence)
        return std::nullopt;
    // Unlike in AIModelSource, the agents come first in this Case enum, so the numbers agree
    // without a shift: cursor is 4 in both.
    return static_cast<InstalledAIKind>(int(kind));
}

// Drops the model and effort, so selections of different models from one connection or agent give
// equal sources.
AIModelSource AIModelSelection::source() const
{
    if (kind == Case::api)
        return AIModelSource::api(connection);
    if (kind == Case::appleIntelligence)
        return {AIModelSource::Case::appleIntelligence, {}};
    return AIModelSource::agent(*agentKind());
}

QJsonObject AIModelSelection::toJson() const
{
    if (kind == Case::appleIntelligence)
        return {{QStringLiteral("appleIntelligence"), QJsonObject{}}};
    QJsonObject inner{{QStringLiteral("model"), model}};
    // Without an effort the key is left out, which readEffort takes as no effort.
    if (effort)
        inner.insert(QStringLiteral("effort"), *effort);
    if (kind == Case::api) {
        inner.insert(QStringLiteral("connection"), upperUuid(connection));
        return {{QStringLiteral("api"), inner}};
    }
    return {{installedAIKindRawValue(*agentKind()), inner}};
}

std::optional<AIModelSelection> AIModelSelection::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The presence of the key is enough, whatever its value, and it wins over all the other keys.
    if (object.contains(QStringLiteral("appleIntelligence")))
        return appleIntelligence();
    // Shared by the agent cases, which differ only in their key. The model must be a string,
    // though an empty one passes; a bad effort fails the whole selection instead of being dropped.
    auto readAgent = [](InstalledAIKind kind, const QJsonValue& innerValue) -> std::optional<AIModelSelection> {
        if (!innerValue.isObject())
            return std::nullopt;
        const QJsonObject inner = innerValue.toObject();
        const QJsonValue model = inner.value(QStringLiteral("model"));
        if (!model.isString())
            return std::nullopt;
        std::optional<QString> effort;
        if (!readEffort(inner, effort))
            return std::nullopt;
        return agent(kind, model.toString(), effort);
    };
    // The first known key found decides the result even if its value is malformed; the reader does
    // not then try the next one. With both "codex" and "claude" present, codex is used.
    if (object.contains(QStringLiteral("codex")))
        return readAgent(InstalledAIKind::codex, object.value(QStringLiteral("codex")));
    // Another accepted key for codex, looked at only if "codex" itself is absent; toJson does not
    // write it.
    if (object.contains(QStringLiteral("chatGPT")))
        return readAgent(InstalledAIKind::codex, object.value(QStringLiteral("chatGPT")));
    for (InstalledAIKind kind : {InstalledAIKind::claude, InstalledAIKind::grok, InstalledAIKind::openCode,
                                 InstalledAIKind::cursor}) {
        if (object.contains(installedAIKindRawValue(kind)))
            return readAgent(kind, object.value(installedAIKindRawValue(kind)));
    }
    // The last possibility: if the key is missing, the value is undefined and not an object, so an
    // object with no known key ends here.
    const QJsonValue apiValue = object.value(QStringLiteral("api"));
    if (!apiValue.isObject())
        return std::nullopt;
    const QJsonObject inner = apiValue.toObject();
    auto id = uuidFromText(inner.value(QStringLiteral("connection")));
    const QJsonValue model = inner.value(QStringLiteral("model"));
    if (!id || !model.isString())
        return std::nullopt;
    std::optional<QString> effort;
    if (!readEffort(inner, effort))
        return std::nullopt;
    return api(*id, model.toString(), effort);
}

QString aiBrandAssetName(AIBrand brand)
{
    // Indexed by the number of the brand, so the names must keep the order of AIBrand; zAI, for
    // instance, is 12 and picks "AIBrandZAI".
    static const char* const names[] = {"AIBrandOpenAI", "AIBrandClaude", "AIBrandGemini", "AIBrandOpenRouter",
                                        "AIBrandX", "AIBrandDeepSeek", "AIBrandQwen", "AIBrandMistral",
                                        "AIBrandMeta", "AIBrandKimi", "AIBrandMiniMax", "AIBrandPerplexity",
                                        "AIBrandZAI", "AIBrandGrok", "AIBrandCursor", "AIBrandOpenCode"};
    return QString::fromLatin1(names[int(brand)]);
}

std::optional<AIBrand> aiBrandForModel(const QString& modelID)
{
    struct Row {
        AIBrand brand;
        std::initializer_list<const char*> needles;
    };
    // The first matching row wins, so order matters. "x-ai/grok-4" gives x, as no row here yields
    // the separate grok brand, and "openrouter" stands last so that a maker named in the same id
    // goes first.
    static const Row rows[] = {
        {AIBrand::claude, {"anthropic", "claude"}},
        {AIBrand::openAI, {"openai", "gpt", "chatgpt", "codex"}},
        {AIBrand::gemini, {"google", "gemini", "gemma"}},
        {AIBrand::x, {"x-ai", "xai", "grok"}},
        {AIBrand::deepSeek, {"deepseek"}},
        {AIBrand::qwen, {"qwen", "qwq", "alibaba"}},
        {AIBrand::mistral, {"mistral", "mixtral", "codestral", "magistral", "devstral", "ministral"}},
        {AIBrand::meta, {"meta-llama", "meta/", "llama"}},
        {AIBrand::kimi, {"moonshot", "kimi"}},
        {AIBrand::miniMax, {"minimax"}},
        {AIBrand::perplexity, {"perplexity", "sonar"}},
        {AIBrand::zAI, {"z-ai", "zai", "zhipu", "glm"}},
        {AIBrand::openRouter, {"openrouter"}},
    };
    // The needles are in lower case and are matched anywhere in the id, so this makes "GPT-4o"
    // match "gpt".
    const QString lower = modelID.toLower();
    for (const Row& row : rows) {
        for (const char* needle : row.needles) {
            if (lower.contains(QLatin1String(needle)))
                return row.brand;
        }
    }
    // The o-series names are too short to search for anywhere in an id, so only the last piece is
    // tested: "vendor/o4-mini" gives "o4-mini". Skipping empty parts ignores a trailing slash, and
    // an id with no pieces is tested whole.
    const QStringList pieces = lower.split(u'/', Qt::SkipEmptyParts);
    const QString last = pieces.isEmpty() ? lower : pieces.last();
    // The pattern must cover the whole piece: o1, o3 or o4, alone or followed by a hyphen and
    // anything, line breaks included. "o3mini" and "o10" therefore fail.
    static const QRegularExpression reasoningModel(QStringLiteral("\\Ao[134](-.*)?\\z"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    if (reasoningModel.match(last).hasMatch())
        return AIBrand::openAI;
    return std::nullopt;
}

std::optional<AIBrand> aiBrandForSelection(const std::optional<AIModelSelection>& selection,
                                           const std::vector<AIConnection>& connections)
{
    if (!selection)
        return std::nullopt;
    // Most agents have a fixed brand whatever model is chosen. For openCode the model's name
    // decides, so it may have none, and a connection has to be looked up first.
    switch (selection->kind) {
    case AIModelSelection::Case::appleIntelligence: return std::nullopt;
    case AIModelSelection::Case::codex: return AIBrand::openAI;
    case AIModelSelection::Case::claude: return AIBrand::claude;
    case AIModelSelection::Case::grok: return AIBrand::grok;
    case AIModelSelection::Case::cursor: return AIBrand::cursor;
    case AIModelSelection::Case::openCode: return aiBrandForModel(selection->model);
    case AIModelSelection::Case::api: break;
    }
    for (const AIConnection& connection : connections) {
        if (connection.id != selection->connection)
            continue;
        // The first three kinds give their brand without looking at the model or the address, so
        // an openAI connection to a local server still shows openAI. The other two go by the
        // model's name.
        switch (connection.provider) {
        case AIProviderKind::openAI: return AIBrand::openAI;
        case AIProviderKind::anthropic: return AIBrand::claude;
        case AIProviderKind::gemini: return AIBrand::gemini;
        case AIProviderKind::openRouter:
        case AIProviderKind::openAICompatible: return aiBrandForModel(selection->model);
        }
    }
    // Reached when no connection has the selection's id, for instance when the list is empty.
    return std::nullopt;
}

} // namespace kv
