#pragma once
// What a running command shows, decoded from its render tree and the palette's search text: the
// kind of view, the rows and selectable items after local filtering, form fields, search bar
// settings and handlers. A pure function of its inputs; decoded again on every change.

#include "extensions/runtime/render_tree.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace kv::extensions {

struct ExtensionGridLayout {
    enum class Inset { Zero, Small, Medium, Large };
    int columns = 5;
    double aspectRatio = 1;
    bool fills = false;
    Inset inset = Inset::Zero;

    static ExtensionGridLayout fromNode(const RenderNode& node);
    friend bool operator==(const ExtensionGridLayout&, const ExtensionGridLayout&) = default;
};

struct ExtensionScreen {
    struct Kind {
        enum class Type { Grid, Unsupported, List, Detail, Form };
        Type type = Type::Unsupported;
        ExtensionGridLayout layout; // Grid
        QString name;               // Unsupported
        friend bool operator==(const Kind&, const Kind&) = default;
    };
    struct Item {
        // The item's node inside the tree the screen was decoded from, which it keeps alive: a
        // long list's items are not copied a second time for every decode.
        std::shared_ptr<const RenderNode> source;
        int index = 0;
        const RenderNode& node() const { return *source; }
        QString id() const { return QStringLiteral("item:") + QString::number(source->id); }
        friend bool operator==(const Item& a, const Item& b)
        {
            return a.index == b.index && (a.source == b.source || *a.source == *b.source);
        }
    };
    struct Header {
        QString title;
        std::optional<QString> subtitle;
        QString id;
        friend bool operator==(const Header&, const Header&) = default;
    };
    // An item row names its item in `items` by position (and its node by id) rather than holding
    // a second copy of the node: a long list's rows would otherwise double what a keystroke's
    // decode copies and later frees.
    struct ItemRow {
        int index = 0;
        std::int64_t nodeID = 0;
        friend bool operator==(const ItemRow&, const ItemRow&) = default;
    };
    struct Row {
        std::variant<Header, ItemRow> value;
        QString id() const;
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct SelectionChange {
        QString handler;
        std::optional<QString> itemID;
        friend bool operator==(const SelectionChange&, const SelectionChange&) = default;
    };

    Kind kind;
    // The root element with its props, without its children (they are the rows, items and fields).
    std::optional<RenderNode> root;
    std::vector<Row> rows;
    std::vector<Item> items;
    std::vector<RenderNode> fields;
    bool isLoading = false;
    std::optional<QString> navigationTitle;
    std::optional<QString> searchPlaceholder;
    bool filtersLocally = false;
    std::optional<QString> searchTextHandler;
    std::optional<QString> selectionHandler;
    std::optional<QString> selectedItemID;
    std::optional<RenderNode> searchBarAccessory;
    bool showsDetail = false;
    std::optional<RenderNode> screenActions;
    std::optional<RenderNode> emptyView;

    static ExtensionScreen decode(const RenderTree& tree, const QString& searchText);
    // The same, with items that point into `tree` rather than copies of its nodes.
    static ExtensionScreen decode(const std::shared_ptr<const RenderTree>& tree, const QString& searchText);
    static const ExtensionScreen& empty();
    // `query` is already normalised.
    static bool itemMatches(const RenderNode& item, const QString& query);

    std::optional<int> selectedItemIndex() const;
    std::optional<SelectionChange> selectionChange(int position) const;
    std::optional<Item> item(const RenderNode& node) const;
    int autoFocusIndex() const;
    std::vector<int> sectionItemCounts() const;
    // The action panel that applies at `position` of items (Part of the actions model).
    const RenderNode* actionsNode(int position) const;

    friend bool operator==(const ExtensionScreen&, const ExtensionScreen&) = default;
};

// One choice of a dropdown, tag picker, date suggestion list or search-bar dropdown.
struct ExtensionPickerItem {
    QString value;
    QString title;
    std::optional<QString> detail;
    // The raw icon prop, resolved only when drawn.
    std::optional<RenderValue> iconValue;
    std::optional<QString> section;
    friend bool operator==(const ExtensionPickerItem&, const ExtensionPickerItem&) = default;

    // Appends the choices under `node` (children ending in ".Item", and those of children ending
    // in ".Section", whose title replaces `section`); anything else is skipped with its subtree.
    static void collect(const RenderNode& node, const std::optional<QString>& section, std::vector<ExtensionPickerItem>& items);
};

// The search-bar dropdown of a list or grid: the least the screen model needs of it.
struct ExtensionSearchAccessory {
    std::int64_t nodeID = 0;
    std::vector<ExtensionPickerItem> items;
    std::optional<QString> onChange;
    // The "value" prop: while present, the script controls the value.
    std::optional<QString> controlledValue;
    std::optional<QString> defaultValue;
    std::optional<QString> storageKey;
    std::optional<QString> placeholder;
    std::optional<QString> tooltip;

    static std::optional<ExtensionSearchAccessory> fromNode(const RenderNode& node);
    std::optional<QString> initialValue(const std::optional<QString>& remembered) const;
    std::optional<QString> title(const std::optional<QString>& value) const;
    std::optional<ExtensionPickerItem> item(const std::optional<QString>& value) const;
    int index(const std::optional<QString>& value) const;
};

// Normalises text for matching the way the palette does.
QString normalizedForMatching(const QString& text);

} // namespace kv::extensions
