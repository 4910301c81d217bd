#pragma once
// Decides, key by key, whether the user has just finished typing a snippet keyword. The typed
// text lives only here, in memory: at most 256 characters, forgotten after 15 s without typing,
// at every reset and at every match. It is never logged, written, synced or sent anywhere.

#include "platform/clock.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace kv {

class SnippetKeywordPolicy {
public:
    static constexpr int kBufferLimit = 256;
    static constexpr std::chrono::seconds kIdleLimit{15};

    struct Keyword {
        QString snippetID;
        QString value;         // trimmed, lower case
        int deletionCount = 0; // characters of the trimmed keyword
        friend bool operator==(const Keyword&, const Keyword&) = default;
    };

    struct TypedText { QString text; };
    struct DeleteBackward {};
    struct Reset {};
    struct Ignore {};
    using Input = std::variant<TypedText, DeleteBackward, Reset, Ignore>;

    void setKeywords(std::vector<Keyword> keywords);
    std::optional<Keyword> handle(const Input& input, WallTime now);
    void reset();

    const std::vector<Keyword>& keywords() const { return m_keywords; }
    bool isBufferEmpty() const { return m_buffer.isEmpty(); }

private:
    std::vector<Keyword> m_keywords;
    QString m_buffer;
    int m_bufferCharacters = 0;
    std::optional<WallTime> m_lastInputAt;
};

} // namespace kv
