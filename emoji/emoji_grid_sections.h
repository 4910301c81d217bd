#pragma once
// The emoji grid's sections for a query, a category filter and a column count, and the grid's
// geometry: rows of cells, the row that holds the selection, the cell size and the column
// under the pointer. Plain values; the grid widget lays out and paints what these say.

#include "emoji/emoji_catalog.h"

#include <QString>

#include <optional>
#include <vector>

namespace kv {

class EmojiIndex;
class FrequentEmojiStore;
class PinnedEmojiStore;

struct EmojiGridSection {
    QString title;
    std::vector<EmojiEntry> entries;
    std::int64_t start = 0;

    static std::vector<EmojiGridSection> sections(const QString& query, const EmojiIndex& index,
                                                  const FrequentEmojiStore& frequent, const PinnedEmojiStore& pinned,
                                                  const EmojiCategoryFilter& filter, EmojiGridColumns columns);
    // The "Frequently Used" entries: at most two grid rows, most recently used first.
    static std::vector<EmojiEntry> frequentEntries(const FrequentEmojiStore& frequent, const EmojiIndex& index,
                                                   EmojiGridColumns columns);
    // The pinned glyphs the catalogue knows, in pinned order.
    static std::vector<EmojiEntry> pinnedEntries(const PinnedEmojiStore& pinned, const EmojiIndex& index);
};

struct EmojiGridItem {
    enum class Kind { header, row };
    Kind kind = Kind::row;
    QString id;
    QString title;             // header
    std::int64_t count = 0;    // header: entries in the section
    std::int64_t start = 0;    // row: row index of its first entry
    std::vector<EmojiEntry> entries; // row
    bool isLastInSection = false;
    bool isFirst = false;
};

std::vector<EmojiGridItem> emojiGridItems(const std::vector<EmojiGridSection>& sections, int columns);
std::optional<QString> emojiSelectedRowID(const std::vector<EmojiGridSection>& sections, std::int64_t selection, int columns);
std::optional<QString> emojiFirstRowID(const std::vector<EmojiGridSection>& sections);

// Lengths of the grid at an interface scale (1 leaves them as they are).
double emojiScaledLength(double length, double scale);
double emojiCellSize(int columns, double scale);
// The column under x in a row of `entries` cells; none in a gap or past the last entry.
std::optional<int> emojiColumnAt(double x, int entries, int columns, double scale);
double emojiGlyphFontSize(double cellSize);

} // namespace kv
