#pragma once
// Flat header and bar buttons, the header's menu button with its turning chevron, the fixed-size
// header symbol, and the "Insert Placeholder" menu button of the template editors.

#include "palette/kit/kit_environment.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/popover_menu.h"

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>
#include <optional>

namespace kv::kit {

enum class BarButtonChrome { capsule, rounded };

struct BarButtonGeometry {
    double sidePadding, height, radius;
    static BarButtonGeometry at(bool compact, double scale);
};
// Fill precedence: selected over hovered over clear.
std::optional<DynamicColor> barButtonFill(bool selected, bool hovered);

// The chevron's turn, animated with the chevron curve unless motion is reduced.
class ChevronTurn : public QObject {
    Q_OBJECT
public:
    explicit ChevronTurn(QObject* parent = nullptr);
    void setOpen(bool open, bool reduceMotion);
    double angle() const { return m_angle; } // radians, π while open
Q_SIGNALS:
    void changed();

private:
    QVariantAnimation m_animation;
    double m_angle = 0;
};

class BarButton : public QAbstractButton {
    Q_OBJECT
public:
    BarButton(KitEnvironment& environment, QWidget* parent = nullptr);
    void setChrome(BarButtonChrome chrome);
    void setSelected(bool selected);
    void setCompact(bool compact);
    void setSymbol(const QString& name); // leading symbol of a text label, or the whole label
    // The label's colour in place of the secondary foreground; none restores it.
    void setTint(std::optional<DynamicColor> tint);
    const QString& symbol() const { return m_symbol; }
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    // The label inside the padding; subclasses draw their own.
    virtual void paintLabel(QPainter& painter, const QRectF& rect);
    virtual double labelWidth() const;
    KitEnvironment& m_environment;

private:
    BarButtonChrome m_chrome = BarButtonChrome::capsule;
    bool m_selected = false;
    bool m_compact = false;
    bool m_hovered = false;
    QString m_symbol;
    std::optional<DynamicColor> m_tint;
};

class HeaderMenuButton : public BarButton {
    Q_OBJECT
public:
    HeaderMenuButton(KitEnvironment& environment, QWidget* parent = nullptr);
    // A screen's menu button, kept across the header's rebuilds: `kept` when it is the button
    // named `name`, else a new one with its help text that calls `clicked`.
    static HeaderMenuButton* reuse(KitEnvironment& environment, QWidget* parent, QWidget* kept, const QString& name,
                                   const QString& help, std::function<void()> clicked);
    // The current choice's title and symbol, the chevron turned while its menu is open; the
    // button fits itself to them.
    void showChoice(const QString& title, const QString& symbol, bool open);
    void setTitle(const QString& title);
    void setIcon(const PopoverMenuIcon& icon, double symbolSize = 14);
    void setOpen(bool open, bool reduceMotion = false);
    void setHelp(const QString& help) { setToolTip(help); }
    // Where file icons come from (the launcher's icon cache); without one they stay clear.
    void setIconSource(MenuIconSource* icons) { m_icons = icons; }
    double chevronAngle() const { return m_turn.angle(); }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    double labelWidth() const override;

private:
    double iconSide() const;
    void paintFileIcon(QPainter& painter, const QString& path, const QRectF& square);
    QString m_title;
    PopoverMenuIcon m_icon;
    double m_symbolSize = 14;
    ChevronTurn m_turn;
    MenuIconSource* m_icons = nullptr;
    std::optional<QImage> m_fileIcon;
    QString m_loadingPath;
    MenuThumbnailLoader* m_thumbnails;
};

// Draws a header symbol at a fixed, already scaled size; nothing when the name is unknown.
void paintHeaderMenuSymbol(QPainter& painter, const QString& name, const QRectF& square, const QColor& colour, bool dark);

class PlaceholderMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    PlaceholderMenuButton(KitEnvironment& environment, QWidget* parent = nullptr);
    void setOpen(bool open, bool reduceMotion = false);
    double chevronAngle() const { return m_turn.angle(); }
    QSize sizeHint() const override;

Q_SIGNALS:
    // The button's frame in its window, whenever it changes.
    void frameChanged(const QRect& frame);

protected:
    void paintEvent(QPaintEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    KitEnvironment& m_environment;
    ChevronTurn m_turn;
    QRect m_lastFrame;
};

} // namespace kv::kit
