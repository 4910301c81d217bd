/*
 * Builds the emoji grid in two steps: a query and filter become titled sections, then the sections
 * are cut into header and row items for a given column count. Entries carry one running index
 * across all sections, and the selection is a position in that run. Row ids are composed from the
 * section title and the row number in three functions here, so their format has to change in all
 * of them together. The selection lookup needs the same sections and column count as the items it
 * points into.
 */
#include "emoji/emoji_grid_sections.h"

#include "emoji/emoji_index.h"
#include "emoji/emoji_stores.h"
#include "launcher/matching/text_folding.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

constexpr int kSearchLimit = 320;

QString sectionTitle(const char* title)
{
    return QCoreApplication::translate("Emoji", title);
}

bool containsGlyph(const std::vector<EmojiEntry>& entries, const QString& glyph)
{
    return std::any_of(entries.begin(), entries.end(), [&](const EmojiEntry& e) { return e.glyph == glyph; });
}

} // namespace

std::vector<EmojiEntry> EmojiGridSection::frequentEntries(const FrequentEmojiStore& frequent, const EmojiIndex& index,
                                                          EmojiGridColumns columns)
{
    // Two full rows: if the column count is 8, at most 16 entries are taken.
    const std::size_t limit = std::size_t(2 * emojiColumnCount(columns));
    std::vector<EmojiEntry> entries;
    for (const FrequentEmoji& record : frequent.records()) {
        if (entries.size() == limit)
            break;
        // A recorded glyph the index does not know is skipped and takes no slot, so later records
        // can still fill the two rows.
        if (const EmojiEntry* entry = index.entry(record.glyph))
            entries.push_back(*entry);
    }
    return entries;
}

std::vector<EmojiEntry> EmojiGridSection::pinnedEntries(const PinnedEmojiStore& pinned, const EmojiIndex& index)
{
    std::vector<EmojiEntry> entries;
    for (const QString& glyph : pinned.glyphs())
        if (const EmojiEntry* entry = index.entry(glyph))
            entries.push_back(*entry);
    return entries;
}

std::vector<EmojiGridSection> EmojiGridSection::sections(const QString& query, const EmojiIndex& index,
                                                         const FrequentEmojiStore& frequent, const PinnedEmojiStore& pinned,
                                                         const EmojiCategoryFilter& filter, EmojiGridColumns columns)
{
    using K = EmojiCategoryFilter::Kind;
    std::vector<EmojiGridSection> result;
    auto add = [&result](QString title, std::vector<EmojiEntry> entries) {
        if (entries.empty())
            return;
        // The start is the previous section's start plus its size. Sections of 5, 16 and 30
        // entries start at 0, 5 and 21. Empty sections are dropped above, so no two sections share
        // a start.
        const std::int64_t start = result.empty() ? 0 : result.back().start + std::int64_t(result.back().entries.size());
        result.push_back({std::move(title), std::move(entries), start});
    };

    const QStringView trimmed = trimmedView(query);
    if (!trimmed.isEmpty()) {
        std::vector<EmojiEntry> found = index.search(trimmed.toString(), frequent, kSearchLimit);
        // The filters work on a list already cut to kSearchLimit, so they only shorten it and keep
        // its ranking.
        switch (filter.kind) {
        case K::all: break;
        case K::frequentlyUsed: {
            // The same capped list as in the unsearched grid, so this filter matches what that
            // section would show and not every record.
            const auto frequentList = frequentEntries(frequent, index, columns);
            std::erase_if(found, [&](const EmojiEntry& e) { return !containsGlyph(frequentList, e.glyph); });
            break;
        }
        case K::pinned:
            std::erase_if(found, [&](const EmojiEntry& e) { return !pinned.glyphs().contains(e.glyph); });
            break;
        case K::category: {
            const auto category = emojiFilterCategory(filter);
            // A filter that yields no category removes every result, and add then leaves the
            // section list empty.
            std::erase_if(found, [&](const EmojiEntry& e) { return !category || e.category != *category; });
            break;
        }
        }
        add(sectionTitle("Results"), std::move(found));
        return result;
    }

    switch (filter.kind) {
    case K::frequentlyUsed: add(sectionTitle("Frequently Used"), frequentEntries(frequent, index, columns)); break;
    case K::pinned: add(sectionTitle("Pinned"), pinnedEntries(pinned, index)); break;
    case K::all:
        // An emoji may appear here as pinned, as frequent and again in its category. Each
        // appearance has its own index, which is why the selection is a position and not a glyph.
        add(sectionTitle("Pinned"), pinnedEntries(pinned, index));
        add(sectionTitle("Frequently Used"), frequentEntries(frequent, index, columns));
        for (const auto& [category, entries] : index.categorySections())
            add(emojiCategoryTitle(category), entries);
        break;
    case K::category: {
        const auto category = emojiFilterCategory(filter);
        for (const auto& [sectionCategory, entries] : index.categorySections())
            if (category && sectionCategory == *category)
                add(emojiCategoryTitle(sectionCategory), entries);
        break;
    }
    }
    return result;
}

