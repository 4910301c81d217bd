#pragma once
// A list of models as check boxes, one per row, reporting each click. A locked row (the
// default model) is ticked, cannot be cleared and carries a "Default" tag. The owner keeps the
// ticks: a click only reports, and the owner passes new items back. Items whose identifiers and
// order did not change update the rows in place, so focus and scroll stay put. Main thread.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QFrame;
class QVBoxLayout;

namespace kv {

class AIModelChecklist : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString id;
        QString title;
        bool isOn = false;
        bool isLocked = false;
        bool operator==(const Item&) const = default;
    };
    using Toggle = std::function<void(const QString& id, bool on)>;

    static constexpr int rowHeight = 36;

    explicit AIModelChecklist(QWidget* parent = nullptr);

    void update(std::vector<Item> items, Toggle onToggle);
    const std::vector<Item>& items() const { return m_items; }
    // The check box of a row; none past the end.
    QCheckBox* checkBox(int row) const;
    QLabel* defaultTag(int row) const;
    // The model whose check box has the keyboard, and giving it the keyboard: an owner that
    // makes its list again keeps the keyboard on the same model.
    std::optional<QString> focusedID() const;
    void focusRow(const QString& id);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QWidget* widget;
        QCheckBox* box;
        QLabel* tag;
        QFrame* divider;
        QString id;
    };
    void rebuild();
    void configure(Row& row, const Item& item, bool divider);

    QVBoxLayout* m_layout;
    std::vector<Item> m_items;
    Toggle m_onToggle;
    std::vector<Row> m_rows;
};

} // namespace kv
