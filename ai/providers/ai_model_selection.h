#pragma once
// The model an AI feature uses (an installed agent's model, a connection's model or the
// on-device model), with its optional effort and its JSON form; the source a model comes from
// with its route key; the installed agent kinds; and the makers' brands of models.

#include "ai/providers/ai_connection.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace kv {

enum class InstalledAIKind { codex, claude, grok, openCode, cursor };
inline constexpr InstalledAIKind allInstalledAIKinds[] = {InstalledAIKind::codex, InstalledAIKind::claude,
                                                          InstalledAIKind::grok, InstalledAIKind::openCode,
                                                          InstalledAIKind::cursor};
QString installedAIKindRawValue(InstalledAIKind kind);
std::optional<InstalledAIKind> installedAIKindFromRawValue(const QString& raw);
// The kind's fixed keychain account.
QUuid installedAIKindAccount(InstalledAIKind kind);
QString installedAIKindName(InstalledAIKind kind);

struct AIModelSource {
    enum class Case { api, appleIntelligence, codex, claude, grok, openCode, cursor };
    Case kind = Case::appleIntelligence;
    QUuid connection; // api only
    bool operator==(const AIModelSource& other) const
    {
        return kind == other.kind && (kind != Case::api || connection == other.connection);
    }

    static AIModelSource api(const QUuid& id) { return {Case::api, id}; }
    static AIModelSource agent(InstalledAIKind kind);
    std::optional<InstalledAIKind> agentKind() const;
    QString routeKey() const;
    QJsonObject toJson() const;
    // Nothing when the object does not name exactly one case (the error's sentence is
    // "Invalid number of keys found, expected one." for that case).
    static std::optional<AIModelSource> fromJson(const QJsonObject& object, QString* error = nullptr);
};

struct AIModelSelection {
    enum class Case { codex, claude, grok, openCode, cursor, api, appleIntelligence };
    Case kind = Case::appleIntelligence;
    QString model;
    std::optional<QString> effort;
    QUuid connection; // api only
    bool operator==(const AIModelSelection& other) const
    {
        return kind == other.kind && model == other.model && effort == other.effort &&
               (kind != Case::api || connection == other.connection);
    }

    static AIModelSelection appleIntelligence() { return {}; }
    static AIModelSelection api(const QUuid& connection, QString model, std::optional<QString> effort = {})
    {
        return {Case::api, std::move(model), std::move(effort), connection};
    }
    static AIModelSelection agent(InstalledAIKind kind, QString model, std::optional<QString> effort = {});

    QString modelID() const;
    std::optional<QString> effortValue() const { return kind == Case::appleIntelligence ? std::nullopt : effort; }
    AIModelSelection withEffort(std::optional<QString> newEffort) const;
    AIModelSource source() const;
    std::optional<InstalledAIKind> agentKind() const;

    QJsonObject toJson() const;
    static std::optional<AIModelSelection> fromJson(const QJsonValue& value);
};

// What the settings hand the connection editor: the connection (a fresh one for "add"), whether
// a key is stored for it, its stored request headers, and whether it is not in the list yet.
struct AIConnectionEditorTarget {
    AIConnection connection;
    bool hasStoredKey = false;
    std::map<QString, QString> headers;
    bool isNew = false;

    static AIConnectionEditorTarget adding(AIProviderKind kind) { return {AIConnection::make(kind), false, {}, true}; }
};

enum class AIBrand {
    openAI, claude, gemini, openRouter, x, deepSeek, qwen, mistral, meta, kimi, miniMax, perplexity, zAI, grok, cursor,
    openCode
};
QString aiBrandAssetName(AIBrand brand);
std::optional<AIBrand> aiBrandForModel(const QString& modelID);
std::optional<AIBrand> aiBrandForSelection(const std::optional<AIModelSelection>& selection,
                                           const std::vector<AIConnection>& connections);

} // namespace kv