std::vector<EmojiGridItem> emojiGridItems(const std::vector<EmojiGridSection>& sections, int columns)
{
    std::vector<EmojiGridItem> items;
    for (const EmojiGridSection& section : sections) {
        EmojiGridItem header;
        header.kind = EmojiGridItem::Kind::header;
        // Ids come from the title, so sections need distinct titles for their ids to be unique.
        header.id = section.title + QStringLiteral("-header");
        header.title = section.title;
        header.count = std::int64_t(section.entries.size());
        header.isFirst = items.empty();
        items.push_back(std::move(header));
        const std::size_t count = section.entries.size();
        // The step needs at least one column, or the loop would not advance. Ten entries at 4
        // columns give rows from 0, 4 and 8; the last row holds two entries and is marked as the
        // section's last.
        for (std::size_t from = 0, row = 0; from < count; from += std::size_t(columns), ++row) {
            EmojiGridItem item;
            item.id = section.title + QStringLiteral("-row-") + QString::number(row);
            item.start = section.start + std::int64_t(from);
            const std::size_t to = std::min(count, from + std::size_t(columns));
            item.entries.assign(section.entries.begin() + std::ptrdiff_t(from), section.entries.begin() + std::ptrdiff_t(to));
            item.isLastInSection = to == count;
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::optional<QString> emojiSelectedRowID(const std::vector<EmojiGridSection>& sections, std::int64_t selection, int columns)
{
    const EmojiGridSection* holder = nullptr;
    // Starts ascend, so the last section that begins at or before the selection is the one that
    // can hold it. A negative selection finds none.
    for (const EmojiGridSection& section : sections)
        if (section.start <= selection)
            holder = &section;
    if (!holder || selection - holder->start >= std::int64_t(holder->entries.size()))
        return std::nullopt;
    // With starts 0 and 5 and 4 columns, selection 9 lies in the second section at offset 4, which
    // is row 1.
    return holder->title + QStringLiteral("-row-") + QString::number((selection - holder->start) / columns);
}

std::optional<QString> emojiFirstRowID(const std::vector<EmojiGridSection>& sections)
{
    if (sections.empty())
        return std::nullopt;
    return sections.front().title + QStringLiteral("-row-0");
}

double emojiScaledLength(double length, double scale)
{
    // At scale 1 a fractional length stays as it is; other scales round to whole units.
    if (scale == 1.0)
        return length;
    return std::round(length * scale);
}

double emojiCellSize(int columns, double scale)
{
    const double width = emojiScaledLength(750, scale), padding = emojiScaledLength(16, scale),
                 spacing = emojiScaledLength(8, scale);
    // Eight columns at scale 1 give (750 - 32 - 56) / 8 = 82.75.
    return (width - 2 * padding - (columns - 1) * spacing) / columns;
}

std::optional<int> emojiColumnAt(double x, int entries, int columns, double scale)
{
    if (x < 0)
        return std::nullopt;
    const double size = emojiCellSize(columns, scale);
    const double pitch = size + emojiScaledLength(8, scale);
    // x counts from the left edge of the first cell, since no padding is subtracted. With 8
    // columns at scale 1 the pitch is 90.75: x = 100 falls in column 1, while x = 85 is past the
    // 82.75 of column 0 and so in the gap.
    const int k = int(std::floor(x / pitch));
    if (k < entries && x - k * pitch <= size)
        return k;
    return std::nullopt;
}

double emojiGlyphFontSize(double cellSize)
{
    // A cell of 82.75 gives 39.72. Cells under 62.5 stay at 30.
    return std::clamp(0.48 * cellSize, 30.0, 52.0);
}

} // namespace kv
