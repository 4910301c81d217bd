#pragma once
// The keyword key source where the session's keys cannot be observed (it refuses with the
// sentence the user sees), and for tests, which feed events through it.

#include "platform/keyword_key_source.h"

#include <functional>
#include <vector>

namespace kv {

class MemoryKeywordKeySource final : public KeywordKeySource {
public:
    explicit MemoryKeywordKeySource(std::optional<QString> unavailable = std::nullopt) : m_unavailable(std::move(unavailable)) {}

    std::optional<QString> unavailableReason() const override { return m_unavailable; }
    bool start() override
    {
        if (m_unavailable)
            return false;
        m_listening = true;
        return true;
    }
    void stop() override { m_listening = false; }
    bool isListening() const override { return m_listening; }
    bool isSecureInputActive() const override { return secureInput; }
    void readPauseReason(std::function<void(std::optional<KeywordPause>)> answer) override
    {
        if (answersPauseLater)
            pauseQuestions.push_back(std::move(answer));
        else
            answer(pauseReason());
    }
    bool isSessionActive() const override { return sessionActive; }
    std::shared_ptr<TypedKeyHold> holdTypedKeys() override
    {
        if (!holdsKeys || m_unavailable)
            return nullptr;
        if (auto running = m_hold.lock())
            return running;
        auto hold = std::make_shared<Hold>(*this);
        m_hold = hold;
        return hold;
    }
    bool isHolding() const { return !m_hold.expired(); }

    // Tests: what a listening source would report.
    void emitEvent(const KeywordKeyEvent& event)
    {
        if (m_listening && onEvent)
            onEvent(event);
    }
    // Tests: the user types `text` (one key per character). While a hold lasts the keys wait;
    // otherwise, and when the hold ends, each reaches `onTyped` (the window) and is reported.
    void userTypes(const QString& text)
    {
        for (const QChar c : text) {
            if (isHolding()) {
                m_heldKeys.push_back(c);
                continue;
            }
            deliver(c);
        }
    }
    bool secureInput = false;
    // Tests: fresh questions about a pause wait in `pauseQuestions` for the test to answer.
    bool answersPauseLater = false;
    std::vector<std::function<void(std::optional<KeywordPause>)>> pauseQuestions;
    bool sessionActive = true;
    bool holdsKeys = true;
    bool leaks = false; // a hold lets a key past to the window, as one taking effect too late
    std::function<void(const QString&)> onTyped;

private:
    class Hold final : public TypedKeyHold {
    public:
        explicit Hold(MemoryKeywordKeySource& source) : m_source(source) {}
        ~Hold() override
        {
            if (m_receiveText) {
                m_receiveText(std::exchange(m_source.m_heldKeys, {}));
                return;
            }
            for (const QChar c : std::exchange(m_source.m_heldKeys, {}))
                m_source.deliver(c);
        }
        bool hasLeaked() const override { return m_source.leaks; }
        void endAsText(std::function<void(const QString&)> receive) override { m_receiveText = std::move(receive); }

    private:
        MemoryKeywordKeySource& m_source;
        std::function<void(const QString&)> m_receiveText;
    };
    void deliver(QChar c)
    {
        if (onTyped)
            onTyped(QString(c));
        KeywordKeyEvent event;
        event.characters = QString(c);
        emitEvent(event);
    }
    std::weak_ptr<Hold> m_hold;
    QString m_heldKeys;
    std::optional<QString> m_unavailable;
    bool m_listening = false;
};

} // namespace kv
