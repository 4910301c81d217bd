#pragma once
// The look the extension panels share: the rounded surface they sit on, their two-line header,
// capsule buttons in three roles, the small symbol icon of the pane's rows, and the green tile
// a chosen symbol is shown on. Views only; main thread.

#include <functional>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

class QKeyEvent;

namespace kv::extensions {

// The pane's and the panels' texts, translated in one context.
QString extensionSettingsText(const char* text);
// Out of the tree at once (so lookups no longer find it), deleted once the event that may be
// running inside it has returned.
void dropExtensionSettingsWidget(QWidget* widget);

// A panel's surface: a rounded rectangle (radius 26) behind its content.
class EditorPanelSurface : public QFrame {
    Q_OBJECT
public:
    explicit EditorPanelSurface(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // What a panel draws holds the inks of the appearance it was made in: after a switch between
    // light and dark `rebuild` runs once, when the change has spread through the panel.
    void rebuildAfterPaletteChange(QEvent* event, std::function<void()> rebuild);
    // Return or keypad Enter alone: a panel over the window is no dialog, so nothing else makes
    // it the panel's default action.
    static bool isDefaultActionKey(const QKeyEvent* event);

private:
    bool m_rebuildPending = false;
};

// Title, and under it a wrapping subtitle when one is given.
QWidget* makeEditorHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* parent = nullptr);

class EditorButton : public QPushButton {
    Q_OBJECT
public:
    enum class Role { standard, primary, cancel };
    EditorButton(const QString& text, Role role, bool fillsWidth, QWidget* parent = nullptr);
    Role role() const { return m_role; }
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;

protected:
    bool hitButton(const QPoint& position) const override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Role m_role;
    bool m_hovered = false;
};

// Runs `apply` now and again whenever light and dark switch around `widget` (its own palette or
// its parent's changes, or it moves to another parent): a colour worked out once when a row is
// built would keep the old appearance's while the window stays open. `apply` may set the widget's
// palette; it runs again then, so it should leave an unchanged colour alone.
void followAppearance(QWidget* widget, std::function<void()> apply);

// A symbol in the primary text colour, 16 points, centred in a square of `size`; it takes the new
// text colour when the appearance switches.
QLabel* makeExtensionSettingsIcon(const QString& symbol, int size = 24, QWidget* parent = nullptr);

// A white symbol on a green rounded tile; looks the same in light and dark.
class SymbolTile : public QWidget {
    Q_OBJECT
public:
    SymbolTile(QString symbol, int side, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_side;
};

// An extension's own icon file at `side`, or a rounded placeholder without one.
QLabel* makeExtensionIcon(const std::optional<QString>& iconPath, int side, QWidget* parent = nullptr);

// The orange error line with its warning symbol; hidden while empty.
class WarningLine : public QWidget {
    Q_OBJECT
public:
    explicit WarningLine(QWidget* parent = nullptr);
    void setText(const std::optional<QString>& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text;
};

} // namespace kv::extensions
