#pragma once
// The palette screen of the quicklink editor (mode `quicklinkEditor`): the form of the
// coordinator's current session, in place of the search field and the rows. Ctrl+Return saves,
// Escape leaves without asking, Tab and Shift+Tab go round the fields. The form keeps nothing
// of its own: it is rebuilt from the session whenever the palette renders.

#include "palette/core/palette_screen.h"
#include "quicklinks/quicklink_editor_session.h"

#include <functional>
#include <memory>
#include <vector>

namespace kv {
class QuicklinkCoordinator;
namespace kit {
class AppCatalog;
class KitEnvironment;
}

class QuicklinkEditorScreen final : public PaletteScreen {
public:
    // `catalog` lists the applications a quicklink can open with; none offers only the default.
    QuicklinkEditorScreen(QuicklinkCoordinator& coordinator, kit::KitEnvironment& environment,
                          const kit::AppCatalog* catalog = nullptr);
    // The symbols the icon menu offers after "Automatic", in order.
    static const std::vector<QString>& iconChoices();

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
};

} // namespace kv
