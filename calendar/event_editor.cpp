/*
 * Holds the state of an event being drafted and turns minute counts into display text. The
 * single-field setters copy the draft, alter one member and pass the copy to setDraft, and
 * moveFocus goes through setFocusedField, so state is stored and announced in just those two
 * functions. Both store before they notify, so an observer that reads the session sees the new
 * value. The text functions use no session state.
 */
#include "calendar/event_editor.h"

#include <QCoreApplication>

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/unistr.h>

#include <vector>

namespace kv {

void EventEditorSession::setDraft(EventDraft draft)
{
    if (draft == m_draft)
        return;
    m_draft = std::move(draft);
    m_observers.notify();
}

void EventEditorSession::setTitle(const QString& title)
{
    EventDraft draft = m_draft;
    draft.title = title;
    setDraft(std::move(draft));
}

void EventEditorSession::setStartOffsetMinutes(std::int64_t minutes)
{
    EventDraft draft = m_draft;
    draft.startOffsetMinutes = minutes;
    setDraft(std::move(draft));
}

void EventEditorSession::setDurationMinutes(std::int64_t minutes)
{
    EventDraft draft = m_draft;
    draft.durationMinutes = minutes;
    setDraft(std::move(draft));
}

void EventEditorSession::setFocusedField(std::optional<Field> field)
{
    if (field == m_focusedField)
        return;
    m_focusedField = field;
    m_observers.notify();
}

void EventEditorSession::moveFocus(bool backward)
{
    const int position = int(m_focusedField.value_or(Field::title));
    // Adding 2 modulo 3 steps back without going negative: title (0) backward gives 2, duration.
    // Both numbers rely on Field having three values counted from 0.
    setFocusedField(Field((position + (backward ? 2 : 1)) % 3));
}

bool EventEditorSession::canSave() const
{
    return !m_draft.title.trimmed().isEmpty();
}

QString eventMinutesText(std::int64_t minutes, const QLocale& locale)
{
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toLatin1().constData());
    icu::MeasureFormat format(icuLocale, UMEASFMT_WIDTH_SHORT, status);
    std::vector<icu::Measure> measures;
    measures.reserve(2);
    if (U_SUCCESS(status)) {
        if (hours != 0)
            measures.emplace_back(icu::Formattable(static_cast<int64_t>(hours)), icu::MeasureUnit::createHour(status), status);
        // Zero minutes are dropped only beside hours: 60 gives one measure, 90 gives 1 and 30, and
        // 0 still gives 0 minutes, so the list is never empty.
        if (rest != 0 || hours == 0)
            measures.emplace_back(icu::Formattable(static_cast<int64_t>(rest)), icu::MeasureUnit::createMinute(status), status);
    }
    // A unit that could not be built also leaves its error in status, which leads to the plain
    // English text below.
    if (U_SUCCESS(status)) {
        icu::UnicodeString text;
        icu::FieldPosition position;
        format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
        if (U_SUCCESS(status))
            return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    }
    QStringList parts;
    if (hours != 0)
        parts << QString::number(hours) + QStringLiteral(" hr");
    if (rest != 0 || hours == 0)
        parts << QString::number(rest) + QStringLiteral(" min");
    return parts.join(QStringLiteral(", "));
}

QString eventStartText(std::int64_t minutes)
{
    if (minutes == 0)
        return QCoreApplication::translate("Calendar", "Now");
    return eventMinutesText(minutes, QLocale());
}

} // namespace kv
