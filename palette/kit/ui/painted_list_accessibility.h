#pragma once
// Painted lists draw their rows themselves, so assistive technology sees no rows unless the list
// describes them. A list that implements PaintedListRows gets an accessible list whose children
// are its rows: each one list item named by its label, with its value as the item's description
// (AT-SPI readers speak the description after the name; a value interface would be numeric),
// selectable, selected while selected, and focused while selected in the active window, since
// the palette's keys move the selection while the search field keeps the keyboard.

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QAbstractScrollArea;

namespace kv::kit {

struct PaintedListRow {
    QString label;
    QString value;
    bool heading = false; // a section header: read, never selected
    bool selected = false;
    QRect rect; // in the list's viewport coordinates (the widget's own when it is no scroll area)
};

class PaintedListRows {
public:
    virtual int accessibleRowCount() const = 0;
    virtual PaintedListRow accessibleRow(int index) const = 0;
    // What the list says while it has no rows ("No open windows"); none by default.
    virtual QString accessibleEmptyText() const { return {}; }
    // The actions a row offers assistive technology by name (QAccessibleActionInterface's
    // pressAction() for its default), for rows whose buttons are painted or shown only under the
    // pointer; none by default. Performing one the row no longer offers does nothing.
    virtual QStringList accessibleRowActions(int) const { return {}; }
    virtual void performAccessibleRowAction(int, const QString&) {}

protected:
    ~PaintedListRows() = default;
};

// At the end of a painted list's constructor: installs the interface factory once, and drops an
// interface Qt made for the widget while it was still being built (it would not know the rows).
// The list is a scroll area whose viewport holds the rows, or a widget that paints them itself.
void preparePaintedListAccessibility(QWidget* list);

// What the rows said before a list took new input; empty while no assistive technology listens.
struct PaintedListSnapshot {
    bool taken = false;
    std::vector<PaintedListRow> rows;
    int selected = -1;
};
PaintedListSnapshot paintedListSnapshot(const QWidget* list);

// After a list took new input: rows that changed post a model reset (row interfaces made before
// are dropped), and a selection that moved posts a selection event on the row left and on the
// row chosen, with focus on the chosen one while the list's window is active.
void notifyPaintedListChanged(QWidget* list, const PaintedListSnapshot& before);

// The painted list of type T the palette shows in `parent` now, to be given new input rather than
// replaced, so that assistive technology sees one list whose selection moves.
template <class T>
T* shownPaintedList(QWidget* parent)
{
    // Without the macro the search would take any child widget for a T.
    static_assert(QtPrivate::HasQ_OBJECT_Macro<T>::Value, "the list type needs Q_OBJECT");
    if (!parent)
        return nullptr;
    for (T* list : parent->template findChildren<T*>(Qt::FindDirectChildrenOnly))
        if (!list->isHidden())
            return list;
    return nullptr;
}

} // namespace kv::kit
