#pragma once
// The palette screen of the quicklink editor (mode `quicklinkEditor`): the form of the
// coordinator's current session, in place of the search field and the rows. Ctrl+Return saves,
// Escape leaves without asking, Tab and Shift+Tab go round the fields. The form keeps nothing
// of its own: it is rebuilt from the session whenever the palette renders.

#include "palette/core/palette_menu.h"
#include "palette/core/palette_screen.h"
#include "quicklinks/quicklink_editor_session.h"

#include <QRectF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class Scheduler;
class QuicklinkCoordinator;
namespace kit {
class AppCatalog;
class ChevronTurn;
class KitEnvironment;
}

// Opens the palette's input menu below `control` (palette window coordinates), its trailing edge
// on the control's, with the item at `index` highlighted.
using QuicklinkInputMenu = std::function<void(PopoverMenuContent content, QRectF control, int index)>;

// The palette's input menu as the form's icon and application buttons show it: `openFrame` gives
// the frame (palette coordinates) of the control the open menu hangs below, none while no menu
// is open. The turns live here, not in a form, because the palette builds a new form on every
// refresh: a chevron half-way through its turn goes on turning in the next one.
struct QuicklinkMenuChevrons {
    QuicklinkMenuChevrons();
    ~QuicklinkMenuChevrons();
    std::function<std::optional<QRectF>()> openFrame;
    // The turn of the button named `name`, and whether it was last shown open.
    kit::ChevronTurn& turn(const QString& name);
    bool& shownOpen(const QString& name) { return m_shownOpen[name]; }
    // The button's frame when it last opened its menu.
    std::optional<QRectF>& menuFrame(const QString& name) { return m_menuFrames[name]; }

private:
    std::map<QString, std::optional<QRectF>> m_menuFrames;
    std::map<QString, std::unique_ptr<kit::ChevronTurn>> m_turns;
    std::map<QString, bool> m_shownOpen;
};

class QuicklinkEditorScreen final : public PaletteScreen {
public:
    // `catalog` lists the applications a quicklink can open with; none offers only the default.
    // Without `openInputMenu` (no palette around the form) the menus open as the toolkit's own.
    QuicklinkEditorScreen(QuicklinkCoordinator& coordinator, kit::KitEnvironment& environment,
                          const kit::AppCatalog* catalog = nullptr, QuicklinkInputMenu openInputMenu = {},
                          std::shared_ptr<QuicklinkMenuChevrons> chevrons = {}, Scheduler* scheduler = nullptr);
    // The symbols the icon menu offers after "Automatic", in order.
    static const std::vector<QString>& iconChoices();
    // The least height of the link's text area at interface `scale`, given the height of the
    // body font there: with the placeholder row under it the link's box is two rows and a gap.
    static int linkMinimumHeight(double scale, int bodyFontHeight);

    // The three menus of the form, each with the row to highlight. A placeholder goes in where
    // the caret was when the menu opened; `refocus` gives the link field the keyboard back.
    static PopoverMenuContent placeholderMenu(const std::shared_ptr<QuicklinkEditorSession>& session,
                                              std::function<void()> refocus);
    static std::pair<PopoverMenuContent, int> iconMenu(const std::shared_ptr<QuicklinkEditorSession>& session);
    static std::pair<PopoverMenuContent, int> applicationMenu(const std::shared_ptr<QuicklinkEditorSession>& session,
                                                              const kit::AppCatalog* catalog);

    std::int64_t rowCount() const override { return 0; }
    QString primaryActionTitle() const override;
    bool hidesSearchField() const override { return true; }
    bool actsWithoutRows() const override { return true; }
    bool hasActions(std::int64_t) const override { return false; }
    // Up and Down belong to the form: the palette has no rows to move between here.
    bool capturesArrowKeys(std::int64_t) const override { return true; }
    bool canActivate(std::int64_t) const override;
    bool isPrimaryActionEnabled(std::int64_t) const override;
    Subscription observeFooter(std::function<void()> callback) const override;
    bool handlesTab(std::int64_t, bool backwards) override;
    void activate(std::int64_t) override;
    bool commandActivate(std::int64_t) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    QuicklinkCoordinator& m_coordinator;
    kit::KitEnvironment& m_environment;
    const kit::AppCatalog* m_catalog;
    QuicklinkInputMenu m_openInputMenu;
    std::shared_ptr<QuicklinkMenuChevrons> m_chevrons;
    // Times the icon button's tooltip; without one it has the desktop's.
    Scheduler* m_scheduler;
};

} // namespace kv
