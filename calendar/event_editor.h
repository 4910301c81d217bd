#pragma once
// The draft of a new event and the editing session around it: a title, a start among "Now" and
// three offsets, a length among four durations, and which field has the keyboard. Observers hear
// of a change only when a value really changed. Main thread only.

#include "platform/observable.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace kv {

struct EventDraft {
    QString title;
    std::int64_t startOffsetMinutes = 0;
    std::int64_t durationMinutes = 30;
    friend bool operator==(const EventDraft&, const EventDraft&) = default;
};

inline constexpr std::array<std::int64_t, 4> eventStartChoices{0, 15, 30, 60};
inline constexpr std::array<std::int64_t, 4> eventDurationChoices{15, 30, 45, 60};

class EventEditorSession {
public:
    // In focus order.
    enum class Field { title, start, duration };

    const EventDraft& draft() const { return m_draft; }
    void setDraft(EventDraft draft);
    void setTitle(const QString& title);
    void setStartOffsetMinutes(std::int64_t minutes);
    void setDurationMinutes(std::int64_t minutes);

    std::optional<Field> focusedField() const { return m_focusedField; }
    void setFocusedField(std::optional<Field> field);
    // One step along title → start → duration, round; no focus counts as the title.
    void moveFocus(bool backward);

    // The title holds more than white space and newlines.
    bool canSave() const;

    [[nodiscard]] Subscription observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }

private:
    EventDraft m_draft;
    std::optional<Field> m_focusedField = Field::title;
    ObserverList<> m_observers;
};

// "15 min", "1 hr", "1 hr, 30 min" in the locale's short units, zero units left out.
QString eventMinutesText(std::int64_t minutes, const QLocale& locale);
// "Now" for 0, else the minutes' text in the current locale.
QString eventStartText(std::int64_t minutes);

} // namespace kv
