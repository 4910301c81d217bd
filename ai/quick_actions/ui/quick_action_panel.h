#pragma once
// The floating result panel of a quick action: a frameless tool window kept above others, 520
// wide, beside the pointer, showing one run (working, the result with its word changes marked,
// a failure, or the package to install for a translation) with Dismiss, Copy and Replace.
// Return replaces, Ctrl+C copies the whole result, Escape dismisses; it closes when it loses
// the keyboard. What it shows is decided by `QuickActionPanelContent`, plain code. Main thread.

#include "ai/quick_actions/quick_action_coordinator.h"
#include "palette/kit/ui/scroll_masks.h"

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>


class QLabel;
class QAbstractButton;
class QBoxLayout;
class QPushButton;
class QScrollArea;

namespace kv {

class ChatMarkdownText;
class ChatSpinner;
namespace kit {
class HeaderMenuButton;
class KitEnvironment;
class SymbolMark;
}

// What the result area shows for a state.
struct QuickActionPanelContent {
    enum class Kind { working, failed, download, diff, markdown, plain };
    Kind kind = Kind::working;
    QString text; // rich text for diff, Markdown for markdown, else plain
    QString detail; // download: the line that names the package
    static QuickActionPanelContent of(QuickActionPanelState& state, bool dark);
};

// Heights in the panel's logical pixels: the result area is kept between 44 and 320.
int quickActionPanelHeight(int header, int footer, int content, double scale);

// While a result is taller than its area, the area fades out over a band at both ends (the
// result then has as much room again beyond each end, so it can scroll clear of the fades);
// a result that fits is not faded.
class QuickActionResultFade : public kit::ScrollEdgeMask {
    Q_OBJECT
public:
    QuickActionResultFade(QAbstractScrollArea* area, double band);
    void setOverflows(bool overflows);
    bool overflows() const { return m_overflows; }

protected:
    QGradientStops computeStops(double above, double below, bool canScroll, double height) const override;

private:
    double m_band;
    bool m_overflows = false;
};

class QuickActionPanel : public QWidget {
    Q_OBJECT
public:
    enum class Key { replace, copy, cancel };
    QuickActionPanel(std::shared_ptr<QuickActionPanelState> state, QStringList languages, double scale,
                     kit::KitEnvironment& kit);
    std::function<void(Key)> onKey;
    std::function<void(QString)> onRetranslate;
    void refresh();
    QuickActionPanelState& state() { return *m_state; }
    // The rendered Markdown of a summary or custom action's result (hidden for other results).
    ChatMarkdownText* markdownView() const { return m_markdown; }
    kit::SymbolMark* symbolMark() const { return m_symbol; }
    QuickActionResultFade* resultFade() const { return m_fade; }
    // Translation only, when languages are offered: the target language, opening their menu.
    kit::HeaderMenuButton* languageButton() const { return m_languageButton; }
    QMenu* languageMenu() const { return m_languageMenu; }
    // The panel's top-left corner for a pointer and the screen's usable area.
    static QPoint placement(QPoint pointer, QSize size, QRect visible);

Q_SIGNALS:
    void lostFocus();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool takeKey(const QKeyEvent& event);
    std::shared_ptr<QuickActionPanelState> m_state;
    double m_scale;
    kit::SymbolMark* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QStringList m_languages;
    kit::HeaderMenuButton* m_languageButton = nullptr;
    QPointer<QMenu> m_languageMenu;
    void openLanguageMenu();
    QScrollArea* m_scroll = nullptr;
    QBoxLayout* m_bodyColumn = nullptr;
    QuickActionResultFade* m_fade = nullptr;
    void fitHeight();

    QLabel* m_body = nullptr;
    ChatMarkdownText* m_markdown = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_status = nullptr;
    ChatSpinner* m_spinner = nullptr;
    QWidget* m_statusSymbol = nullptr;
    QLabel* m_statusText = nullptr;
    QAbstractButton* m_copy = nullptr;
    QAbstractButton* m_replace = nullptr;
    kit::KitEnvironment& m_kit;
    bool m_wasActive = false;
};

class QuickActionPanelController {
public:
    // `copyText`: true once the clipboard holds the text.
    QuickActionPanelController(std::function<bool(const QString&)> copyText, kit::KitEnvironment& kit);
    ~QuickActionPanelController();
    void show(std::shared_ptr<QuickActionPanelState> state, QStringList languages, std::function<void(QString)> onReplace,
              std::function<void(QString)> onRetranslate, double scale);
    void close();
    QuickActionPanel* panel() const { return m_panel; }

private:
    void handle(QuickActionPanel::Key key);

    std::function<bool(const QString&)> m_copyText;
    kit::KitEnvironment& m_kit;
    QPointer<QuickActionPanel> m_panel;
    std::shared_ptr<QuickActionPanelState> m_state;
    std::function<void(QString)> m_onReplace;
    std::function<void(QString)> m_onRetranslate;
};

} // namespace kv
