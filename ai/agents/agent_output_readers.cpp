/*
 * Turns what the agents' commands print into model lists, an account and a signed-in answer.
 * Grok's and Cursor's listings are plain text: escapes are stripped, the text is split at any line
 * break, and ids are collected once each in printed order. Claude's output is a stream of JSON
 * lines, from which controlResponsePayload picks the answers and the first usable one wins.
 * OpenCode's listing is one JSON document whose models are sorted before they are returned. Input
 * that does not fit is skipped or gives an empty result.
 */
#include "ai/agents/agent_output_readers.h"

#include "ai/agents/agent_json.h"
#include "core/executable_locator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace kv {

namespace {

// Plain-text output splits at every kind of line break.
QStringList textLines(const QString& text)
{
    // "\r\n" comes first in the pattern so that it counts as one break; otherwise it would leave
    // an empty line between its two characters. Empty lines are kept, and the callers skip them.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(breaks);
}

// Tab and the Unicode space separators, such as the no-break space. Line breaks are not included,
// since textLines has already removed them.
bool isWhiteSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedWhiteSpace(const QString& text)
{
    // The second loop stops at start, so text made only of white space gives an empty string and
    // never a negative length.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhiteSpace(text.at(start)))
        ++start;
    while (end > start && isWhiteSpace(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

// The inner "response" object of a control answer line, if the line is one.
std::optional<QJsonObject> controlResponsePayload(const QString& line)
{
    // The payload sits two levels down: {"type":"control_response","response":{"response":{...}}}.
    // The outer object also carries the subtype and request id, which are not checked here.
    const std::optional<QJsonObject> object = parseAgentJSONObject(line.toUtf8());
    if (!object || object->value(QLatin1String("type")) != QJsonValue(QStringLiteral("control_response")))
        return std::nullopt;
    const QJsonValue outer = object->value(QLatin1String("response"));
    if (!outer.isObject())
        return std::nullopt;
    const QJsonValue inner = outer.toObject().value(QLatin1String("response"));
    if (!inner.isObject())
        return std::nullopt;
    return inner.toObject();
}

} // namespace

QString strippingTerminalEscapes(const QString& text)
{
    // Matches only the ESC "[" form that ends in a letter; an ESC "]" title sequence stays in the
    // text.
    static const QRegularExpression escape(QStringLiteral("\\x{001B}\\[[0-9;]*[A-Za-z]"));
    QString result = text;
    result.remove(escape);
    return result;
}

bool outputShowsSignedIn(const QString& text)
{
    // Escapes go first because a colour change may sit inside the phrase: "not
    // ESC[0mauthenticated" is only found once they are removed. Empty text contains neither phrase
    // and so counts as signed in.
    const QString lower = strippingTerminalEscapes(text).toLower();
    return !lower.contains(QLatin1String("not authenticated")) && !lower.contains(QLatin1String("not signed in"));
}

// Only bulleted lines name a model, and the id runs up to the first white space or "(": "* grok-4
// (default)" gives "grok-4". The listing has no separate names or efforts, so the id doubles as
// the name and the standard efforts are used.
std::vector<InstalledAIModel> grokModels(const QString& output)
{
    static const QRegularExpression separators(QStringLiteral("[\\s(]"));
    std::vector<InstalledAIModel> models;
    std::set<QString> seen;
    // Stripping has to come before the bullet check, since a coloured line starts with ESC and not
    // with "-".
    for (const QString& raw : textLines(strippingTerminalEscapes(output))) {
        const QString line = trimmedWhiteSpace(raw);
        if (!line.startsWith(QLatin1Char('*')) && !line.startsWith(QLatin1Char('-')))
            continue;
        // Skips any run of bullets and spaces, so "*   * grok-4(beta)" also yields "grok-4".
        qsizetype start = 0;
        while (start < line.size() && (line.at(start) == QLatin1Char('*') || line.at(start) == QLatin1Char('-') ||
                                       isWhiteSpace(line.at(start))))
            ++start;
        const QStringList pieces = line.mid(start).split(separators, Qt::SkipEmptyParts);
        // A line with a bullet and nothing else has no pieces, and front() needs at least one.
        if (pieces.isEmpty())
            continue;
        const QString id = pieces.front();
        // insert reports whether the id is new, so the first mention keeps its place and later
        // ones are dropped.
        if (!seen.insert(id).second)
            continue;
        models.push_back({id, id, InstalledAIModel::standardEfforts(), false, false});
    }
    return models;
}

std::vector<InstalledAIModel> cursorModels(const QString& output)
{
    std::vector<InstalledAIModel> models;
    std::set<QString> seen;
    for (const QString& raw : textLines(strippingTerminalEscapes(output))) {
        // Trimming before the search rules out half-filled lines: " - Name" becomes "- Name" and
        // "sonnet-4 -  " becomes "sonnet-4 -", and neither holds " - " any more.
        const QString line = raw.trimmed();
        // The first separator decides, so a name may contain more of them: "gpt-5 - GPT-5 -
        // preview" gives the id "gpt-5" and the name "GPT-5 - preview".
        const qsizetype dash = line.indexOf(QLatin1String(" - "));
        if (dash < 0)
            continue;
        const QString id = trimmedWhiteSpace(line.left(dash));
        const QString name = trimmedWhiteSpace(line.mid(dash + 3));
        if (id.isEmpty() || name.isEmpty() || !seen.insert(id).second)
            continue;
        models.push_back({id, name, {}, false, false});
    }
    return models;
}

// Tries the description's part before " · ", then displayName, then the value itself. "Opus 4.1 ·
// Most capable" gives "Claude Opus 4.1".
QString claudeModelName(const QJsonObject& entry, const QString& value)
{
    QString candidate;
    const QJsonValue description = entry.value(QLatin1String("description"));
    if (description.isString()) {
        const QStringList parts = description.toString().split(QStringLiteral(" · "));
        // Without a separator the description is ordinary prose and not a name, so at least two
        // parts are required.
        if (parts.size() >= 2)
            candidate = trimmedWhiteSpace(parts.front());
    }
    // Also reached when the part before the separator is blank: " · fast" with no displayName
    // falls back to the value, so "haiku" becomes "Claude haiku".
    if (candidate.isEmpty())
        candidate = agentJSONNonEmptyString(entry.value(QLatin1String("displayName"))).value_or(value);
    if (candidate.startsWith(QLatin1String("Claude")))
        return candidate;
    return QStringLiteral("Claude ") + candidate;
}

std::vector<InstalledAIModel> claudeModels(const QString& output)
{
    // Uses agentOutputLines and not textLines, because a JSON string may contain U+2028 and must
    // not be cut there.
    for (const QString& line : agentOutputLines(output)) {
        const std::optional<QJsonObject> payload = controlResponsePayload(line);
        if (!payload)
            continue;
        const QJsonValue list = payload->value(QLatin1String("models"));
        if (!list.isArray())
            continue;
        const QJsonArray entries = list.toArray();
        // One element that is not an object disqualifies the whole answer, and the search goes on
        // with the next line.
        if (!std::all_of(entries.begin(), entries.end(), [](const QJsonValue& v) { return v.isObject(); }))
            continue;
        std::vector<InstalledAIModel> models;
        std::set<QString> seen;
        for (const QJsonValue& element : entries) {
            const QJsonObject entry = element.toObject();
            const std::optional<QString> value = agentJSONNonEmptyString(entry.value(QLatin1String("value")));
            // "default" is an entry of its own in the list and is left out along with entries
            // lacking a usable value.
            if (!value || *value == QLatin1String("default"))
                continue;
            // Duplicates are judged by the resolved model: "opus" resolving to "claude-opus-4-1"
            // hides a later entry whose value is "claude-opus-4-1".
            const QString key = agentJSONString(entry.value(QLatin1String("resolvedModel"))).value_or(*value);
            if (!seen.insert(key).second)
                continue;
            InstalledAIModel model{*value, claudeModelName(entry, *value), {}, false, false};
            const QJsonValue levels = entry.value(QLatin1String("supportedEffortLevels"));
            const QJsonArray levelList = levels.toArray();
            // All or nothing: ["low",1] gives no efforts, but the model itself is kept. Valid
            // levels stay in the order given.
            if (levels.isArray() &&
                std::all_of(levelList.begin(), levelList.end(), [](const QJsonValue& v) { return v.isString(); })) {
                for (const QJsonValue& level : levelList)
                    model.efforts.push_back({level.toString(), std::nullopt});
            }
            models.push_back(std::move(model));
        }
        // Returns even if the list came out empty; later answers are not read.
        return models;
    }
    return {};
}

std::optional<InstalledAIAccount> claudeAccount(const QString& output)
{
    for (const QString& line : agentOutputLines(output)) {
        const std::optional<QJsonObject> payload = controlResponsePayload(line);
        if (!payload)
            continue;
        const QJsonValue account = payload->value(QLatin1String("account"));
        if (!account.isObject())
            continue;
        // Either member may be missing alone. If both are, the answer is nothing, and later lines
        // are not tried.
        InstalledAIAccount result{agentJSONString(account.toObject().value(QLatin1String("email"))),
                                  agentJSONString(account.toObject().value(QLatin1String("subscriptionType")))};
        if (!result.email && !result.plan)
            return std::nullopt;
        return result;
    }
    return std::nullopt;
}

// The listing must be an object whose "data" is an array of objects; a single other element
// empties the result. An entry without a string providerID or id only loses itself.
std::vector<InstalledAIModel> openCodeModels(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return {};
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!data.isArray())
        return {};
    const QJsonArray elements = data.toArray();
    if (!std::all_of(elements.begin(), elements.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return {};
    std::vector<InstalledAIModel> models;
    for (const QJsonValue& element : elements) {
        const QJsonObject object = element.toObject();
        const auto provider = agentJSONString(object.value(QLatin1String("providerID")));
        const auto id = agentJSONString(object.value(QLatin1String("id")));
        if (!provider || !id)
            continue;
        // The "provider/id" form, such as "p/model-9", serves as both the id and the shown name.
        const QString full = *provider + QLatin1Char('/') + *id;
        InstalledAIModel model{full, full, {}, false, false};
        const QJsonValue variants = object.value(QLatin1String("variants"));
        const QJsonArray variantList = variants.toArray();
        if (variants.isArray() &&
            std::all_of(variantList.begin(), variantList.end(), [](const QJsonValue& v) { return v.isObject(); })) {
            QStringList names;
            for (const QJsonValue& variant : variantList) {
                if (const auto name = agentJSONString(variant.toObject().value(QLatin1String("id"))))
                    names.append(*name);
            }
            // The variants' own order is not relied on: "high", "low", "xhigh" becomes "low",
            // "high", "xhigh". The stable sort keeps equally ranked names as listed.
            std::stable_sort(names.begin(), names.end(), InstalledAIModel::effortPrecedes);
            for (const QString& name : names)
                model.efforts.push_back({name, std::nullopt});
        }
        const QJsonObject capabilities = object.value(QLatin1String("capabilities")).toObject();
        const QJsonValue input = capabilities.value(QLatin1String("input"));
        const QJsonArray inputList = input.toArray();
        // Image support needs a list made only of strings that includes "image"; ["image",3] does
        // not count.
        model.acceptsImages =
            input.isArray() &&
            std::all_of(inputList.begin(), inputList.end(), [](const QJsonValue& v) { return v.isString(); }) &&
            inputList.contains(QJsonValue(QStringLiteral("image")));
        const QJsonValue tools = capabilities.value(QLatin1String("tools"));
        // Only a JSON true counts; the string "yes" leaves it false.
        model.supportsTools = tools.isBool() && tools.toBool();
        models.push_back(std::move(model));
    }
    // The ordering of file managers: case aside, numbers by value. Identifiers are ASCII, so the
    // user's locale changes nothing; a collator in the C locale would ignore the numbers.
    std::stable_sort(models.begin(), models.end(), [](const InstalledAIModel& a, const InstalledAIModel& b) {
        // Folding both sides puts "P/Model-9b" between "p/model-9" and "p/model-10", as 9 is less
        // than 10 by value.
        return numericCompare(a.id.toCaseFolded(), b.id.toCaseFolded()) < 0;
    });
    return models;
}

} // namespace kv
