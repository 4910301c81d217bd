#include "ai/window/pickers/ai_model_checklist.h"

#include <QCheckBox>
#include <QStyle>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kv {

AIModelChecklist::AIModelChecklist(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("modelChecklist"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void AIModelChecklist::update(std::vector<Item> items, Toggle onToggle)
{
    const bool sameIDs = items.size() == m_rows.size() &&
                         std::equal(items.begin(), items.end(), m_rows.begin(),
                                    [](const Item& item, const Row& row) { return item.id == row.id; });
    m_items = std::move(items);
    m_onToggle = std::move(onToggle);
    if (!sameIDs) {
        rebuild();
        return;
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        configure(m_rows[i], m_items[i], i > 0);
}

void AIModelChecklist::rebuild()
{
    for (Row& row : m_rows)
        delete row.widget;
    m_rows.clear();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        auto* widget = new QWidget(this);
        widget->setObjectName(QStringLiteral("modelChecklistRow"));
        widget->setFixedHeight(rowHeight);
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        column->addWidget(divider);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* box = new QCheckBox;
        // Reached with Tab, so the models can be ticked from the keyboard; a click leaves the
        // keyboard where it was (the rows are never selected).
        box->setFocusPolicy(Qt::TabFocus);
        auto* tag = new QLabel(QCoreApplication::translate("AIModelChecklist", "Default"));
        // In the secondary shade through its foreground role: this Qt's style sheets do not know
        // the placeholder role and would leave it in the text colour.
        tag->setForegroundRole(QPalette::PlaceholderText);
        // A long name gives way; the tag stays whole.
        tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(box, 1);
        line->addWidget(tag);
        column->addLayout(line, 1);
        m_layout->addWidget(widget);
        m_rows.push_back({widget, box, tag, divider, m_items[i].id});
        Row& row = m_rows.back();
        // A click reaches the latest closure, whatever update configured the row.
        QObject::connect(box, &QCheckBox::clicked, this, [this, id = row.id](bool on) {
            if (m_onToggle)
                m_onToggle(id, on);
        });
        configure(row, m_items[i], i > 0);
    }
    updateGeometry();
}

void AIModelChecklist::configure(Row& row, const Item& item, bool divider)
{
    // Long names lose their middle, keeping 10 before the tag of a locked row; a name that fits
    // stays whole (Qt's eliding would shorten one given exactly its own width).
    const int indicator = row.box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, row.box)
        + row.box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, row.box) + 2;
    const int tag = item.isLocked ? row.tag->sizeHint().width() + 10 : 0;
    const int room = std::max(20, width() - indicator - tag);
    const QFontMetrics metrics = row.box->fontMetrics();
    row.box->setText(metrics.horizontalAdvance(item.title) <= room ? item.title
                                                                   : metrics.elidedText(item.title, Qt::ElideMiddle, room));
    row.box->setToolTip(item.title);
    row.box->setAccessibleName(item.title);
    row.box->setChecked(item.isOn || item.isLocked);
    row.box->setEnabled(!item.isLocked);
    row.tag->setVisible(item.isLocked);
    row.divider->setVisible(divider);
}

QCheckBox* AIModelChecklist::checkBox(int row) const
{
    return row >= 0 && std::size_t(row) < m_rows.size() ? m_rows[std::size_t(row)].box : nullptr;
}

QLabel* AIModelChecklist::defaultTag(int row) const
{
    return row >= 0 && std::size_t(row) < m_rows.size() ? m_rows[std::size_t(row)].tag : nullptr;
}

std::optional<QString> AIModelChecklist::focusedID() const
{
    for (const Row& row : m_rows)
        if (row.box->hasFocus())
            return row.id;
    return std::nullopt;
}

void AIModelChecklist::focusRow(const QString& id)
{
    for (const Row& row : m_rows)
        if (row.id == id) {
            row.box->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void AIModelChecklist::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        configure(m_rows[i], m_items[i], i > 0);
}

QSize AIModelChecklist::sizeHint() const
{
    return {QWidget::sizeHint().width(), int(m_rows.size()) * rowHeight};
}

} // namespace kv
