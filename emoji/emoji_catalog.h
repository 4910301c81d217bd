#pragma once
// The emoji picker's catalogue: its entries and categories, skin tones, the grid's zoom steps
// and vertical navigation, and the parsing of the built-in catalogue text and of the optional
// per-language keyword files. Plain values; parsing runs off the main thread.

#include "settings/values/emoji_types.h"
#include "palette/core/palette_filters.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace kv {

enum class EmojiCategory {
    smileysAndPeople,
    animalsAndNature,
    foodAndDrink,
    activity,
    travelAndPlaces,
    objects,
    symbols,
    flags,
    arrows,
    currency,
    math,
    shapesAndPunctuation,
    cjk,
    keysAndTechnical,
};

struct EmojiCategoryInfo {
    EmojiCategory category;
    std::string_view raw;
    const char* title;
    const char* symbol;
    const char* itemKindTitle;
};

// The 14 categories in case order.
const std::array<EmojiCategoryInfo, 14>& emojiCategories();
const EmojiCategoryInfo& emojiCategoryInfo(EmojiCategory category);
std::optional<EmojiCategory> emojiCategoryFromRaw(QStringView raw);
QString emojiCategoryTitle(EmojiCategory category);

struct EmojiEntry {
    QString glyph;
    QString name;
    EmojiCategory category = EmojiCategory::smileysAndPeople;
    bool supportsSkinTone = false;
    QString keywords;

    // The text to paste or copy with the tone applied.
    QString tonedGlyph(EmojiSkinTone tone) const;
    friend bool operator==(const EmojiEntry&, const EmojiEntry&) = default;
};

// U+1F3FB…U+1F3FF; none for `none`.
std::optional<char32_t> skinToneModifier(EmojiSkinTone tone);
QString skinTonePreviewGlyph(EmojiSkinTone tone);
QString skinToneTitle(EmojiSkinTone tone);

// The category filter a category selects; the category of a filter, when it names one.
EmojiCategoryFilter emojiFilter(EmojiCategory category);
std::optional<EmojiCategory> emojiFilterCategory(const EmojiCategoryFilter& filter);
// Every filter in menu order: all, pinned, frequently used, then the categories.
std::vector<EmojiCategoryFilter> allEmojiFilters();
QString emojiFilterTitle(const EmojiCategoryFilter& filter);
QString emojiFilterSymbol(const EmojiCategoryFilter& filter);

int emojiColumnCount(EmojiGridColumns columns);
// The column count after a zoom step; none when the step changes nothing.
std::optional<EmojiGridColumns> zoomedColumns(EmojiGridZoom zoom, EmojiGridColumns current, EmojiGridColumns defaultColumns);

// The sections of a grid as keyboard navigation sees them.
struct EmojiGridLayout {
    std::vector<std::int64_t> counts;
    std::int64_t columns = 8;
    std::vector<std::int64_t> starts;

    EmojiGridLayout(std::vector<std::int64_t> sectionCounts, std::int64_t columnCount);
    std::int64_t rowBelow(std::int64_t index) const;
    std::int64_t rowAbove(std::int64_t index) const;

private:
    std::optional<std::size_t> sectionOf(std::int64_t index) const;
};

// The built-in catalogue text (generated at build time).
std::string_view builtInEmojiCatalog();

// Entries of the catalogue text with the supplements' extra words merged in.
std::vector<EmojiEntry> parseEmojiCatalog(std::string_view text, const QStringList& supplements);

// The keyword files ("<language>.txt" in `folder`) for the user's languages, best match per
// language, English and repeats skipped, unreadable files left out.
QStringList loadKeywordSupplements(const QStringList& languages, const QString& folder);

} // namespace kv
