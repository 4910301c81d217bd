#pragma once
// For tests of chats: a provider whose streams the test feeds by hand, and a message maker.

#include "ai/chat/chat_message.h"
#include "ai/providers/ai_provider.h"

#include <QCoreApplication>
#include <QUuid>

#include <memory>
#include <vector>

namespace kv::testing {

// Hands out streams the test feeds by hand and remembers every request.
class ScriptedProvider : public AIProvider {
public:
    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override
    {
        requests.push_back(request);
        streams.push_back(AIEventStream::create());
        return streams.back();
    }
    // Delivers what was posted (deliveries are queued calls).
    static void deliver() { QCoreApplication::processEvents(); }

    std::vector<AIRequest> requests;
    std::vector<std::shared_ptr<AIEventStream>> streams;
};

inline ChatMessage chatMessage(ChatMessage::Role role, const QString& text, ChatMessage::State state = ChatMessage::State::complete)
{
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.text = text;
    m.state = state;
    return m;
}

} // namespace kv::testing
