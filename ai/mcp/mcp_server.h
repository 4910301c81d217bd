#pragma once
// One configured MCP server as stored, synchronised and sent between the processes. It holds
// no secret: header and environment values and OAuth material live in the keychain under `id`.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>
#include <set>
#include <variant>

namespace kv {

enum class MCPTrust { ask, always, never };
QString mcpTrustRawValue(MCPTrust trust);
std::optional<MCPTrust> mcpTrustFromRawValue(const QString& text);
QString mcpTrustTitle(MCPTrust trust);

struct MCPHTTPTransport_ {
    QString url;
    QString headerName;
    bool operator==(const MCPHTTPTransport_&) const;
};
struct MCPStdioTransport_ {
    QString command;
    QStringList arguments;
    QStringList environmentKeys;
    bool operator==(const MCPStdioTransport_&) const;
};

struct MCPTransportKind {
    using HTTP = MCPHTTPTransport_;
    using Stdio = MCPStdioTransport_;
    std::variant<HTTP, Stdio> value;

    bool isStdio() const { return std::holds_alternative<Stdio>(value); }
    const HTTP* http() const { return std::get_if<HTTP>(&value); }
    const Stdio* stdio() const { return std::get_if<Stdio>(&value); }
    // The line under the server in the settings list.
    QString summary() const;
    bool operator==(const MCPTransportKind&) const = default;

    QJsonObject toJson() const;
    static std::expected<MCPTransportKind, QString> fromJson(const QJsonValue& json);
};

struct MCPServer {
    QUuid id;
    QString name;
    QString slug;
    MCPTransportKind transport;
    bool isEnabled = true;
    MCPTrust trust = MCPTrust::ask;
    std::optional<bool> oauth;

    bool usesOAuth() const { return oauth.value_or(false); }
    // The name without surrounding white space, or the slug when that leaves nothing.
    QString displayName() const;
    // Texts compare as the user reads them: a decomposed "é" equals the composed one.
    bool operator==(const MCPServer&) const;

    QJsonObject toJson() const;
    // Fails with a sentence naming what is wrong.
    static std::expected<MCPServer, QString> fromJson(const QJsonValue& json);

    static QString makeSlug(const QString& text);
    static QString uniqueSlug(const QString& text, const std::set<QString>& taken);
};

// The id as stored: 36 upper-case hexadecimal characters with hyphens.
QString mcpIdText(const QUuid& id);

} // namespace kv
