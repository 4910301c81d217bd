#pragma once
// The searchable popover menu's entries and the geometry that decides what is drawn: row
// positions, header height, and the visible height that cuts the list in the middle of a row
// to hint that it scrolls. Computed from the items alone, never by measuring rows.

#include "palette/kit/interface_metrics.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace kv::kit {

struct PopoverMenuIcon {
    struct Symbol { QString name; bool operator==(const Symbol&) const = default; };
    struct Asset { QString name; bool operator==(const Asset&) const = default; };
    struct File { QString path; bool operator==(const File&) const = default; };
    struct Thumbnail { QUuid id; QByteArray data; bool operator==(const Thumbnail&) const = default; };
    struct Blank { bool operator==(const Blank&) const = default; };
    std::variant<Symbol, Asset, File, Thumbnail, Blank> value = Blank{};

    static PopoverMenuIcon symbol(QString name) { return {Symbol{std::move(name)}}; }
    static PopoverMenuIcon asset(QString name) { return {Asset{std::move(name)}}; }
    static PopoverMenuIcon file(QString path) { return {File{std::move(path)}}; }
    static PopoverMenuIcon thumbnail(QUuid id, QByteArray data) { return {Thumbnail{id, std::move(data)}}; }
    static PopoverMenuIcon blank() { return {Blank{}}; }
    bool isBlank() const { return std::holds_alternative<Blank>(value); }
    bool operator==(const PopoverMenuIcon&) const = default;
};

struct PopoverMenuItem {
    QString title;
    PopoverMenuIcon icon;
    bool isLoading = false;
    bool isEnabled = true;
    std::optional<QString> sectionTitle;
    bool startsSection = false;
    std::optional<QString> shortcut;
    std::optional<QString> detail;
    bool isDestructive = false;
    std::function<void()> action;

    // Only an enabled, settled row can be selected or clicked.
    bool isSelectable() const { return isEnabled && !isLoading; }
};

struct PopoverMenuContent {
    std::optional<QString> header;
    std::vector<PopoverMenuItem> items;
};

enum class PopoverMenuAttachment { none, bottomLeading, bottomTrailing };
enum class PopoverSearchPlacement { top, bottom };

struct PopoverMenuSearch {
    QString placeholder;
    PopoverSearchPlacement placement = PopoverSearchPlacement::top;
};

// Corner radii of the surface: (top-left, top-right, bottom-right, bottom-left).
struct SurfaceRadii { double topLeft, topRight, bottomRight, bottomLeft; };
SurfaceRadii popoverSurfaceRadii(PopoverMenuAttachment attachment, const InterfaceMetrics& m);

// Vertical layout of the list's content.
struct PopoverMenuLayout {
    struct Row {
        double separatorY = -1;    // y of a section separator line, or -1
        double sectionTitleY = -1; // top of the section title, or -1
        double rowY = 0;           // top of the row
        double blockTop = 0;       // top of the row with what is drawn above it (header, gap, title)
    };
    std::vector<Row> rows;
    double headerHeight = 0;
    double contentHeight = 0;
    double visibleHeight = 0;
    double rowHeight = 0;

    static PopoverMenuLayout compute(const std::vector<PopoverMenuItem>& items, bool hasHeader,
                                     std::optional<double> visibleRows, double extraRowsHeight,
                                     const InterfaceMetrics& m, double devicePixel);
    // Rows that intersect [top, bottom) in content coordinates (first, one past last).
    std::pair<int, int> rowsIn(double top, double bottom) const;
    // Index of the row under content y, or -1.
    int rowAt(double y) const;
    // The scroll offset that shows `row` whole with the least movement from `offset`.
    double scrollToShow(int row, double offset) const;
    // The scroll offset that centres `row`.
    double scrollToCentre(int row) const;
};

double popoverMenuHeaderHeight(bool hasHeader, const InterfaceMetrics& m);
double popoverMenuRowHeight(const InterfaceMetrics& m);
double popoverSearchFieldHeight(const InterfaceMetrics& m);
double popoverDefaultWidth(const InterfaceMetrics& m);

// The key caps of a menu item's shortcut text, one per key: "Ctrl+Shift+F" gives Ctrl, Shift
// and F; "Ctrl++" gives Ctrl and +; a text of glyphs without separators ("⇧⌘C", "↵") gives one
// cap per modifier glyph and one for the key after them.
QStringList shortcutKeyCaps(const QString& shortcut);

} // namespace kv::kit
