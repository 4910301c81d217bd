#pragma once
// The uninstaller's painted list: the summary header, then one row per file with its check
// mark (a lock when it cannot be removed), name, place, why it was proposed, size and icon.
// Clicks select, double clicks select and toggle, a click on the check mark toggles, right
// clicks open the row's actions; the selected row is kept in view.

#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"
#include "uninstall/uninstall_model.h"

#include <QAbstractScrollArea>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kv {
class IconCache;
struct ScrollIntent;
}
namespace kv::kit {
class KitEnvironment;
}

namespace kv::uninstall {

class UninstallListView final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    struct Input {
        std::optional<QString> emptyText;
        QString summary;
        std::vector<UninstallCandidate> rows;
        std::set<QString> checked;
        std::optional<QString> selectedPath;
    };
    struct Callbacks {
        std::function<void(const QString& path)> select;
        std::function<void(const QString& path)> toggle;
        std::function<void(const QString& path)> actions;
        std::function<bool()> hoverArmed;
    };

    explicit UninstallListView(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    // Where the rows' file icons come from: the launcher's fitted file icons, loaded off the
    // main thread with a placeholder meanwhile and let go when the list goes. Without one
    // (tests), the icon theme's icon of each file's type.
    void setIcons(IconCache* icons) { m_icons = icons; }
    void show(Input input, const ScrollIntent& scroll, Callbacks callbacks);
    const Input& input() const { return m_input; }
    // The check mark's square of a row, in viewport coordinates.
    QRectF checkMarkRect(int row) const;
    // The summary as its header draws it: shortened with an ellipsis at its end where the
    // list is narrower than the whole line.
    QString summaryLine() const;

    // The rows as assistive technology reads them: the summary as a heading, then each file by
    // name, with its place, evidence, size and whether it is ticked or why it cannot go.
    // Only rows laid out are told: the list is read before its first layout too (the snapshot a
    // first show takes of what was there), when no row has a place yet.
    int accessibleRowCount() const override
    {
        return m_input.emptyText ? 0 : int(std::min(m_input.rows.size() + 1, m_layout.count()));
    }
    kit::PaintedListRow accessibleRow(int index) const override;
    QString accessibleEmptyText() const override { return m_input.emptyText.value_or(QString()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void relayout();
    void followSelection();
    // The candidate under a viewport point, or -1 (the header is row 0 of the layout).
    int candidateAt(QPointF point) const;
    void loadIcon(const QString& path);
    QRectF summaryRect() const;

    kit::KitEnvironment& m_environment;
    Input m_input;
    Callbacks m_callbacks;
    kit::StackedRows m_layout;
    kit::ArmedHover m_hover;
    bool m_toTop = false;
    bool m_shown = false;
    QUuid m_scrollRequest;
    IconCache* m_icons = nullptr;
    std::set<QString> m_loading;
    // Files whose fitted icon came back empty: they keep their type's icon.
    std::set<QString> m_withoutIcon;
};

} // namespace kv::uninstall
