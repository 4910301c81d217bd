#pragma once
// The replies an answer proposes, as a wrapping group of capsule chips: clicking one hands its
// whole text to the embedder. `ChatFlowLayout` fills rows from the left and wraps; a chip wider
// than the room it gets stands in a row of its own with its text cut at the end. Main thread.

#include <QAbstractButton>
#include <QLayout>
#include <QMargins>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

namespace kit {
class KitEnvironment;
struct InterfaceMetrics;
}

// The capsule chips stand on: glass without blur (a translucent capsule that brightens under the
// pointer and when pressed) around the chip's content.
namespace ChatChipSurface {
// Leading 6 before a round badge, else 12; trailing 12; 6 above and below; scaled.
QMargins padding(const kit::InterfaceMetrics& metrics, bool leadsWithBadge);
void paint(QPainter& painter, const QRectF& bounds, bool dark, bool hovered, bool pressed);
// The keyboard's place: a 2-pixel ring in `accent` along the capsule's inside.
void paintFocusRing(QPainter& painter, const QRectF& bounds, const QColor& accent);
// Whether a point of a chip of that size lies on its capsule: only there does it take clicks and
// hover, padding included, the corners outside the rounding excluded.
bool contains(const QSizeF& size, const QPointF& point);
} // namespace ChatChipSurface

class ChatFlowLayout : public QLayout {
    Q_OBJECT
public:
    struct Row {
        std::vector<int> indices;
        int width = 0;
        int height = 0;
        bool operator==(const Row&) const = default;
    };
    // `measure(index, width)`: the item's size without a proposal (none), or at that width.
    using Measure = std::function<QSize(int index, std::optional<int> width)>;
    // The rows for a maximum width (none: unbounded, so one row).
    static std::vector<Row> rows(int count, std::optional<int> maxWidth, int spacing, const Measure& measure);
    static QSize size(const std::vector<Row>& rows, std::optional<int> maxWidth, int spacing);

    explicit ChatFlowLayout(int spacing, QWidget* parent = nullptr);
    ~ChatFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;

private:
    QSize measureItem(int index, std::optional<int> width) const;
    std::vector<QLayoutItem*> m_items;
    int m_spacing;
};

// One proposed reply: "↳" and the text on one line, in a capsule; the tool tip carries the text.
class ChatSuggestionChip : public QAbstractButton {
    Q_OBJECT
public:
    ChatSuggestionChip(const QString& choice, kit::KitEnvironment& kit, QWidget* parent = nullptr);
    const QString& choice() const { return m_choice; }
    // The text as drawn in the chip's current width.
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QMargins padding() const;
    int symbolSide() const;
    int gap() const;

    QString m_choice;
    kit::KitEnvironment* m_kit;
    bool m_hovered = false;
};

class ChatSuggestionChips : public QWidget {
    Q_OBJECT
public:
    ChatSuggestionChips(kit::KitEnvironment& kit, QWidget* parent = nullptr);
    // Same texts: the chips stay.
    void setChoices(const QStringList& choices);
    const QStringList& choices() const { return m_choices; }
    ChatSuggestionChip* chip(int index) const;

Q_SIGNALS:
    void chosen(const QString& choice);

private:
    kit::KitEnvironment* m_kit;
    ChatFlowLayout* m_layout;
    QStringList m_choices;
};

} // namespace kv
