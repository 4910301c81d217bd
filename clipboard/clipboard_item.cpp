/*
 * These helpers give meaning to the values of a clipboard entry: they turn kinds and ids into
 * stored text and back, choose what an activation chord does, and supply titles and retention
 * times. They also build the rows of the history list. For that, clipboardListRows asks
 * dateSection for the section of an unpinned entry and starts a new header when the title changes.
 * Nothing here touches the database or keeps state between calls.
 */
#include "clipboard/clipboard_item.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextBoundaryFinder>

#include <limits>

namespace kv {

bool ClipboardItem::hasImagePreview() const
{
    switch (kind) {
    case Kind::text: return false;
    case Kind::image: return imagePath.has_value();
    case Kind::file:
        if (!text)
            return false;
        // Matching by extension reads the name alone, so the file is not opened and need not
        // exist: "a.png" counts as an image even after it was deleted.
        return QMimeDatabase().mimeTypeForFile(*text, QMimeDatabase::MatchExtension).name().startsWith(u"image/");
    }
    return false;
}

QString clipboardKindRaw(ClipboardItem::Kind kind)
{
    switch (kind) {
    case ClipboardItem::Kind::text: return QStringLiteral("text");
    case ClipboardItem::Kind::image: return QStringLiteral("image");
    case ClipboardItem::Kind::file: return QStringLiteral("file");
    }
    return {};
}

std::optional<ClipboardItem::Kind> clipboardKindFromRaw(const QString& raw)
{
    if (raw == u"text")
        return ClipboardItem::Kind::text;
    if (raw == u"image")
        return ClipboardItem::Kind::image;
    if (raw == u"file")
        return ClipboardItem::Kind::file;
    return std::nullopt;
}

QString clipboardIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString ClipboardItem::idText() const
{
    return storedID.isEmpty() ? clipboardIdText(id) : storedID;
}

std::optional<ClipboardDefaultAction> resolveClipboardAction(ClipboardChord chord, const ClipboardItem& entry,
                                                             ClipboardDefaultAction defaultAction)
{
    using A = ClipboardDefaultAction;
    A start = defaultAction;
    // An entry without plain text, such as an image, cannot honour a plain-text default, so the
    // chords are worked out from an ordinary paste instead.
    if (start == A::pastePlainText && !entry.hasPlainText())
        start = A::paste;
    A result = start;
    switch (chord) {
    case ClipboardChord::return_: result = start; break;
    // The chord gives the other action, not a fixed one: with copy as the default it pastes, with
    // either paste as the default it copies.
    case ClipboardChord::command: result = start == A::copy ? A::paste : A::copy; break;
    case ClipboardChord::controlCommand: result = start == A::pastePlainText ? A::paste : A::pastePlainText; break;
    }
    // Reached for an image with the controlCommand chord: start is paste, the chord turns it into
    // pastePlainText, and the entry has none to give.
    if (result == A::pastePlainText && !entry.hasPlainText())
        return std::nullopt;
    return result;
}

QString clipboardActionTitle(ClipboardDefaultAction action)
{
    switch (action) {
    case ClipboardDefaultAction::paste: return QCoreApplication::translate("ClipboardHistory", "Paste");
    case ClipboardDefaultAction::copy: return QCoreApplication::translate("ClipboardHistory", "Copy to Clipboard");
    case ClipboardDefaultAction::pastePlainText: return QCoreApplication::translate("ClipboardHistory", "Paste as Plain Text");
    }
    return {};
}

double clipboardRetentionInterval(ClipboardRetention retention)
{
    switch (retention) {
    case ClipboardRetention::day: return 86400;
    case ClipboardRetention::week: return 604800;
    case ClipboardRetention::month: return 2592000;
    case ClipboardRetention::threeMonths: return 7776000;
    case ClipboardRetention::sixMonths: return 15552000;
    case ClipboardRetention::year: return 31536000;
    // A cutoff of the current time minus this value lies before any real date, so nothing expires.
    case ClipboardRetention::forever: return std::numeric_limits<double>::max();
    }
    return 7776000;
}

QString clipboardRetentionTitle(ClipboardRetention retention)
{
    switch (retention) {
    case ClipboardRetention::day: return QStringLiteral("1 Day");
    case ClipboardRetention::week: return QStringLiteral("1 Week");
    case ClipboardRetention::month: return QStringLiteral("1 Month");
    case ClipboardRetention::threeMonths: return QStringLiteral("3 Months");
    case ClipboardRetention::sixMonths: return QStringLiteral("6 Months");
    case ClipboardRetention::year: return QStringLiteral("1 Year");
    case ClipboardRetention::forever: return QStringLiteral("Forever");
    }
    return {};
}

qsizetype clipboardGraphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary past position 0 closes one character, and the finder returns -1 at the end, so
    // an empty text counts 0. A letter followed by a combining accent counts 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace kv

namespace kv {

DateSection dateSection(const QDate& date, const QDate& today, int firstDayOfWeek)
{
    if (date == today)
        return DateSection::today;
    if (date == today.addDays(-1))
        return DateSection::yesterday;
    // The + 7 keeps the remainder from going negative. With Sunday first (7), a Wednesday (3)
    // gives (3 - 7 + 7) % 7 = 3 and steps back three days to Sunday.
    const auto weekStart = [firstDayOfWeek](const QDate& day) { return day.addDays(-((day.dayOfWeek() - firstDayOfWeek + 7) % 7)); };
    // Tested before the month, so a day of this week that fell in the previous month is still
    // listed under this week.
    if (weekStart(date) == weekStart(today))
        return DateSection::thisWeek;
    if (date.year() == today.year() && date.month() == today.month())
        return DateSection::thisMonth;
    return DateSection::earlier;
}

QString dateSectionTitle(DateSection section)
{
    switch (section) {
    case DateSection::today: return QCoreApplication::translate("DateSection", "Today");
    case DateSection::yesterday: return QCoreApplication::translate("DateSection", "Yesterday");
    case DateSection::thisWeek: return QCoreApplication::translate("DateSection", "This Week");
    case DateSection::thisMonth: return QCoreApplication::translate("DateSection", "This Month");
    case DateSection::earlier: return QCoreApplication::translate("DateSection", "Earlier");
    }
    return {};
}

std::vector<ClipboardListRow> clipboardListRows(const std::vector<ClipboardItem>& results, const QDate& today, int firstDayOfWeek)
{
    std::vector<ClipboardListRow> rows;
    QString previous;
    int pinned = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ClipboardItem& entry = results[i];
        const QString title =
            entry.isPinned()
                ? QCoreApplication::translate("DateSection", "Pinned")
                : dateSectionTitle(dateSection(QDateTime::fromMSecsSinceEpoch(qint64(entry.createdAt * 1000)).date(), today,
                                               firstDayOfWeek));
        // Only neighbours are compared, so the entries must come grouped; a section that is
        // interrupted gets its header a second time.
        if (i == 0 || title != previous)
            rows.push_back({title, -1, std::nullopt});
        previous = title;
        ClipboardListRow row{{}, std::int64_t(i), std::nullopt};
        // The remainder turns the tenth pinned entry into "0": 0 gives "1", 8 gives "9", 9 gives
        // "0". Later pinned entries get no slot.
        if (entry.isPinned() && pinned < 10)
            row.slot = QString::number((pinned + 1) % 10);
        if (entry.isPinned())
            ++pinned;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace kv
