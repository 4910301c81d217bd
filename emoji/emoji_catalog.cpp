/*
 * Turns catalogue text and optional keyword files into picker entries, and answers the picker's
 * questions about categories, skin tones, filters, zoom and vertical movement. Keyword files pass
 * from loadKeywordSupplements as plain texts to parseEmojiCatalog, which joins their words to the
 * entries by glyph. The category table is shared ground: parsing, filters, titles and symbols look
 * categories up there, by enum position or by short code. Codes are what filters and catalogue
 * lines carry, so an unknown code ends as no category and not as an error.
 */
#include "emoji/emoji_catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>

namespace kv {

const std::array<EmojiCategoryInfo, 14>& emojiCategories()
{
    using C = EmojiCategory;
    // Row order must follow the enum, because emojiCategoryInfo uses the enum value as an index.
    // The table is static, so references to its rows stay valid after the call.
    static const std::array<EmojiCategoryInfo, 14> table{{
        {C::smileysAndPeople, "sp", "Smileys & People", "face.smiling", "Emoji"},
        {C::animalsAndNature, "an", "Animals & Nature", "pawprint", "Emoji"},
        {C::foodAndDrink, "fd", "Food & Drink", "pizza.slice", "Emoji"},
        {C::activity, "ac", "Activity", "gamecontroller", "Emoji"},
        {C::travelAndPlaces, "tp", "Travel & Places", "paperplane", "Emoji"},
        {C::objects, "ob", "Objects", "lightbulb", "Emoji"},
        {C::symbols, "sy", "Symbols", "number.sign", "Symbol"},
        {C::flags, "fl", "Flags", "flag", "Emoji"},
        {C::arrows, "xa", "Arrows", "arrow.up.right", "Symbol"},
        {C::currency, "xc", "Currency", "dollarsign", "Symbol"},
        {C::math, "xm", "Math", "squareroot", "Symbol"},
        {C::shapesAndPunctuation, "xs", "Shapes & Punctuation", "triangle", "Symbol"},
        {C::cjk, "xj", "CJK Symbols", "globe", "Symbol"},
        {C::keysAndTechnical, "xk", "Keys & Technical", "command", "Symbol"},
    }};
    return table;
}

const EmojiCategoryInfo& emojiCategoryInfo(EmojiCategory category)
{
    // The index is not range-checked; the category must be one of the declared enumerators.
    return emojiCategories()[std::size_t(category)];
}

std::optional<EmojiCategory> emojiCategoryFromRaw(QStringView raw)
{
    // The comparison is exact and case-sensitive: "xk" finds a row, "XK" does not.
    for (const EmojiCategoryInfo& info : emojiCategories())
        if (raw == QLatin1String(info.raw.data(), qsizetype(info.raw.size())))
            return info.category;
    return std::nullopt;
}

QString emojiCategoryTitle(EmojiCategory category)
{
    // The table keeps the untranslated title and the lookup happens on each call, so a translator
    // installed later takes effect.
    return QCoreApplication::translate("Emoji", emojiCategoryInfo(category).title);
}

std::optional<char32_t> skinToneModifier(EmojiSkinTone tone)
{
    switch (tone) {
    case EmojiSkinTone::none: return std::nullopt;
    case EmojiSkinTone::light: return 0x1F3FB;
    case EmojiSkinTone::mediumLight: return 0x1F3FC;
    case EmojiSkinTone::medium: return 0x1F3FD;
    case EmojiSkinTone::mediumDark: return 0x1F3FE;
    case EmojiSkinTone::dark: return 0x1F3FF;
    }
    return std::nullopt;
}

QString EmojiEntry::tonedGlyph(EmojiSkinTone tone) const
{
    const auto modifier = skinToneModifier(tone);
    // Without a modifier the glyph goes back untouched, including any variation selector it
    // carries.
    if (!modifier || !supportsSkinTone)
        return glyph;
    QString toned = glyph;
    // The modifier has to follow its base character directly, so the emoji variation selector
    // U+FE0F is dropped first. Victory hand U+270C U+FE0F with the medium tone becomes U+270C
    // U+1F3FD.
    toned.remove(QChar(0xFE0F));
    toned.append(QString::fromUcs4(&*modifier, 1));
    return toned;
}

QString skinTonePreviewGlyph(EmojiSkinTone tone)
{
    const char32_t wave = 0x1F44B;
    QString glyph = QString::fromUcs4(&wave, 1);
    // The tone none has no modifier, so the preview is the bare waving hand.
    if (const auto modifier = skinToneModifier(tone))
        glyph.append(QString::fromUcs4(&*modifier, 1));
    return glyph;
}

QString skinToneTitle(EmojiSkinTone tone)
{
    switch (tone) {
    case EmojiSkinTone::none: return QCoreApplication::translate("Emoji", "Default");
    case EmojiSkinTone::light: return QCoreApplication::translate("Emoji", "Light");
    case EmojiSkinTone::mediumLight: return QCoreApplication::translate("Emoji", "Medium Light");
    case EmojiSkinTone::medium: return QCoreApplication::translate("Emoji", "Medium");
    case EmojiSkinTone::mediumDark: return QCoreApplication::translate("Emoji", "Medium Dark");
    case EmojiSkinTone::dark: return QCoreApplication::translate("Emoji", "Dark");
    }
    return {};
}

EmojiCategoryFilter emojiFilter(EmojiCategory category)
{
    const auto raw = emojiCategoryInfo(category).raw;
    // The filter holds the category's short code as text; emojiFilterCategory reverses this by
    // looking the code up again.
    return EmojiCategoryFilter{EmojiCategoryFilter::Kind::category, QString::fromLatin1(raw.data(), qsizetype(raw.size()))};
}

std::optional<EmojiCategory> emojiFilterCategory(const EmojiCategoryFilter& filter)
{
    // The category text counts only for this kind; for the others it is ignored.
    if (filter.kind != EmojiCategoryFilter::Kind::category)
        return std::nullopt;
    return emojiCategoryFromRaw(filter.category);
}

std::vector<EmojiCategoryFilter> allEmojiFilters()
{
    using K = EmojiCategoryFilter::Kind;
    // These three come first because the list order is the menu order; with the 14 categories the
    // result has 17 filters.
    std::vector<EmojiCategoryFilter> filters{{K::all, {}}, {K::pinned, {}}, {K::frequentlyUsed, {}}};
    for (const EmojiCategoryInfo& info : emojiCategories())
        filters.push_back(emojiFilter(info.category));
    return filters;
}

QString emojiFilterTitle(const EmojiCategoryFilter& filter)
{
    switch (filter.kind) {
    case EmojiCategoryFilter::Kind::all: return QCoreApplication::translate("Emoji", "All Categories");
    case EmojiCategoryFilter::Kind::pinned: return QCoreApplication::translate("Emoji", "Pinned");
    case EmojiCategoryFilter::Kind::frequentlyUsed: return QCoreApplication::translate("Emoji", "Frequently Used");
    case EmojiCategoryFilter::Kind::category: break;
    }
    // A category filter can carry a code the table does not know; its title is then empty.
    const auto category = emojiFilterCategory(filter);
    return category ? emojiCategoryTitle(*category) : QString();
}

QString emojiFilterSymbol(const EmojiCategoryFilter& filter)
{
    switch (filter.kind) {
    case EmojiCategoryFilter::Kind::all: return QStringLiteral("square.grid.3x3.square");
    case EmojiCategoryFilter::Kind::pinned: return QStringLiteral("pin");
    case EmojiCategoryFilter::Kind::frequentlyUsed: return QStringLiteral("clock");
    case EmojiCategoryFilter::Kind::category: break;
    }
    const auto category = emojiFilterCategory(filter);
    return category ? QString::fromLatin1(emojiCategoryInfo(*category).symbol) : QString();
}

int emojiColumnCount(EmojiGridColumns columns)
{
    return int(rawValue(columns));
}

std::optional<EmojiGridColumns> zoomedColumns(EmojiGridZoom zoom, EmojiGridColumns current, EmojiGridColumns defaultColumns)
{
    const auto count = rawValue(current);
    switch (zoom) {
    // Resetting to the default reports no change when the grid is already there, just as a step
    // past either end does.
    case EmojiGridZoom::actualSize:
        if (current == defaultColumns)
            return std::nullopt;
        return defaultColumns;
    // Zooming in means fewer columns and so larger cells. fromRawValue yields nothing for a count
    // without an enumerator, which stops the steps at both ends: from six, 5 is refused.
    case EmojiGridZoom::zoomIn: return fromRawValue<EmojiGridColumns>(count - 1);
    case EmojiGridZoom::zoomOut: return fromRawValue<EmojiGridColumns>(count + 1);
    }
    return std::nullopt;
}

// At least one column is enforced because the row moves divide by it. Each start is the sum of the
// counts before it, so counts {5, 3} give starts {0, 5}.
EmojiGridLayout::EmojiGridLayout(std::vector<std::int64_t> sectionCounts, std::int64_t columnCount)
    : counts(std::move(sectionCounts)), columns(std::max<std::int64_t>(1, columnCount))
{
    std::int64_t running = 0;
    for (const std::int64_t count : counts) {
        starts.push_back(running);
        running += count;
    }
}

std::optional<std::size_t> EmojiGridLayout::sectionOf(std::int64_t index) const
{
    std::optional<std::size_t> found;
    // The last section starting at or before the index wins. An empty section shares its start
    // with the next one, so with counts {5, 0, 3} index 5 lands in the third section.
    for (std::size_t s = 0; s < starts.size(); ++s)
        if (starts[s] <= index)
            found = s;
    // A negative index finds no section, and one past the end of the last section is rejected
    // here. Both row moves then return the index unchanged.
    if (!found || index >= starts[*found] + counts[*found])
        return std::nullopt;
    return found;
}

std::int64_t EmojiGridLayout::rowBelow(std::int64_t index) const
{
    const auto section = sectionOf(index);
    if (!section)
        return index;
    const std::int64_t start = starts[*section], count = counts[*section];
    const std::int64_t d = index - start, row = d / columns, column = d % columns;
    // The plain case: the same column one row down still lies within the section.
    if (d + columns < count)
        return index + columns;
    // The row below exists but is too short for this column, so the move goes to its last item.
    // With 5 items in 4 columns, index 1 would reach 5 and goes to 4.
    if (row < (count - 1) / columns)
        return start + count - 1;
    for (std::size_t next = *section + 1; next < counts.size(); ++next) {
        // Sections are never empty in a grid; an empty one would hold no row to land on.
        if (counts[next] > 0)
            return starts[next] + std::min(counts[next] - 1, column);
    }
    // From the last row of the last non-empty section there is nowhere to go, so the index stays.
    return index;
}

std::int64_t EmojiGridLayout::rowAbove(std::int64_t index) const
{
    const auto section = sectionOf(index);
    if (!section)
        return index;
    const std::int64_t d = index - starts[*section], column = d % columns;
    if (d - columns >= 0)
        return index - columns;
    // The test compares before decrementing, so the unsigned counter visits the sections from the
    // previous one down to 0 without wrapping.
    for (std::size_t s = *section; s-- > 0;) {
        const std::int64_t prevCount = counts[s];
        // Lands in the previous section's last row, in the same column or at its last item. For 20
        // items in 8 columns that row starts at 8 * (19 / 8) = 16, so column 1 gives 17.
        if (prevCount > 0)
            return starts[s] + std::min(prevCount - 1, columns * ((prevCount - 1) / columns) + column);
    }
    return index;
}

namespace {

// Splits at the first `limit` separators; the rest stays in the last piece.
QList<QStringView> splitLimited(QStringView line, QChar separator, int limit)
{
    // The pieces are views into the line, valid only while its text lives. Empty pieces are kept,
    // so a limit of 4 gives at most five fields and an empty last field still counts.
    QList<QStringView> pieces;
    qsizetype from = 0;
    while (pieces.size() < limit) {
        const qsizetype at = line.indexOf(separator, from);
        if (at < 0)
            break;
        pieces.append(line.mid(from, at - from));
        from = at + 1;
    }
    pieces.append(line.mid(from));
    return pieces;
}

} // namespace

std::vector<EmojiEntry> parseEmojiCatalog(std::string_view text, const QStringList& supplements)
{
    // Words are keyed by exact glyph and collected in supplement order, so several languages can
    // add to one entry.
    QHash<QString, QStringList> extraWords;
    for (const QString& supplement : supplements) {
        for (QStringView line : QStringView(supplement).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype bar = line.indexOf(QLatin1Char('|'));
            // Only the first bar splits, so later bars stay in the words. A line without a bar, or
            // with an empty side, ends up with fewer than two pieces and is skipped.
            QList<QStringView> pieces = bar < 0 ? QList<QStringView>{line} : QList<QStringView>{line.left(bar), line.mid(bar + 1)};
            pieces.removeIf([](QStringView piece) { return piece.isEmpty(); });
            if (pieces.size() != 2)
                continue;
            extraWords[pieces[0].toString()].append(pieces[1].toString());
        }
    }

    std::vector<EmojiEntry> entries;
    entries.reserve(2200);
    // The views below point into this string, so it must outlive the loop; entries take their own
    // copies through toString.
    const QString whole = QString::fromUtf8(text.data(), qsizetype(text.size()));
    for (QStringView line : QStringView(whole).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Four splits leave any further bars in the keywords: "right|next|more" stays one field. A
        // line with only four fields is skipped.
        const QList<QStringView> fields = splitLimited(line, QLatin1Char('|'), 4);
        if (fields.size() != 5)
            continue;
        const auto category = emojiCategoryFromRaw(fields[2]);
        if (!category)
            continue;
        EmojiEntry entry{fields[0].toString(), fields[1].toString(), *category, fields[3] == QLatin1String("1"),
                         fields[4].toString()};
        // The glyph must match code point for code point, variation selector included.
        const auto extra = extraWords.constFind(entry.glyph);
        if (extra != extraWords.cend()) {
            for (const QString& words : *extra) {
                // The comma goes in only between words, so an entry without keywords of its own
                // does not start with one.
                if (!entry.keywords.isEmpty())
                    entry.keywords.append(QLatin1Char(','));
                entry.keywords.append(words);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// The available localization that best matches one preferred language: the same name, else
// the same language and script or region reduced, else the bare language.
std::optional<QString> bestLocalization(const QStringList& available, const QString& preferred)
{
    QString wanted = preferred;
    wanted.replace(QLatin1Char('_'), QLatin1Char('-'));
    for (const QString& name : available)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    // Reduce "de-DE" to "de", "zh-Hans-CN" to "zh-Hans" and then "zh".
    while (wanted.contains(QLatin1Char('-'))) {
        // Each round drops the last subtag and tries again, so a more specific match wins over a
        // shorter one.
        wanted.truncate(wanted.lastIndexOf(QLatin1Char('-')));
        for (const QString& name : available)
            if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                return name;
    }
    // No hyphen is left by now, so this pass finds regional names for a bare language: "pt" can
    // match "pt-BR". The first such name in the list wins.
    const QString language = wanted.section(QLatin1Char('-'), 0, 0);
    for (const QString& name : available)
        if (name.section(QLatin1Char('-'), 0, 0).compare(language, Qt::CaseInsensitive) == 0)
            return name;
    return std::nullopt;
}

} // namespace

QStringList loadKeywordSupplements(const QStringList& languages, const QString& folder)
{
    // QDir treats an empty path as the current directory, which would pick up unrelated text
    // files.
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    QStringList names;
    for (const QString& file : dir.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Readable, QDir::Name)) {
        const QString name = file.chopped(4);
        if (!names.contains(name))
            names.append(name);
    }
    // A fixed order makes the bare-language fallback pick the same file each time.
    std::sort(names.begin(), names.end());
    // English is listed even without a file, so "en-US" resolves to "en" and is then skipped
    // below.
    QStringList available{QStringLiteral("en")};
    available += names;

    QStringList chosen;
    for (const QString& language : languages) {
        const auto best = bestLocalization(available, language);
        // Skipping repeats loads one file once: "de-DE" and "de" both resolve to "de". The rest
        // keep the user's order of preference.
        if (!best || *best == QLatin1String("en") || chosen.contains(*best))
            continue;
        chosen.append(*best);
    }
    QStringList texts;
    for (const QString& name : chosen) {
        QFile file(dir.filePath(name + QStringLiteral(".txt")));
        if (file.open(QIODevice::ReadOnly))
            texts.append(QString::fromUtf8(file.readAll()));
    }
    return texts;
}

} // namespace kv
