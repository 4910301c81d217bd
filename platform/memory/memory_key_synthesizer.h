#pragma once
// Synthetic keys where none can be sent (it refuses with the sentence the user sees), and for
// tests, which read what was "typed" and can make steps fail.

#include "platform/key_synthesizer.h"

#include <functional>
#include <vector>

namespace kv {

class MemoryKeySynthesizer final : public KeySynthesizer {
public:
    explicit MemoryKeySynthesizer(std::optional<QString> unavailable = std::nullopt) : m_unavailable(std::move(unavailable)) {}

    std::optional<QString> unavailableReason() const override { return m_unavailable; }
    void whenReady(std::function<void(std::optional<QString>)> ready) override
    {
        if (asks)
            questions.push_back(std::move(ready));
        else
            ready(m_unavailable);
    }
    bool canType(const QString& text) override
    {
        for (const QChar c : text)
            if (untypeable.contains(c))
                return false;
        return true;
    }
    bool typeText(const QString& text) override { return record(QStringLiteral("type:") + text); }
    bool pressKey(Key key) override { return record(key == Key::backspace ? QStringLiteral("backspace") : QStringLiteral("left")); }
    bool pressChord(Chord chord) override
    {
        static const char* names[] = {"paste", "terminalPaste", "copy", "terminalCopy", "shiftInsert"};
        const bool ok = record(QString::fromLatin1(names[int(chord)]));
        if (ok && onChord)
            onChord(chord);
        return ok;
    }
    void releaseHeldModifiers() override { record(QStringLiteral("release")); }
    void whenKeysSent(std::function<void(std::optional<QString>)> done) override { done(keysLost); }

    std::vector<QString> events; // in order
    QString untypeable;          // characters the "layout" lacks
    bool failing = false;
    std::optional<std::size_t> failingAfter; // every key fails once this many events were recorded
    // As a desktop that stopped taking keys part way: what waiting for them to go out answers.
    std::optional<QString> keysLost;
    std::function<void(Chord)> onChord;
    // After each key that went out, with what it recorded (a test acting part way).
    std::function<void(const QString& event)> onEvent;
    // As a desktop that asks the user first: each wait stays in `questions` until answered.
    bool asks = false;
    std::vector<std::function<void(std::optional<QString>)>> questions;

private:
    bool record(QString event)
    {
        if (m_unavailable || failing || (failingAfter && events.size() >= *failingAfter))
            return false;
        events.push_back(std::move(event));
        if (onEvent)
            onEvent(events.back());
        return true;
    }
    std::optional<QString> m_unavailable;
};

} // namespace kv
