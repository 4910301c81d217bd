#pragma once
// The palette screen of the snippet editor (mode `snippetEditor`): the form of the coordinator's
// current session in place of the search field and the rows. Ctrl+Return saves, Escape leaves
// without asking, Tab and Shift+Tab go round the five fields. The form keeps nothing of its own:
// it is rebuilt from the session whenever the palette renders.

#include "palette/core/palette_screen.h"

#include "snippets/snippet_editor_session.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kv {
class SnippetCoordinator;
namespace kit {
class KitEnvironment;
}

// Opens the palette's input menu below `control` (palette window coordinates), the item at
// `index` highlighted.
// `isOpen` tells whether a palette menu holds the keyboard, which the form then leaves alone.
// `openBelow` gives the control an open palette menu hangs below (leading-aligned), if one does.
struct SnippetInputMenu {
    std::function<void(PopoverMenuContent content, QRectF control, int index)> open;
    std::function<bool()> isOpen;
    std::function<std::optional<QRectF>()> openBelow;
};

class SnippetEditorScreen final : public PaletteScreen {
public:
    SnippetEditorScreen(SnippetCoordinator& coordinator, kit::KitEnvironment& environment, SnippetInputMenu inputMenu = {});

    std::int64_t rowCount() const override { return 0; }
    QString primaryActionTitle() const override;
    bool hidesSearchField() const override { return true; }
    bool actsWithoutRows() const override { return true; }
    bool hasActions(std::int64_t) const override { return false; }
    // Up and Down belong to the form: the palette has no rows to move between here.
    bool capturesArrowKeys(std::int64_t) const override { return true; }
    bool canActivate(std::int64_t) const override;
    bool isPrimaryActionEnabled(std::int64_t) const override;
    bool handlesTab(std::int64_t, bool backwards) override;
    void activate(std::int64_t) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

    // The placeholder tokens of the form's menu: (section title, tokens).
    static const std::vector<std::pair<QString, std::vector<QString>>>& placeholderSections();
    // The placeholder menu: one item per token, each section starting at its first token.
    // Choosing one puts the caret back where it was when the menu opened (`caret`) and inserts
    // the token there.
    static PopoverMenuContent placeholderMenu(const std::shared_ptr<SnippetEditorSession>& session,
                                              std::optional<SnippetEditorSession::Selection> caret);
    // The template's minimum height at a scale, less the callout line's height.
    static int templateMinimumHeight(double scale, int calloutHeight);

private:
    SnippetCoordinator& m_coordinator;
    kit::KitEnvironment& m_environment;
    SnippetInputMenu m_inputMenu;
};

// The editor's form, which saves and leaves through `save` and `leave`; exposed for tests,
// screenshots and the benchmark.
QWidget* makeSnippetEditorForm(std::function<void()> save, std::function<void()> leave, std::shared_ptr<SnippetEditorSession> session,
                               kit::KitEnvironment& environment, QWidget* parent, SnippetInputMenu inputMenu = {});

} // namespace kv
