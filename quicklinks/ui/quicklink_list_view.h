#pragma once
// The painted views of the quicklinks screen: the list with its "Pinned" and "Quicklinks"
// sections (a fixed-width column), the preview of the selected quicklink with its information
// rows, and the empty state. They hold only hover and scroll state; the screen passes the rows,
// the selection and the actions in.

#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kv {
struct ScrollIntent;
namespace kit {
class KitEnvironment;
}

// One quicklink as the views show it.
struct QuicklinkListItem {
    QUuid id;
    QString name;
    QString link;
    QString symbol;
    bool pinned = false;
    bool showsInRootSearch = true;
    QStringList keyCaps;              // of its global shortcut, empty without one
    std::optional<QString> openWith;  // the chosen application's name
    QDateTime createdAt;
};

class QuicklinkListView final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    struct Row {
        enum class Kind { header, item };
        Kind kind = Kind::header;
        QString title;  // headers
        int item = -1;  // items: index into the quicklinks
        bool isFirst = false;
        // "header-<title>", or the quicklink's id as upper-case UUID text.
        QString identity;
    };
    struct Callbacks {
        std::function<void(int item)> select;
        std::function<void()> activate;
        std::function<void(int item)> actions;
        // Rows light under the pointer only while the palette has armed hovering.
        std::function<bool()> hoverArmed;
    };

    explicit QuicklinkListView(kit::KitEnvironment& environment, QWidget* parent = nullptr);

    void show(std::vector<QuicklinkListItem> items, std::optional<QUuid> selectedID, const ScrollIntent& scroll,
              Callbacks callbacks);
    const std::vector<Row>& rows() const { return m_rows; }
    int hoveredRow() const { return m_hover.row(); }
    // The row's rectangle in the viewport, for tests and pointer trials.
    QRectF rowRect(int row) const;

    // A header whenever the section ("Pinned" or "Quicklinks") changes.
    static std::vector<Row> rowsFor(const std::vector<QuicklinkListItem>& items);
    // True exactly when the selection is the first quicklink: the list then rests at its top.
    static bool selectionAtOrigin(const std::vector<QuicklinkListItem>& items, const std::optional<QUuid>& selectedID);
    // 290, 319 and 348 points at the three interface sizes.
    static int columnWidth(double scale);

    // The rows as assistive technology reads them: each section title as a heading, each
    // quicklink by its name with its link (and its shortcut) after it.
    int accessibleRowCount() const override { return int(m_rows.size()); }
    kit::PaintedListRow accessibleRow(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double rowHeight(const Row& row) const;
    int rowAt(double y) const;
    void relayout();
    void followSelection();
    void paintItem(QPainter& painter, const QuicklinkListItem& item, const QRectF& rect, bool selected, bool hovered);

    kit::KitEnvironment& m_environment;
    std::vector<QuicklinkListItem> m_items;
    std::optional<QUuid> m_selectedID;
    Callbacks m_callbacks;
    std::vector<Row> m_rows;
    kit::StackedRows m_layout;
    bool m_atOrigin = true;
    // The scroll request last acted on: the same one again (a render for another reason, say the
    // pointer arming hover) leaves the list where the user scrolled it.
    std::optional<QUuid> m_requestNonce;
    bool m_centres = false;
    kit::ArmedHover m_hover;
};

// The selected quicklink: its symbol centred above the information rows, which assistive
// technology reads as the heading "Information" and each label with its value.
class QuicklinkPreviewView final : public QWidget, public kit::PaintedListRows {
    Q_OBJECT
public:
    struct InfoRow {
        QString label;
        QString value;
        friend bool operator==(const InfoRow&, const InfoRow&) = default;
    };
    QuicklinkPreviewView(kit::KitEnvironment& environment, std::optional<QuicklinkListItem> item, QWidget* parent = nullptr);
    static std::vector<InfoRow> infoRows(const QuicklinkListItem& item, const QDateTime& now);
    // Today, yesterday and tomorrow by name, other days as a medium date; then the short time.
    static QString createdText(const QDateTime& created, const QDateTime& now);
    // Another selection shown in the same pane.
    void setItem(std::optional<QuicklinkListItem> item);

    int accessibleRowCount() const override;
    kit::PaintedListRow accessibleRow(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout {
        std::vector<InfoRow> rows;
        double rowHeight = 0;
        double infoTop = 0;
        double headingHeight = 0;
    };
    Layout layoutNow() const;

    kit::KitEnvironment& m_environment;
    std::optional<QuicklinkListItem> m_item;
};

// The 1-point line between the list and the preview, in the overlay colour of the appearance
// shown now.
class QuicklinkSeparator final : public QWidget {
public:
    QuicklinkSeparator(kit::KitEnvironment& environment, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::KitEnvironment& m_environment;
};

// The empty state: a magnifying glass over one sentence.
class QuicklinkEmptyView final : public QWidget {
public:
    QuicklinkEmptyView(kit::KitEnvironment& environment, QString text, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::KitEnvironment& m_environment;
    QString m_text;
};

} // namespace kv
