/*
 * Keeps the list of hidden calendars in a small text file and prepares what the calendar picker
 * shows. Reading turns the file into unique ids, and changing one calendar reads that list, edits
 * it and writes the whole of it back. Nothing is held in memory between calls, so the file is the
 * only state. Filtering and the empty text work on their arguments alone.
 */
#include "calendar/calendar_visibility.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace kv {
namespace {

QString visibilityText(const char* text)
{
    return QCoreApplication::translate("Calendar", text);
}

bool isUsableID(const QString& id)
{
    // A line break inside an id would come back from the file as two ids.
    return !id.isEmpty() && !id.contains(u'\n') && !id.contains(u'\r') && !id.contains(QChar(0));
}

} // namespace

QString hiddenCalendarsPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("hidden-calendars"));
}

std::vector<QString> readHiddenCalendars(const QString& folder)
{
    QFile file(hiddenCalendarsPath(folder));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxHiddenCalendarsBytes)
        return {};
    std::vector<QString> ids;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // Trimming also takes off the "\r" of a CRLF line, and a line of blanks becomes empty here
        // and is dropped below.
        const QString id = line.trimmed();
        if (isUsableID(id) && std::ranges::find(ids, id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

std::expected<void, QString> setCalendarVisible(const QString& folder, const QString& calendarID, bool visible)
{
    if (!isUsableID(calendarID))
        return std::unexpected(visibilityText("This calendar can't be hidden."));
    std::vector<QString> ids = readHiddenCalendars(folder);
    const bool hidden = std::ranges::find(ids, calendarID) != ids.end();
    // Already as wanted, so nothing is written: hiding a hidden calendar compares true with
    // !false.
    if (hidden == !visible)
        return {};
    if (visible)
        std::erase(ids, calendarID);
    else
        ids.push_back(calendarID);
    if (!QDir().mkpath(folder))
        return std::unexpected(visibilityText("The calendar folder could not be created."));
    QByteArray out;
    for (const QString& id : ids)
        out += id.toUtf8() + '\n';
    WholeSaveFile save(hiddenCalendarsPath(folder));
    // A short write fails before commit is reached.
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit())
        return std::unexpected(visibilityText("The choice of calendars could not be saved."));
    return {};
}

std::vector<MeetingCalendar> filterCalendars(const std::vector<MeetingCalendar>& calendars, const QString& query,
                                             const QLocale& locale)
{
    if (query.isEmpty())
        return calendars;
    // Both sides lowered by the locale's rules, then the plain fold for what casing leaves apart.
    const QString needle = locale.toLower(query);
    const auto holds = [&](const QString& text) { return locale.toLower(text).contains(needle, Qt::CaseInsensitive); };
    std::vector<MeetingCalendar> kept;
    for (const MeetingCalendar& calendar : calendars)
        if (holds(calendar.title) || holds(calendar.accountName))
            kept.push_back(calendar);
    return kept;
}

QString calendarPickerEmptyText(const QString& query, bool accessGranted)
{
    // A typed query decides the sentence first, whatever the access.
    if (!query.isEmpty())
        return visibilityText("No matches for “%1”.").arg(query);
    return accessGranted ? visibilityText("No calendars on this computer.") : visibilityText("Nothing to show yet.");
}

} // namespace kv
