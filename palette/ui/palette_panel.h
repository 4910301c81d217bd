#pragma once
// The palette's window: a frameless panel that floats above other windows and hosts the root
// view (search header, the current screen's content, the footer) with its menus drawn as an
// overlay inside the panel, so that a menu never takes the keyboard from the palette window.
// Keys are translated once and handed to the root view's logic; what it does not take reaches
// the focused field.

#include "palette/core/palette_key.h"
#include "palette/core/palette_window_controller.h"

#include "palette/core/palette_menu.h"
#include "palette/core/palette_mode.h"
#include "launcher/ui/panel_animation.h"
#include "platform/subscription.h"

#include <QPointer>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QAbstractButton;
class QLineEdit;
class QKeyEvent;

class QVariantAnimation;

namespace kv {

class AppSettings;
class FloatingWindowState;
class PaletteScreen;
class PaletteState;
class RootPaletteController;

namespace kit {
class KitEnvironment;
class PopoverMenuView;
} // namespace kit

// The compact bar belongs to the launcher: the panel knows it only as a widget that these make
// and drive. Each may be left empty; without `make` the compact form shows no bar.
struct PaletteCompactBarViews {
    // A bar for the visible commands (identifier texts, in order), a child of `parent`.
    std::function<QWidget*(QWidget* parent, const std::vector<QString>& commands)> make;
    std::function<void(QWidget* bar, const std::optional<QString>& selection)> select;
    std::function<void(QWidget* bar, bool paletteVisible)> paletteVisibilityChanged;
};

// The stored key code, text and modifiers of a Qt key event (Ctrl is Command, Super is
// Control, Alt is Option).
PaletteKeyPress paletteKeyPress(const QKeyEvent& event);

class PalettePanel final : public QWidget, public PalettePanelHost, public AnimatedPanel {
    Q_OBJECT
public:
    PalettePanel(PaletteState& state, RootPaletteController& root, AppSettings& settings, PaletteWindowController& window,
                 kit::KitEnvironment& environment, Scheduler& scheduler, Clock& clock, FloatingWindowState* floating = nullptr);
    ~PalettePanel() override;

    // PalettePanelHost
    bool isVisible() const override { return QWidget::isVisible(); }
    bool isKeyWindow() const override { return isActiveWindow(); }
    bool lostKeyboard() const override;
    // The palette's drawn card within the window: all of it but for an empty outset kept round the
    // grown palette where the desktop places it.
    QRect drawnRect() const;
    quintptr windowId() const override { return quintptr(const_cast<PalettePanel*>(this)->winId()); }
    bool isDesktopWindow(const DesktopWindow& window) const override;
    QRect frame() const override { return geometry(); }
    void setFrame(const QRect& frame) override;
    std::optional<double> desktopCentring() const override;
    void orderFront() override;
    void orderOut() override;
    void setLevel(int level) override;
    void selectAllSearchText() override;

    // AnimatedPanel: as a document window the panel's content grows into place when it is
    // ordered in; with none it appears at once.
    void setAnimationBehavior(PanelAnimationBehavior behavior) override { m_animationBehavior = behavior; }
    PanelAnimationBehavior animationBehavior() const { return m_animationBehavior; }

    void setCompactBarViews(PaletteCompactBarViews views) { m_compactViews = std::move(views); }
    // The compact bar while the compact form shows it, else none.
    QWidget* compactBar() const { return m_compactBar; }
    QWidget* footer() const { return m_footer; }
    QWidget* menuButton() const { return m_menuButton; }
    // Places `widget` in the footer right after the menu button.
    void addFooterAccessory(QWidget* widget);
    // While `cover` is not hidden it stands over the footer's leading group (the menu button and
    // its accessories), which keeps its room but is neither seen nor clickable. None removes it.
    void setFooterLeadingCover(QWidget* cover);
    QWidget* footerLeading() const { return m_footerLeading; }

    QLineEdit* searchField() const { return m_search; }
    QWidget* leadingButton() const { return m_symbol; }
    QWidget* quickAIHint() const;
    QWidget* menuOverlay() const;
    QWidget* rootView() const { return m_root; }
    // The selected row's argument fields in the header, if it has any.
    QWidget* headerAccessory() const { return m_accessory; }
    // A dialog of the program is up (or gone): the expanded palette under it dims.
    void setDialogShowing(bool showing);
    // How far the dim is drawn now, 0 to 1.
    double dialogDim() const { return m_dimOpacity; }
    // Brings the views in step with the state and the root view's logic.
    void refresh();
    // The same on the next turn of the loop; several requests make one refresh.
    void requestRefresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;
    static int refreshEventType();
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class PaletteKeyHoldFilter;
    // A key press (or the text an input method commits) for the palette's window while the root
    // view's logic holds the keys, or while kept ones still wait for their turn: kept in order;
    // true when it was kept.
    bool keepsHeldKey(QObject* watched, QEvent* event);
    // Hands the kept keys, in order, to the widget with the keyboard, until a key starts a new
    // hold.
    void giveHeldKeys();
    std::deque<std::unique_ptr<QEvent>> m_heldKeys;
    bool m_givingHeldKeys = false;
    bool m_heldKeysQueued = false;
    bool routeKey(QKeyEvent* event);
    bool forwardsTextToSearch(const QKeyEvent& key) const;
    // A view inside the body that shows text without taking typing (an AI reply).
    bool isReadOnlyBodyView(QWidget* widget) const;
    void syncMenu();
    void syncContent();
    void syncAccessory(const PaletteScreen& screen, std::int64_t index, const std::optional<PaletteHeaderAccessory>& accessory);
    void syncHeaderControl(const PaletteScreen& screen);
    void removeAccessory();
    // The compact form: the bar behind the header, no content and no footer.
    void syncCompactForm(bool compact);
    // Tells the bar that the palette was shown or hidden, once per change.
    void tellCompactBar(bool visible);
    void syncFooter(const PaletteScreen& screen, std::int64_t index, bool compact);
    void resyncFooter();
    // The focusable widget of an argument field, by its name.
    QWidget* accessoryField(const QString& name) const;
    bool isAccessoryField(QObject* object) const;
    // Keyboard focus where the root view's logic says: an argument field, else the search field.
    void applyFocus();

