#pragma once
// One clipboard history entry and the value types around it. Times are seconds since
// 1970-01-01 UTC, as the database stores them.

#include "settings/values/clipboard_types.h"

#include <QDate>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

struct ClipboardItem {
    enum class Kind { text, image, file };

    QUuid id;
    Kind kind = Kind::text;
    std::optional<QString> text;
    std::optional<QString> imagePath;
    double createdAt = 0;
    std::optional<QString> sourceBundleID;
    std::optional<double> pinnedAt;
    // The id as the row holds it when another program wrote it in another form than
    // `clipboardIdText` (lower case, braces); empty otherwise. Writes find the row by this text,
    // so that it keeps the id other computers know it by.
    QString storedID;

    // The text that finds this entry's row.
    QString idText() const;
    bool isPinned() const { return pinnedAt.has_value(); }
    // File entries count: their text is the path.
    bool hasPlainText() const { return kind != Kind::image && text.has_value(); }
    bool hasImagePreview() const;
    friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

QString clipboardKindRaw(ClipboardItem::Kind kind);
std::optional<ClipboardItem::Kind> clipboardKindFromRaw(const QString& raw);
// The id as the database stores it: the standard form in upper case, without braces.
QString clipboardIdText(const QUuid& id);

enum class ClipboardChord { return_, command, controlCommand };

// What activating an entry with a chord does, or nothing.
std::optional<ClipboardDefaultAction> resolveClipboardAction(ClipboardChord chord, const ClipboardItem& entry,
                                                             ClipboardDefaultAction defaultAction);
QString clipboardActionTitle(ClipboardDefaultAction action);

double clipboardRetentionInterval(ClipboardRetention retention);
QString clipboardRetentionTitle(ClipboardRetention retention);

// Number of user-perceived characters (extended grapheme clusters).
qsizetype clipboardGraphemeCount(const QString& text);

// Copied texts longer than this are not recorded, and edits to longer texts are refused.
inline constexpr qsizetype kClipboardTextLimit = 32000;

} // namespace kv

namespace kv {

// How recent a date is, for the list's section titles.
enum class DateSection { today, yesterday, thisWeek, thisMonth, earlier };
// `firstDayOfWeek` as Qt numbers weekdays (Monday 1 … Sunday 7).
DateSection dateSection(const QDate& date, const QDate& today, int firstDayOfWeek);
QString dateSectionTitle(DateSection section);

// One row of the clipboard list: a section header or an entry (by its index in the results),
// with the numbered slot of the first ten pinned entries ("1" … "9", "0").
struct ClipboardListRow {
    QString header;                 // set for a header row
    std::int64_t entry = -1;        // set for an entry row
    std::optional<QString> slot;
};
std::vector<ClipboardListRow> clipboardListRows(const std::vector<ClipboardItem>& results, const QDate& today,
                                                int firstDayOfWeek);

} // namespace kv
