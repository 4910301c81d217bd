#pragma once
// The tools of a connected server, their results flattened to one text for the model, and the
// names under which they are offered to models.

#include "core/json_value.h"

#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

struct MCPTool {
    QUuid serverID;
    QString serverSlug;
    QString serverTitle;
    QString name;
    QString description;
    // Converted once, as the listing arrives: every reply's offer of tools carries it.
    JSONValue inputSchema;

    bool operator==(const MCPTool&) const = default;

    // The "tools" of a "tools/list" result; malformed entries are skipped one by one.
    static std::vector<MCPTool> decodeList(const QJsonValue& result, const QUuid& serverID, const QString& serverSlug,
                                           const QString& serverTitle);
    // The text of a "tools/call" result and its isError flag.
    static std::pair<QString, bool> callResultText(const QJsonValue& result);
    static std::optional<QString> contentBlockText(const QJsonValue& block);
    // ASCII letters, digits and "-" stay; every other character (a CR LF pair, a letter with a
    // combining mark: one character each) becomes "_".
    static QString sanitizedName(const QString& text);
};

// The names of one offer of tools to a model, and the way back from a name to its server and
// tool. Names are the sanitised slug, "__" and the end of the sanitised tool name, at most 64
// characters; when two tools come out with the same name, the later ones get "_2", "_3"… (the
// end of the tool part giving way), so that every offered name is unique and resolves.
class MCPToolNames {
public:
    struct Target {
        QUuid serverID;
        QString serverSlug;
        QString toolName;
    };
    static constexpr int maxLength = 64;

    explicit MCPToolNames(const std::vector<MCPTool>& tools);
    // The offered name of tools[i], in the order given.
    const std::vector<QString>& names() const { return m_names; }
    std::optional<Target> resolve(const QString& offeredName) const;

    // The name before collisions are settled.
    static QString baseName(const QString& slug, const QString& tool);

private:
    std::vector<QString> m_names;
    std::map<QString, Target> m_targets;
};

} // namespace kv
