/*
 * Turns an extension's render tree into the flat model a screen is drawn from, and answers lookups
 * on that model. Decoding branches on the root's type: lists and grids are filtered by the search
 * text into rows, which include section headers, and items, which do not; forms yield fields and
 * their inputs. An item's index is its position in the items, and the position-taking lookups
 * count the same way, so header rows never shift it. Items share ownership of the tree they point
 * into, so they stay readable after the caller drops it. The search bar's dropdown is decoded
 * apart from the screen, from its own node.
 */
#include "extensions/runtime/extension_screen.h"

#include "launcher/matching/fuzzy_match.h"

#include <cmath>

namespace kv::extensions {

namespace {

const QString kItemSuffix = QStringLiteral(".Item");

// White space at both ends, but not line breaks.
QString trimSpaces(const QString& text)
{
    // The tab is named on its own because Unicode classes it as a control character, not as a
    // space separator. Line breaks are control characters too, which is why they survive; a
    // no-break space is a separator and is trimmed.
    auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Decides which form children become items as well as fields. The match is on the exact type, so a
// "Form." child not listed here is kept as a field but takes no item index.
bool isInput(const QString& type)
{
    static const QStringList inputs = {
        QStringLiteral("Form.TextField"), QStringLiteral("Form.PasswordField"), QStringLiteral("Form.TextArea"),
        QStringLiteral("Form.Checkbox"), QStringLiteral("Form.Dropdown"), QStringLiteral("Form.TagPicker"),
        QStringLiteral("Form.DatePicker"), QStringLiteral("Form.FilePicker"),
    };
    return inputs.contains(type);
}

} // namespace

// Borrows the matcher's own query normalization, so that a candidate and a typed query are
// compared in the same form.
QString normalizedForMatching(const QString& text)
{
    return FuzzyMatch::Query(text).text;
}

ExtensionGridLayout ExtensionGridLayout::fromNode(const RenderNode& node)
{
    // What the node leaves out or gives in an unusable form keeps the layout's default or falls to
    // the choice coded below.
    ExtensionGridLayout layout;
    std::optional<int> columns;
    // A number must be finite and at least 1 after truncation: 0.5 becomes 0 and falls through to
    // itemSize, while 12.7 becomes 12 and is clamped to 8 below. The cap of 1000 keeps the
    // conversion to int in range for huge values.
    if (auto value = node.number(QStringLiteral("columns")); value && std::isfinite(*value)) {
        const double truncated = std::trunc(*value);
        if (truncated > 0)
            columns = int(std::min(truncated, 1000.0));
    }
    if (!columns) {
        const QString size = node.string(QStringLiteral("itemSize")).value_or(QString());
        columns = size == QLatin1String("small") ? 8 : size == QLatin1String("large") ? 3 : 5;
    }
    layout.columns = std::clamp(*columns, 1, 8);
    std::vector<double> numbers;
    // "16/9" gives two numbers and a ratio of about 1.78; "1.5" gives one, used as it is. Zero,
    // negative numbers or more than two numbers leave the default ratio.
    for (const QString& piece : node.string(QStringLiteral("aspectRatio")).value_or(QString()).split(u'/', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = piece.toDouble(&ok);
        // "inf" parses, but a cell of no height shows nothing; only a written number counts.
        if (ok && std::isfinite(value))
            numbers.push_back(value);
    }
    if (numbers.size() == 1 && numbers[0] > 0)
        layout.aspectRatio = numbers[0];
    else if (numbers.size() == 2 && numbers[0] > 0 && numbers[1] > 0)
        layout.aspectRatio = numbers[0] / numbers[1];
    layout.fills = node.string(QStringLiteral("fit")) == QStringLiteral("fill");
    const QString inset = node.string(QStringLiteral("inset")).value_or(QString());
    layout.inset = inset == QLatin1String("sm") ? Inset::Small
                 : inset == QLatin1String("md") ? Inset::Medium
                 : inset == QLatin1String("lg") ? Inset::Large : Inset::Zero;
    return layout;
}

// Built from node ids rather than positions, so filtering other rows away does not change a row's
// id. The prefixes keep the two kinds apart: a header of node 7 is "header:7", an item of node 7
// "item:7".
QString ExtensionScreen::Row::id() const
{
    if (const auto* header = std::get_if<Header>(&value))
        return QStringLiteral("header:") + header->id;
    return QStringLiteral("item:") + QString::number(std::get<ItemRow>(value).nodeID);
}

// One shared instance, made on first use and kept until the program ends, so the reference may be
// held.
const ExtensionScreen& ExtensionScreen::empty()
{
    static const ExtensionScreen screen;
    return screen;
}

// The query must already be normalized, as decode does; only the candidates are normalized here.
// An empty query matches every item.
bool ExtensionScreen::itemMatches(const RenderNode& item, const QString& query)
{
    if (query.isEmpty())
        return true;
    QStringList candidates{item.string(QStringLiteral("title")).value_or(QString())};
    if (auto subtitle = item.string(QStringLiteral("subtitle")))
        candidates << *subtitle;
    // Keywords that are not an array are ignored, and so are entries in it that are not strings.
    if (const RenderValue* keywords = item.prop(QStringLiteral("keywords")); keywords && keywords->kind() == RenderValue::Kind::Array) {
        for (const auto& keyword : keywords->arrayPayload())
            if (auto text = keyword.stringValue())
                candidates << *text;
    }
    const QStringList queryCharacters = FuzzyMatch::characters(query);
    for (const QString& candidate : candidates) {
        const QString normalized = normalizedForMatching(candidate);
        // Plain containment is tried first and spares the fuzzy scoring. The score serves only as
        // a yes or no: matches keep the tree's order and are not ranked.
        if (normalized.contains(query) || FuzzyMatch::score(queryCharacters, normalized))
            return true;
    }
    return false;
}

// Copies the tree once so that the items can own it. A caller that already holds a shared tree
// avoids that copy with the other overload.
ExtensionScreen ExtensionScreen::decode(const RenderTree& tree, const QString& searchText)
{
    return decode(std::make_shared<const RenderTree>(tree), searchText);
}

ExtensionScreen ExtensionScreen::decode(const std::shared_ptr<const RenderTree>& tree, const QString& searchText)
{
    const RenderNode* root = tree ? tree->rootElement() : nullptr;
    if (!root)
        return empty();
    ExtensionScreen screen;
    // The root's children are read into rows, items and fields below; a second copy of a long
    // list in the root would cost a keystroke as much as the rows themselves.
    screen.root = RenderNode{root->id, root->type, root->props, {}, root->text};
    screen.isLoading = root->boolean(QStringLiteral("isLoading")).value_or(false);
    screen.navigationTitle = root->string(QStringLiteral("navigationTitle"));
    screen.searchPlaceholder = root->string(QStringLiteral("searchBarPlaceholder"));
    screen.searchTextHandler = root->handler(QStringLiteral("onSearchTextChange"));
    screen.selectionHandler = root->handler(QStringLiteral("onSelectionChange"));
    screen.selectedItemID = root->string(QStringLiteral("selectedItemId"));
    if (const RenderNode* accessory = root->node(QStringLiteral("searchBarAccessory")))
        screen.searchBarAccessory = *accessory;
    screen.showsDetail = root->boolean(QStringLiteral("isShowingDetail")).value_or(false);
    if (const RenderNode* actions = root->node(QStringLiteral("actions")))
        screen.screenActions = *actions;
    // An explicit boolean wins. Otherwise an object turns local filtering on, and with neither it
    // is on only if the extension has no search handler, since one that listens to the text is
    // taken to filter by itself.
    if (auto filtering = root->boolean(QStringLiteral("filtering")))
        screen.filtersLocally = *filtering;
    else
        screen.filtersLocally = root->object(QStringLiteral("filtering")) || !screen.searchTextHandler;

    const QString& type = root->type;
    if (type == QLatin1String("List") || type == QLatin1String("Grid")) {
        const bool grid = type == QLatin1String("Grid");
        screen.kind.type = grid ? Kind::Type::Grid : Kind::Type::List;
        if (grid)
            screen.kind.layout = ExtensionGridLayout::fromNode(*root);
        // Child types are derived from the root's, so a "Grid.Item" directly inside a List is
        // skipped.
        const QString itemType = type + kItemSuffix;
        const QString sectionType = type + QStringLiteral(".Section");
        const QString emptyType = type + QStringLiteral(".EmptyView");
        // When the extension does the filtering the query stays empty, which lets every item
        // through.
        const QString query = screen.filtersLocally ? normalizedForMatching(trimSpaces(searchText)) : QString();
        screen.items.reserve(root->children.size());
        screen.rows.reserve(root->children.size());
        auto add = [&](const RenderNode& node) {
            // The pointer shares the whole tree's ownership while pointing at one node, so nothing
            // is copied; the node must therefore lie inside this tree. The index is read before
            // the push and so equals the item's position.
            screen.items.push_back(Item{std::shared_ptr<const RenderNode>(tree, &node), int(screen.items.size())});
            screen.rows.push_back(Row{ItemRow{screen.items.back().index, node.id}});
        };
        for (const auto& child : root->children) {
            if (child.type == itemType) {
                if (itemMatches(child, query))
                    add(child);
            } else if (child.type == sectionType) {
                // The header waits for the section's first matching item, so a section with no
                // match leaves no header behind. An item A followed by a section holding B gives
                // the rows A, header, B, with indexes 0 and 1 for the items.
                bool headed = false;
                for (const auto& inner : child.children) {
                    if (inner.type != itemType || !itemMatches(inner, query))
                        continue;
                    if (!headed) {
                        screen.rows.push_back(Row{Header{child.string(QStringLiteral("title")).value_or(QString()),
                                                         child.string(QStringLiteral("subtitle")), QString::number(child.id)}});
                        headed = true;
                    }
                    add(inner);
                }
            } else if (child.type == emptyType && !screen.emptyView) {
                // The first empty view wins; later ones are ignored.
                screen.emptyView = child;
            }
        }
    } else if (type == QLatin1String("Detail")) {
        screen.kind.type = Kind::Type::Detail;
    } else if (type == QLatin1String("Form")) {
        screen.kind.type = Kind::Type::Form;
        for (const auto& child : root->children) {
            if (!child.type.startsWith(QLatin1String("Form.")))
                continue;
            // Fields keep every "Form." child in order, while items hold only the inputs, so an
            // item's index counts inputs and not fields. The search text plays no part here.
            screen.fields.push_back(child);
            if (isInput(child.type))
                screen.items.push_back(Item{std::shared_ptr<const RenderNode>(tree, &child), int(screen.items.size())});
        }
    } else {
        screen.kind.type = Kind::Type::Unsupported;
        screen.kind.name = type;
    }
    return screen;
}

std::optional<int> ExtensionScreen::selectedItemIndex() const
{
    // Without this check an unset selection would equal the missing id of the first item that has
    // none. An item filtered out of the screen is not found either.
    if (!selectedItemID)
        return std::nullopt;
    for (const auto& item : items)
        if (item.node().string(QStringLiteral("id")) == selectedItemID)
            return item.index;
    return std::nullopt;
}

std::optional<ExtensionScreen::SelectionChange> ExtensionScreen::selectionChange(int position) const
{
    if (!selectionHandler)
        return std::nullopt;
    // A position outside the items still yields a change, with no item id, so that losing the
    // selection can be reported too. Only a missing handler yields nothing.
    SelectionChange change{*selectionHandler, std::nullopt};
    if (position >= 0 && position < int(items.size()))
        change.itemID = items[size_t(position)].node().string(QStringLiteral("id"));
    return change;
}

std::optional<ExtensionScreen::Item> ExtensionScreen::item(const RenderNode& node) const
{
    // Compared by node id, not by address, so a copy of the node finds its item as well.
    for (const auto& item : items)
        if (item.node().id == node.id)
            return item;
    return std::nullopt;
}

int ExtensionScreen::autoFocusIndex() const
{
    for (const auto& item : items)
        if (item.node().boolean(QStringLiteral("autoFocus")).value_or(false))
            return item.index;
    // Also the answer when there are no items, so 0 does not promise that an item exists.
    return 0;
}

// Items before the first header form a group of their own: item, item, header, item gives 2 and 1.
// Empty groups are not counted.
std::vector<int> ExtensionScreen::sectionItemCounts() const
{
    std::vector<int> counts;
    int current = 0;
    for (const auto& row : rows) {
        if (std::holds_alternative<Header>(row.value)) {
            if (current > 0)
                counts.push_back(current);
            current = 0;
        } else {
            ++current;
        }
    }
    if (current > 0)
        counts.push_back(current);
    return counts;
}

// An item's own panel goes before the screen's, which also serves positions out of range. The
// result points into the tree or into this screen, so it must not outlive the screen.
const RenderNode* ExtensionScreen::actionsNode(int position) const
{
    if (position >= 0 && position < int(items.size()))
        if (const RenderNode* panel = items[size_t(position)].node().node(QStringLiteral("actions")))
            return panel;
    return screenActions ? &*screenActions : nullptr;
}

std::optional<ExtensionSearchAccessory> ExtensionSearchAccessory::fromNode(const RenderNode& node)
{
    if (node.type != QLatin1String("List.Dropdown") && node.type != QLatin1String("Grid.Dropdown"))
        return std::nullopt;
    ExtensionSearchAccessory accessory;
    accessory.nodeID = node.id;
    accessory.onChange = node.handler(QStringLiteral("onChange"));
    accessory.defaultValue = node.string(QStringLiteral("defaultValue"));
    accessory.controlledValue = node.string(QStringLiteral("value"));
    // Only a dropdown that asks to keep its value has a key to keep it under.
    const RenderValue* store = node.prop(QStringLiteral("storeValue"));
    const bool stores = store && ((store->kind() == RenderValue::Kind::Bool && store->boolPayload())
                                  || (store->kind() == RenderValue::Kind::Number && store->numberPayload() != 0));
    // A dropdown without an id falls back to a fixed key, so that its value can still be kept.
    if (stores)
        accessory.storageKey = node.string(QStringLiteral("id")).value_or(QStringLiteral("searchBarAccessory"));
    accessory.placeholder = node.string(QStringLiteral("placeholder"));
    accessory.tooltip = node.string(QStringLiteral("tooltip"));
    // The choices with their icons and sections, as every picker of the extension reads them.
    ExtensionPickerItem::collect(node, std::nullopt, accessory.items);
    return accessory;
}

// Walks depth first and appends in tree order. Only the end of the type is compared, so pickers
// with different prefixes can share this. A nested section replaces the outer title, even with
// nothing if it has none of its own.
void ExtensionPickerItem::collect(const RenderNode& node, const std::optional<QString>& section, std::vector<ExtensionPickerItem>& items)
{
    for (const RenderNode& child : node.children) {
        if (child.type.endsWith(QLatin1String(".Item"))) {
            ExtensionPickerItem item;
            item.value = child.string(QStringLiteral("value")).value_or(QString());
            item.title = child.string(QStringLiteral("title")).value_or(item.value);
            if (const RenderValue* icon = child.prop(QStringLiteral("icon")))
                item.iconValue = *icon;
            item.section = section;
            items.push_back(std::move(item));
        } else if (child.type.endsWith(QLatin1String(".Section"))) {
            collect(child, child.string(QStringLiteral("title")), items);
        }
    }
}

std::optional<QString> ExtensionSearchAccessory::initialValue(const std::optional<QString>& remembered) const
{
    // A remembered value counts only while it is still among the choices; the default is taken
    // unchecked. With choices a and b, a remembered c and no default, the result is a.
    if (remembered && item(remembered))
        return remembered;
    if (defaultValue)
        return defaultValue;
    if (!items.empty())
        return items.front().value;
    return std::nullopt;
}

std::optional<QString> ExtensionSearchAccessory::title(const std::optional<QString>& value) const
{
    if (value) {
        if (auto found = item(value))
            return found->title;
        // A value that matches no choice is shown as its own title.
        return value;
    }
    return placeholder ? placeholder : tooltip;
}

std::optional<ExtensionPickerItem> ExtensionSearchAccessory::item(const std::optional<QString>& value) const
{
    if (!value)
        return std::nullopt;
    // With duplicate values the first choice wins, here and in the index lookup.
    for (const auto& candidate : items)
        if (candidate.value == *value)
            return candidate;
    return std::nullopt;
}

// No value, an unknown one and the first choice all give 0; the item lookup tells them apart.
int ExtensionSearchAccessory::index(const std::optional<QString>& value) const
{
    if (!value)
        return 0;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].value == *value)
            return int(i);
    return 0;
}

} // namespace kv::extensions