    PaletteState& m_state;
    bool m_forwardingKey = false;
    RootPaletteController& m_controller;
    AppSettings& m_settings;
    PaletteWindowController& m_window;
    kit::KitEnvironment& m_environment;
    Scheduler& m_scheduler;
    Clock& m_clock;
    FloatingWindowState* m_floating;
    PanelAnimationBehavior m_animationBehavior = panelAnimationBehavior();
    QWidget* m_root = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_menuButton = nullptr;
    QWidget* m_footerLeading = nullptr;
    QPointer<QWidget> m_footerCover;
    void syncFooterCover();
    PaletteCompactBarViews m_compactViews;
    QPointer<QWidget> m_compactBar;
    std::vector<QString> m_compactCommands;
    bool m_compactShown = false;
    bool m_compactBarToldVisible = false;
    // The dim over the palette while a dialog of the program is up.
    void updateDim();
    QWidget* m_dim = nullptr;
    QVariantAnimation* m_dimMotion = nullptr;
    bool m_dialogShowing = false;
    double m_dimOpacity = 0;
    QWidget* m_symbol = nullptr;
    QAbstractButton* m_quickAIHint = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_body = nullptr;
    QPointer<QWidget> m_content;
    QHBoxLayout* m_headerRow = nullptr;
    QPointer<QWidget> m_accessory;
    QPointer<QWidget> m_headerControl; // the screen's chooser button at the header's end
    // What the shown argument fields were made for; while it stays the same the widget is kept,
    // with its caret and its local state.
    struct AccessoryIdentity {
        PaletteMode mode = PaletteMode::launcher;
        std::int64_t index = 0;
        std::vector<QString> fieldNames;
        QString query;
        PaletteHeaderAccessory::Placement placement = PaletteHeaderAccessory::Placement::besideSearchField;
        double width = 0;
        QString owner;
        friend bool operator==(const AccessoryIdentity&, const AccessoryIdentity&) = default;
    };
    std::optional<AccessoryIdentity> m_accessoryIdentity;
    std::vector<QPointer<QWidget>> m_accessoryFields; // in the order of the field names
    std::vector<QString> m_accessoryFieldNames;
    std::map<QString, QString> m_accessoryValues;
    QWidget* m_primary = nullptr;
    QWidget* m_actions = nullptr;
    kit::PopoverMenuView* menuView();
    kit::PopoverMenuView* m_menu = nullptr; // built by menuView() at the first opening
    bool m_menuShown = false;
    // The open menu when its screen draws it (see PaletteMenuPanel); the popover stays hidden.
    PaletteMenuPanel* m_ownMenu = nullptr;
    QPointer<QWidget> m_ownMenuWidget;
    void closeOwnMenu();
    bool m_refreshing = false;
    bool m_refreshQueued = false;
    // The shown screen's own footer changes, between renders.
    Subscription m_footerSubscription;
    bool m_watchingExposure = false;
    bool m_focusOnExposure = false;
    // Runs from a show until the toolkit reports the panel active, which it can fail to do after
    // a late report of an earlier deactivation (see changeEvent): meanwhile a loss of the
    // keyboard is noticed here.
    QTimer* m_keyboardWatch = nullptr;
    bool m_hadKeyboard = false;
    // The keyboard the panel had went to no program's window (the window manager's own) soon
    // after the panel took it: the panel takes it back, a few times at most per showing, and true.
    bool takeKeyboardBackFromWindowManager();
    QElapsedTimer m_sinceKeyboardTaken;
    int m_keyboardTakenBack = 0;
    // The compositor's own news of the keyboard, where it tells more than the toolkit.
    Subscription m_desktopKeyboard;
    // Counts the times the panel came on screen: a loss of activation answered once the event
    // loop comes round closes the palette only while the showing it was heard in lasts.
    std::uint64_t m_showing = 0;
    // The unmanaged window was made by the show under way and has not been painted yet: it is
    // on top of the screen's windows without a raise.
    bool m_newWindowUnpainted = false;
};

} // namespace kv
