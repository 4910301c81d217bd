/*
 * Turns what the Codex agent sends into values and words the program can show. A model entry is
 * checked field by field: a missing or wrongly typed field gets a fallback or stays empty, and
 * only a missing id rejects an entry that is an object. The effort for a request is then resolved
 * against the list that model offers, while raw plan and effort strings map to readable titles.
 * Nothing here keeps state between calls apart from a constant title table.
 */
#include "ai/codex/chatgpt_subscription.h"

#include <QCoreApplication>

namespace kv::ChatGPTSubscription {

namespace {

QString subscriptionText(const char* source)
{
    return QCoreApplication::translate("ChatGPTSubscription", source);
}

// An absent key and a value of another type both give nothing, but an empty string counts as
// present.
std::optional<QString> member(const JSONValue::Object& object, const char* key)
{
    auto it = object.find(QString::fromLatin1(key));
    if (it == object.end() || it->second.kind() != JSONValue::Kind::string)
        return std::nullopt;
    return it->second.toString();
}

} // namespace

std::optional<Model> Model::fromEntry(const JSONValue& entry)
{
    if (entry.kind() != JSONValue::Kind::object)
        return std::nullopt;
    const JSONValue::Object& object = entry.toObject();
    const auto id = member(object, "model");
    if (!id)
        return std::nullopt;
    Model model;
    model.id = *id;
    if (auto efforts = object.find(QStringLiteral("supportedReasoningEfforts"));
        efforts != object.end() && efforts->second.kind() == JSONValue::Kind::array) {
        for (const JSONValue& element : efforts->second.toArray()) {
            // A malformed effort is skipped alone; the model and its other efforts stay.
            if (element.kind() != JSONValue::Kind::object)
                continue;
            if (auto effort = member(element.toObject(), "reasoningEffort"))
                model.efforts.push_back({*effort, member(element.toObject(), "description")});
        }
    }
    // Without a display name the id stands in, so a sparse entry still has something to show.
    model.name = member(object, "displayName").value_or(model.id);
    model.defaultEffort = member(object, "defaultReasoningEffort");
    auto isDefault = object.find(QStringLiteral("isDefault"));
    model.isDefault = isDefault != object.end() && isDefault->second.kind() == JSONValue::Kind::boolean
        && isDefault->second.toBool();
    return model;
}

// With efforts low and medium and a default of high, a request for max gives low: neither max nor
// high is offered, so the first in the agent's order wins.
std::optional<QString> Model::resolvedEffort(const std::optional<QString>& requested) const
{
    if (efforts.empty())
        return std::nullopt;
    auto offered = [&](const QString& id) {
        return std::any_of(efforts.begin(), efforts.end(), [&](const Effort& e) { return e.id == id; });
    };
    if (requested && offered(*requested))
        return requested;
    if (defaultEffort && offered(*defaultEffort))
        return defaultEffort;
    return efforts.front().id;
}

QString planTitle(const QString& plan)
{
    // These titles bypass translation, unlike the two fallbacks below, and several raw plans share
    // one title.
    static const std::map<QString, const char*> titles {
        {"free", "Free"},
        {"go", "Go"},
        {"plus", "Plus"},
        {"pro", "Pro 20x"},
        {"prolite", "Pro 5x"},
        {"team", "Team"},
        {"self_serve_business_prolite", "Business"},
        {"self_serve_business_usage_based", "Business"},
        {"business", "Business"},
        {"ent26", "Enterprise"},
        {"enterprise_cbp_automation", "Enterprise"},
        {"enterprise_cbp_usage_based", "Enterprise"},
        {"enterprise", "Enterprise"},
        {"edu", "Edu"},
        {"edu_plus", "Edu"},
        {"edu_pro", "Edu"},
    };
    if (auto it = titles.find(plan); it != titles.end())
        return QString::fromLatin1(it->second);
    if (plan == QStringLiteral("apiKey") || plan == QStringLiteral("api_key"))
        return subscriptionText("API key");
    return subscriptionText("Account");
}

QString reasoningEffortTitle(const QString& effort)
{
    if (effort == QStringLiteral("default"))
        return subscriptionText("Default");
    if (effort == QStringLiteral("none"))
        return subscriptionText("None");
    if (effort == QStringLiteral("minimal"))
        return subscriptionText("Minimal");
    if (effort == QStringLiteral("low"))
        return subscriptionText("Low");
    if (effort == QStringLiteral("medium"))
        return subscriptionText("Medium");
    if (effort == QStringLiteral("high"))
        return subscriptionText("High");
    if (effort == QStringLiteral("xhigh"))
        return subscriptionText("Extra high");
    if (effort == QStringLiteral("max"))
        return subscriptionText("Max");
    if (effort.isEmpty())
        return effort;
    // An effort not listed above still gets a title, untranslated: ultra shows as Ultra.
    return effort.left(1).toUpper() + effort.mid(1);
}

AIProviderError providerError(const CodexClientError& error)
{
    // An error without text of its own would show as a blank message, so it gets a general one.
    const QString description = error.description();
    if (description.isEmpty())
        return AIProviderError::responseFailed(subscriptionText("The Codex connection failed."));
    return AIProviderError::responseFailed(description);
}

} // namespace kv::ChatGPTSubscription
