#include "ai/providers/ai_request.h"

#include "core/localized_text.h"

#include <QJsonDocument>

#include <cmath>

namespace kv {

namespace {

std::optional<qint64> integerMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::floor(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

} // namespace

QJsonObject AIUsage::toJson() const
{
    QJsonObject object;
    auto put = [&](const char* key, const std::optional<qint64>& value) {
        if (value)
            object.insert(QLatin1String(key), double(*value));
    };
    put("inputTokens", inputTokens);
    put("outputTokens", outputTokens);
    put("cachedInputTokens", cachedInputTokens);
    put("reasoningTokens", reasoningTokens);
    put("contextWindow", contextWindow);
    if (costUSD)
        object.insert(QStringLiteral("costUSD"), *costUSD);
    return object;
}

AIUsage AIUsage::fromJson(const QJsonObject& object)
{
    AIUsage usage;
    usage.inputTokens = integerMember(object, "inputTokens");
    usage.outputTokens = integerMember(object, "outputTokens");
    usage.cachedInputTokens = integerMember(object, "cachedInputTokens");
    usage.reasoningTokens = integerMember(object, "reasoningTokens");
    usage.contextWindow = integerMember(object, "contextWindow");
    const QJsonValue cost = object.value(QStringLiteral("costUSD"));
    if (cost.isDouble())
        usage.costUSD = cost.toDouble();
    return usage;
}

QString AIMessage::roleRawValue(Role role)
{
    switch (role) {
    case Role::system: return QStringLiteral("system");
    case Role::user: return QStringLiteral("user");
    case Role::assistant: return QStringLiteral("assistant");
    case Role::tool: return QStringLiteral("tool");
    }
    return {};
}

std::optional<AIMessage::Role> AIMessage::roleFromRawValue(const QString& raw)
{
    for (Role role : {Role::system, Role::user, Role::assistant, Role::tool}) {
        if (roleRawValue(role) == raw)
            return role;
    }
    return std::nullopt;
}

std::pair<std::vector<AIImage>, std::vector<AIDocument>> capAttachments(const std::vector<AIImage>& images,
                                                                        const std::vector<AIDocument>& documents)
{
    constexpr std::size_t maxCount = kMaxMessageAttachments;
    constexpr qint64 maxBytes = kMaxMessageAttachmentBytes;
    qint64 total = 0;
    std::vector<AIImage> keptImages;
    for (const AIImage& image : images) {
        if (keptImages.size() >= maxCount || total + image.data.size() > maxBytes)
            break;
        total += image.data.size();
        keptImages.push_back(image);
    }
    std::vector<AIDocument> keptDocuments;
    for (const AIDocument& document : documents) {
        if (keptImages.size() + keptDocuments.size() >= maxCount || total + document.data.size() > maxBytes)
            break;
        total += document.data.size();
        keptDocuments.push_back(document);
    }
    return {std::move(keptImages), std::move(keptDocuments)};
}

QString describeStreamEvent(const AIStreamEvent& e)
{
    using K = AIStreamEvent::Kind;
    switch (e.kind) {
    case K::text: return QStringLiteral("text(%1)").arg(e.text);
    case K::reasoning: return QStringLiteral("reasoning(%1)").arg(e.text);
    case K::searching: return QStringLiteral("searching(%1)").arg(e.query.value_or(QStringLiteral("-")));
    case K::searched: return QStringLiteral("searched(%1)").arg(e.query.value_or(QStringLiteral("-")));
    case K::toolCallRequested:
        return QStringLiteral("toolCallRequested(%1,%2,%3%4)")
            .arg(e.call.id, e.call.name, e.call.arguments,
                 e.call.thoughtSignature ? QStringLiteral(",sig=") + *e.call.thoughtSignature : QString());
    case K::responseOutput: return QStringLiteral("responseOutput(%1)").arg(e.items.size());
    case K::toolCall: return QStringLiteral("toolCall(%1,%2,%3)").arg(e.id, e.origin, e.title);
    case K::toolResult: return QStringLiteral("toolResult(%1,%2)").arg(e.id, e.isError ? "error" : "ok");
    case K::usage:
        return QStringLiteral("usage(%1)").arg(
            QString::fromUtf8(QJsonDocument(e.usage.toJson()).toJson(QJsonDocument::Compact)));
    case K::thinking: return QStringLiteral("thinking");
    case K::finished: return QStringLiteral("finished");
    }
    return {};
}

QString AIProviderError::errorDescription() const
{
    if (kind == Kind::malformedResponse)
        return tr("The provider returned malformed streaming data.");
    return message;
}

} // namespace kv
