/*
 * Defines the switcher's order, sorts by it, and picks the text a window is shown under. The sort
 * walks back from each entry to the first one it does not precede, so it needs only single
 * comparisons, where std::sort requires a strict weak ordering.
 */
#include "windows/switcher/window_switch_entry.h"

#include <QCollator>

namespace kv {

QString WindowSwitchEntry::displayTitle() const
{
    return title.trimmed().isEmpty() ? appName : title;
}

namespace {

int compareNames(const QString& a, const QString& b)
{
    static thread_local const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

} // namespace

bool windowSwitchEntryBefore(const WindowSwitchEntry& a, const WindowSwitchEntry& b)
{
    if (a.isMinimized != b.isMinimized)
        return !a.isMinimized;
    if (a.appRank != b.appRank)
        return a.appRank < b.appRank;
    // Composed and decomposed accents count as one name: “é” equals “e” plus a combining accent,
    // and the handle then decides.
    if (a.appName == b.appName
        || a.appName.normalized(QString::NormalizationForm_C) == b.appName.normalized(QString::NormalizationForm_C))
        return a.handle < b.handle;
    return compareNames(a.appName, b.appName) < 0;
}

void sortWindowSwitchEntries(std::vector<WindowSwitchEntry>& entries)
{
    for (std::size_t i = 1; i < entries.size(); ++i) {
        std::size_t j = i;
        // With ranks 1, 2, 0 the last entry walks to index 0, the other two shift up one place and
        // it lands in front.
        while (j > 0 && windowSwitchEntryBefore(entries[i], entries[j - 1]))
            --j;
        if (j != i) {
            WindowSwitchEntry moving = std::move(entries[i]);
            for (std::size_t k = i; k > j; --k)
                entries[k] = std::move(entries[k - 1]);
            entries[j] = std::move(moving);
        }
    }
}

} // namespace kv
