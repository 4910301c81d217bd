#pragma once
// The desktop preview of a room or of the picked windows: on each screen a panel over the whole
// screen, a darkened picture of the desktop as it was when the preview appeared, and one card per
// window at the rectangle the window will take (a title bar with three dots, the application and
// the window title, the application's icon). The panels take neither the mouse nor the keyboard
// and stay below the palette. Cards keep their identity across updates and glide to new places.
// Main thread.

#include "palette/kit/kit_environment.h"
#include "windows/rooms/room_coordinator.h"

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

// Where the icon's centre sits, measured from the top of the card's body (below its 40-point
// title bar), so that it keeps clear of `avoiding` (the palette, in the card's coordinates).
double roomPreviewIconCenterY(double width, double bodyHeight, double iconSize, const std::optional<QRectF>& avoiding);
// The pictured desktop as the preview shows it behind its veil: blurred.
QImage blurredDesktop(const QImage& desktop);
// The icon's side for a card: none below 160 points of height, 96 for cards over 320 both ways.
std::optional<double> roomPreviewIconSize(const QSizeF& card);

class RoomPreviewPanel;

class RoomPreviewController {
public:
    struct Environment {
        kit::KitEnvironment* kit = nullptr;
        // The icon name or file of an application, empty when unknown.
        std::function<QString(const QString& bundleID)> iconOf;
        // The screens to cover, in Qt's logical coordinates; none without a screen.
        std::function<std::vector<QRect>()> screens;
        // A picture of a screen's desktop as it is now; a null image leaves only the veil.
        std::function<QImage(const QRect& screen)> snapshot;
        // Whether a panel faded by its window opacity shows what lies under it (a compositor
        // runs); without one, a panel fades only its own drawing over the pictured desktop.
        std::function<bool()> seeThrough;
    };

    explicit RoomPreviewController(Environment environment);
    ~RoomPreviewController();

    // Shows the cards (back to front), or moves to them when already shown. `avoiding`: the
    // palette's frame in Qt's logical coordinates, which the cards' icons keep clear of.
    void show(std::vector<RoomPreviewCard> cards, std::optional<QUuid> roomID, std::optional<QRectF> avoiding);
    void hide(bool slow);
    // A preview of picks becomes the preview of the room they were saved as.
    void adopt(const QUuid& roomID);

    bool isShown() const { return !m_panels.empty(); }
    const std::optional<QUuid>& roomID() const { return m_roomID; }
    const std::vector<RoomPreviewCard>& cards() const { return m_cards; }
    std::vector<QWidget*> panels() const;
    double reveal() const { return m_reveal; }

    // Panels still fading out after a hide (no longer among `panels`).
    std::vector<QWidget*> fadingPanels() const;

    // Draws one screen's preview (`origin`: the screen's top-left corner) into `painter`;
    // `fading`: how much of the veil and the cards a panel fading out still shows.
    void paint(QPainter& painter, const QRect& screen, const QImage& desktop, double fading = 1) const;

private:
    QRectF frameOf(const RoomPreviewCard& card) const;

    Environment m_env;
    std::vector<std::unique_ptr<RoomPreviewPanel>> m_panels;
    std::vector<std::unique_ptr<RoomPreviewPanel>> m_fading;
    std::optional<QUuid> m_roomID;
    std::vector<RoomPreviewCard> m_cards;
    std::optional<QRectF> m_avoiding;
    // Where each card was when its current move began.
    std::map<QString, QRectF> m_from;
    QVariantAnimation m_move;
    double m_progress = 1;
    // How far the veil and the cards have faded in over the desktop (0 to 1).
    QVariantAnimation m_fadeIn;
    double m_reveal = 1;
    // Cards new to a shown preview fade in, and cards that left it fade out where they were,
    // over the time `m_cardFade` runs (its value: the elapsed part, 0 to 1).
    double cardOpacity(const RoomPreviewCard& card, bool leaving) const;
    std::vector<RoomPreviewCard> m_leaving;
    std::vector<QString> m_arriving;
    QVariantAnimation m_cardFade;
    double m_cardFadeTime = 1;
};

} // namespace kv
