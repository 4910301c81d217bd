/*
 * Presents rows that a widget merely paints as children of an accessible list, and posts events
 * when rows or the selection change. The factory gives such a list its interface, which makes a
 * row interface when one is first asked for and keeps its id by index. A row interface stores the
 * list and an index, no content, and reads the row afresh for each answer. A caller takes a
 * snapshot before giving the list new input and hands it back afterwards; comparing it with the
 * present rows decides between a reset and events on single rows.
 */
#include "palette/kit/ui/painted_list_accessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <unordered_map>

namespace kv::kit {

namespace {

// A cast across to an unrelated base, which yields null for a widget that does not implement the
// rows. It also yields null while only the widget's base classes are constructed, since the object
// does not yet have its final type.
const PaintedListRows* rowsOf(const QWidget* list) { return dynamic_cast<const PaintedListRows*>(list); }

// Where the rows are painted: a scroll area's viewport, else the widget itself.
const QWidget* surfaceOf(const QWidget* list)
{
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(list))
        return area->viewport();
    return list;
}

// Qt's cache owns a row once it is registered, so it can outlive the widget. The guarded pointer
// then turns null and isValid() makes the answers empty.
class PaintedListRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedListRowAccessible(QWidget* list, int index) : m_list(list), m_index(index) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The action interface is the second base and lies at another address than the first, so
        // the pointer has to be converted before it is returned as void.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        return isValid() ? rowsOf(m_list)->accessibleRowActions(m_index) : QStringList();
    }
    void doAction(const QString& name) override
    {
        // The offered names are read again at this moment, so a name kept from an earlier state of
        // the row never reaches the list.
        if (isValid() && actionNames().contains(name))
            dynamic_cast<PaintedListRows*>(m_list.data())->performAccessibleRowAction(m_index, name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // A row's own action names are already in the user's words (a note's name among them).
    QString localizedActionName(const QString& name) const override
    {
        return name == pressAction() ? QAccessibleActionInterface::localizedActionName(name) : name;
    }
    QString localizedActionDescription(const QString& name) const override
    {
        return name == pressAction() ? QAccessibleActionInterface::localizedActionDescription(name) : name;
    }

    bool isValid() const override
    {
        const PaintedListRows* rows = m_list ? rowsOf(m_list) : nullptr;
        // The index is held against the present count: a row made for index 4 becomes invalid when
        // the list shrinks to four rows. No lower bound is needed because child() refuses negative
        // indexes.
        return rows && m_index < rows->accessibleRowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_list ? QAccessible::queryAccessibleInterface(m_list) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        const PaintedListRow row = rowsOf(m_list)->accessibleRow(m_index);
        switch (kind) {
        case QAccessible::Name: return row.label;
        case QAccessible::Value:
        case QAccessible::Description: return row.value;
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = rowsOf(m_list)->accessibleRow(m_index).rect;
        // The row's rectangle is relative to the surface that paints it, so that surface does the
        // mapping. Mapping through a scroll area itself would miss the viewport's offset within
        // it.
        return QRect(surfaceOf(m_list)->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        return isValid() && rowsOf(m_list)->accessibleRow(m_index).heading ? QAccessible::Heading : QAccessible::ListItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const PaintedListRow row = rowsOf(m_list)->accessibleRow(m_index);
        state.invisible = !m_list->isVisible();
        // Invisible speaks of the whole widget, offscreen of this row alone: a row starting at y =
        // 240 in a surface 200 high is offscreen while the list is visible.
        state.offscreen = !surfaceOf(m_list)->rect().intersects(row.rect);
        // A heading leaves before the selection states are set, so it is never reported as
        // something to choose.
        if (row.heading)
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = row.selected;
        state.focused = row.selected && m_list->isActiveWindow();
        return state;
    }

private:
    QPointer<QWidget> m_list;
    int m_index;
};

class PaintedListAccessible final : public QAccessibleWidget {
public:
    explicit PaintedListAccessible(QWidget* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~PaintedListAccessible() override { dropRows(); }

    // The rows' interfaces are made on demand and live in Qt's cache until the rows change.
    void dropRows()
    {
        // Deleting by id removes the interface from Qt's cache and frees it. The map has to be
        // emptied with it, or child() would look up ids that no longer exist.
        for (const auto& [index, id] : m_rows)
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

    int childCount() const override
    {
        const PaintedListRows* rows = rowsOf(list());
        return rows ? rows->accessibleRowCount() : 0;
    }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The same index has to give the same interface until the rows are dropped, because
        // indexOfChild() recognises a child by its pointer.
        if (const auto found = m_rows.find(index); found != m_rows.end())
            return QAccessible::accessibleInterface(found->second);
        auto* row = new PaintedListRowAccessible(list(), index);
        m_rows.emplace(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Only rows already made are in the map; an interface that is none of them gives -1.
        for (const auto& [index, id] : m_rows)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point is in screen coordinates, as rect() is. The search makes interfaces for the
        // rows it passes until one contains the point.
        for (int i = 0, count = childCount(); i < count; ++i) {
            QAccessibleInterface* row = child(i);
            if (row && row->rect().contains(x, y))
                return row;
        }
        return nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        const QString own = QAccessibleWidget::text(kind);
        // A description set on the widget wins; the text for an empty list is used only when there
        // is neither a description nor a row.
        if (kind == QAccessible::Description && own.isEmpty() && childCount() == 0)
            if (const PaintedListRows* rows = rowsOf(list()))
                return rows->accessibleEmptyText();
        return own;
    }

private:
    QWidget* list() const { return widget(); }

    mutable std::unordered_map<int, QAccessible::Id> m_rows;
};

// Null for other objects lets Qt go on to its other factories.
QAccessibleInterface* paintedListFactory(const QString&, QObject* object)
{
    auto* list = qobject_cast<QWidget*>(object);
    if (list && rowsOf(list))
        return new PaintedListAccessible(list);
    return nullptr;
}

void installFactoryOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(paintedListFactory);
        return true;
    }();
    (void)installed;
}

PaintedListAccessible* accessibleOf(QWidget* list)
{
    return dynamic_cast<PaintedListAccessible*>(QAccessible::queryAccessibleInterface(list));
}

// Value, selection and position are left out on purpose of the comparison's use: a difference in
// them must not cause a reset. A new value gets a description event and a moved selection its own
// events.
bool sameRow(const PaintedListRow& a, const PaintedListRow& b) { return a.label == b.label && a.heading == b.heading; }

} // namespace

void preparePaintedListAccessibility(QWidget* list)
{
    installFactoryOnce();
    if (!QAccessible::isActive())
        return;
    // An interface cached while the base class was being built is a plain scroll area's.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    // After the drop, the next query runs the factory again, and at the end of the list's
    // constructor the cast to its rows succeeds.
    if (iface && !dynamic_cast<PaintedListAccessible*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

PaintedListSnapshot paintedListSnapshot(const QWidget* list)
{
    PaintedListSnapshot snapshot;
    const PaintedListRows* rows = rowsOf(list);
    if (!QAccessible::isActive() || !rows)
        return snapshot;
    snapshot.taken = true;
    // Rows are copied, so the snapshot stays good after the list replaces its items. Should
    // several rows be selected, the last one counts.
    for (int i = 0, count = rows->accessibleRowCount(); i < count; ++i) {
        snapshot.rows.push_back(rows->accessibleRow(i));
        if (snapshot.rows.back().selected)
            snapshot.selected = i;
    }
    return snapshot;
}

void notifyPaintedListChanged(QWidget* list, const PaintedListSnapshot& before)
{
    // A snapshot that was not taken has no rows, and comparing it would make each present row look
    // new.
    if (!before.taken || !QAccessible::isActive())
        return;
    const PaintedListSnapshot after = paintedListSnapshot(list);
    PaintedListAccessible* iface = accessibleOf(list);
    if (!iface)
        return;
    // Rows that differ in number also count as changed, so the branch for unchanged rows can use
    // one index for both lists.
    const bool rowsChanged = !std::equal(before.rows.begin(), before.rows.end(), after.rows.begin(), after.rows.end(), sameRow);
    if (rowsChanged) {
        // The old interfaces go before the reset is posted, since a reader may ask for children as
        // soon as it hears of it.
        iface->dropRows();
        QAccessibleTableModelChangeEvent reset(list, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&reset);
    } else {
        // The same rows with a new value (a pick numbered): only those rows are told.
        for (std::size_t i = 0; i < after.rows.size(); ++i)
            if (after.rows[i].value != before.rows[i].value)
                if (QAccessibleInterface* row = iface->child(int(i))) {
                    QAccessibleEvent changed(row, QAccessible::DescriptionChanged);
                    QAccessible::updateAccessibility(&changed);
                }
    }
    if (!rowsChanged && before.selected == after.selected)
        return;
    // After a reset the old index may stand for another row, so no removal is posted for it.
    // Otherwise a move from row 2 to row 3 posts a removal on 2, then a selection on 3. After a
    // reset the selection is posted even if its index is unchanged, as the row's interface is new.
    if (!rowsChanged && before.selected >= 0)
        if (QAccessibleInterface* left = iface->child(before.selected)) {
            QAccessibleEvent removed(left, QAccessible::SelectionRemove);
            QAccessible::updateAccessibility(&removed);
        }
    if (after.selected < 0)
        return;
    QAccessibleInterface* chosen = iface->child(after.selected);
    if (!chosen)
        return;
    QAccessibleEvent selection(chosen, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
    if (list->isActiveWindow()) {
        QAccessibleEvent focus(chosen, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

} // namespace kv::kit
