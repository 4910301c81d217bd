#pragma once
// Chat presets: named starting points for new chats, kept in "chat-presets.json" in
// application support. Both processes hold a store over the same file; every write takes an
// advisory lock, reads the file again, applies its one change to what it finds and writes the
// whole list atomically, so a preset added in the other process is never lost. A file that
// cannot be read leaves the store unavailable and is never overwritten. Main thread.

#include "ai/chat/chat_message.h"

#include <QObject>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace kv {

enum class ChatPresetError { emptyName, emptyInstructions, invalidCharacter, storageUnavailable };
QString chatPresetErrorMessage(ChatPresetError error);

struct ChatPreset {
    QUuid id;
    QString name;
    std::optional<QString> iconSymbol;
    QString instructions;
    std::optional<AIModelSelection> model;
    ChatToolScope toolScope;
    QDateTime createdAt;
    bool operator==(const ChatPreset&) const = default;

    QJsonObject toJson() const;
    static std::optional<ChatPreset> fromJson(const QJsonValue& value);
    ChatPresetStamp stamp() const;
};

// Asks for the preset editor: a new id for every opening, so the same preset opens a fresh
// editor each time; no preset creates a new one.
struct ChatPresetEditRequest {
    QUuid id = QUuid::createUuid();
    std::optional<ChatPreset> preset;
    bool operator==(const ChatPresetEditRequest&) const = default;
};

class ChatPresetStore : public QObject {
    Q_OBJECT
public:
    explicit ChatPresetStore(QString filePath, QObject* parent = nullptr);

    const QString& filePath() const { return m_path; }
    const std::vector<ChatPreset>& presets() const { return m_presets; }
    bool isAvailable() const { return m_available; }
    std::optional<ChatPreset> preset(const QUuid& id) const;

    void reload();
    static std::expected<ChatPreset, ChatPresetError> normalized(ChatPreset preset);
    std::expected<ChatPreset, ChatPresetError> add(const ChatPreset& preset);
    std::expected<void, ChatPresetError> update(const ChatPreset& preset);
    std::expected<std::optional<ChatPreset>, ChatPresetError> remove(const QUuid& id);

Q_SIGNALS:
    void presetsChanged();

private:
    struct Read {
        bool available = true;
        std::vector<ChatPreset> presets;
    };
    Read readFile() const;
    // Under the lock: the file read again, `change` applied, the list written and published.
    std::expected<void, ChatPresetError> write(const std::function<void(std::vector<ChatPreset>&)>& change);
    void publish(std::vector<ChatPreset> list);

    QString m_path;
    std::vector<ChatPreset> m_presets;
    bool m_available = true;
};

} // namespace kv
