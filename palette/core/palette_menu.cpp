/*
 * Filters a popover's rows by typed text and wraps the kept rows with the callbacks that act on
 * them. The text is prepared once as a query, each title is scored against it, and rows without a
 * score drop out while the others keep their order. The action menu is built on that result, and
 * the choice menu is an action menu with its search field and spacing changed. Row numbers in the
 * result and its callbacks count kept rows; the source rows lead back to the model. Tab order
 * among argument fields is worked out separately.
 */
#include "palette/core/palette_menu.h"

#include "core/localized_text.h"
#include "launcher/matching/text_folding.h"

#include <algorithm>

namespace kv {

std::optional<FuzzyMatch::Query> prepareMenuQuery(const QString& menuQuery)
{
    return FuzzyMatch::Query::fromText(menuQuery);
}

namespace {

// Scores fall in tiers: the whole title, its start, the start of a later word, the inside of a
// word, then whatever the fuzzy matcher gives. Subtracting the title's length n lets shorter
// titles win within a tier: for "copy", "Copy Path" gets 90000 − 9 = 89991. No score means the row
// is dropped.
std::optional<std::int64_t> menuItemScore(const FuzzyMatch::Query& query, const QString& title)
{
    const QString folded = mayContainFormatCharacters(title) ? foldForSearch(title) : title.toLower();
    const auto n = std::int64_t(FuzzyMatch::characters(folded).size());
    const QString& q = query.text;
    if (q.isEmpty() || q == folded)
        return 100000;
    if (folded.startsWith(q))
        return 90000 - n;
    const qsizetype at = folded.indexOf(q);
    if (at >= 0) {
        if (at == 0)
            return 80000 - n;
        // A letter or digit just before the hit puts it inside a word, so "Recopy" gets 70000 − 6
        // while "Paste and Copy" gets 80000 − 14.
        const QChar before = folded.at(at - 1);
        return before.isLetterOrNumber() ? 70000 - n : 80000 - n;
    }
    return FuzzyMatch::score(query.characters, folded);
}

} // namespace

FilteredMenu filterMenuItems(const std::optional<FuzzyMatch::Query>& query, std::optional<QString> header,
                             std::vector<PopoverMenuItem> items)
{
    FilteredMenu result;
    result.header = std::move(header);
    if (!query) {
        // Without a query each row maps to itself. This has to be filled before the items are
        // moved out, since their count is read here.
        result.sourceRows.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            result.sourceRows[i] = int(i);
        result.items = std::move(items);
        return result;
    }
    // Section start and title wait here until a row is kept, so a section whose first row is
    // filtered out still gets its heading on the next kept row.
    std::optional<QString> pendingTitle;
    bool pendingStart = false;
    std::int64_t bestScore = 0;
    int source = -1;
    for (auto& item : items) {
        // Counted before any row is skipped, so it stays the row's place in the unfiltered model.
        ++source;
        if (item.startsSection) {
            pendingStart = true;
            // Forgets the title of a section that lost all its rows; otherwise it would appear
            // over the next section if that one has no title.
            pendingTitle.reset();
        }
        if (item.sectionTitle)
            pendingTitle = item.sectionTitle;
        const auto score = menuItemScore(*query, item.title);
        if (!score)
            continue;
        item.sectionTitle = pendingTitle;
        item.startsSection = pendingStart && !result.items.empty();
        pendingTitle.reset();
        pendingStart = false;
        const int index = int(result.items.size());
        // The first selectable row is taken whatever its score; after that only a strictly better
        // one replaces it, so ties go to the earlier row.
        if (item.isSelectable() && (!result.preferred || *score > bestScore)) {
            result.preferred = index;
            bestScore = *score;
        }
        result.scores.push_back(*score);
        result.sourceRows.push_back(source);
        result.items.push_back(std::move(item));
    }
    return result;
}

PopoverMenuAttachment PaletteMenuContent::attachmentFor(const MenuPanelCorner& corner)
{
    switch (corner.kind) {
    case MenuPanelCorner::Kind::bottomLeading: return PopoverMenuAttachment::bottomLeading;
    case MenuPanelCorner::Kind::bottomTrailing: return PopoverMenuAttachment::bottomTrailing;
    default: return PopoverMenuAttachment::none;
    }
}

std::optional<PaletteMenuContent> makeActionMenu(std::optional<PopoverMenuContent> model,
                                                 const std::optional<FuzzyMatch::Query>& query)
{
    if (!model)
        return std::nullopt;
    PaletteMenuContent content;
    content.menu = filterMenuItems(query, std::move(model->header), std::move(model->items));
    content.rowCount = int(content.menu.items.size());
    content.preferredSelection = content.menu.preferred;
    // The callbacks share the kept items, so they stay valid when the content is copied.
    auto items = std::make_shared<std::vector<PopoverMenuItem>>(content.menu.items);
    // The row must lie between 0 and rowCount − 1, as the shared list is indexed directly.
    content.isSelectable = [items](int i) { return (*items)[std::size_t(i)].isSelectable(); };
    content.activate = [items](int i) {
        if (const auto& action = (*items)[std::size_t(i)].action)
            action();
    };
    content.searchPlaceholder = tr("Search for actions…");
    return content;
}

std::optional<PaletteMenuContent> makeChoiceMenu(std::optional<PopoverMenuContent> model,
                                                 const std::optional<FuzzyMatch::Query>& query, double extraRowsHeight)
{
    auto content = makeActionMenu(std::move(model), query);
    if (!content)
        return content;
    content->searchPlaceholder = tr("Search…");
    content->searchPlacement = kit::PopoverSearchPlacement::top;
    content->extraRowsHeight = extraRowsHeight;
    return content;
}

std::optional<QString> nextAccessoryField(const std::vector<QString>& fieldNames, const std::optional<QString>& focused,
                                          bool backwards)
{
    if (fieldNames.empty())
        return std::nullopt;
    const auto it = focused ? std::find(fieldNames.begin(), fieldNames.end(), *focused) : fieldNames.end();
    // No focus and an unknown name both end up here, so Tab enters at the first field and
    // Shift+Tab at the last.
    if (it == fieldNames.end())
        return backwards ? fieldNames.back() : fieldNames.front();
    // Stepping past either end gives none instead of wrapping round: with a, b, c, going back from
    // a or forward from c leaves the fields.
    if (backwards)
        return it == fieldNames.begin() ? std::nullopt : std::optional(*(it - 1));
    return (it + 1) == fieldNames.end() ? std::nullopt : std::optional(*(it + 1));
}

} // namespace kv
