/*
 * Draws the badge shown on entering a room and builds it from the room's data. The controller
 * reduces the room's windows to a few application icons, makes a view from them and hands it to
 * the presenter. The view measures itself in sizeHint() and paints in paintEvent(); both work from
 * the same geometry and must agree on it, or the text and icons no longer fit the size asked for.
 */
#include "windows/rooms/ui/room_hud.h"

#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "windows/ui/window_rows_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSet>

#include <cmath>

namespace kv {

namespace {

constexpr int kMostIcons = 6;

// Built anew on each use, so a change of interface scale takes effect without any stored sizes to
// refresh.
struct HUDGeometry {
    double padX, padY, spacing, iconSpacing, side, maxWidth;
    static HUDGeometry at(const kit::InterfaceMetrics& m)
    {
        return {m.scaled(12), m.scaled(10), m.scaled(8), m.scaled(4), m.scaled(20), m.scaled(420)};
    }
};

} // namespace

std::vector<QString> roomHUDApplications(const Room& room,
                                         const std::function<std::optional<QString>(const QString& bundleID)>& resolve)
{
    QStringList distinct;
    for (const RoomWindow& window : room.windows)
        if (!distinct.contains(window.bundleID))
            distinct.push_back(window.bundleID);
    std::vector<QString> icons;
    // The cut to six comes before resolving, so an application that is gone uses up its place. An
    // empty resolve function gives no icons at all.
    for (const QString& bundleID : distinct.mid(0, kMostIcons))
        if (const auto icon = resolve ? resolve(bundleID) : std::nullopt)
            icons.push_back(*icon);
    return icons;
}

RoomHUDView::RoomHUDView(QString name, std::vector<QIcon> icons, kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_icons(std::move(icons)), m_environment(environment)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The name is painted, not held by a label, so assistive tools need it set here.
    setAccessibleName(m_name);
    // A change in the environment can alter the font or scale, and with them the size.
    kit::followEnvironment(this, environment, [this] { adjustSize(); });
}

QSize RoomHUDView::sizeHint() const
{
    const auto g = HUDGeometry::at(m_environment.metrics());
    const QFontMetricsF fm(m_environment.font(kit::DesignTokens::calloutMediumFont));
    double width = 2 * g.padX + g.side + g.spacing + std::ceil(fm.horizontalAdvance(m_name));
    // The check also guards the subtraction: size() is unsigned, and size() - 1 on an empty list
    // would wrap to a huge number. At scale 1 two icons add 8 + 2 * 20 + 4 = 52.
    if (!m_icons.empty())
        width += g.spacing + double(m_icons.size()) * g.side + double(m_icons.size() - 1) * g.iconSpacing;
    const double height = 2 * g.padY + std::max(g.side, std::ceil(fm.height()));
    return QSize(int(std::ceil(std::min(width, g.maxWidth))), int(std::ceil(height)));
}

void RoomHUDView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto g = HUDGeometry::at(m_environment.metrics());
    const QRectF r = rect();
    const bool dark = m_environment.appearance() == kit::Appearance::dark;
    p.fillPath(kit::capsulePath(r), dark ? QColor(0, 0, 0, 102) : QColor(255, 255, 255, 140));

    const QColor primary = m_environment.color(kit::DesignTokens::primaryLabel());
    double x = g.padX;
    const double top = (r.height() - g.side) / 2;
    const QRectF door(x, top, g.side, g.side);
    kit::drawSymbol(p, QStringLiteral("door.left.hand.open"), door.adjusted(2, 2, -2, -2), primary, 500);
    x += g.side + g.spacing;

    // The icons keep their place at the end; a long name gives way, cut at its end.
    const double iconsWidth =
        m_icons.empty() ? 0 : g.spacing + double(m_icons.size()) * g.side + double(m_icons.size() - 1) * g.iconSpacing;
    p.setFont(m_environment.font(kit::DesignTokens::calloutMediumFont));
    p.setPen(primary);
    // At scale 1, a width of 420 and two icons, the name gets 420 - 12 - 52 - 40 = 316. A widget
    // too narrow for its icons gives zero, not a negative width.
    const double nameRoom = std::max(0.0, r.width() - g.padX - iconsWidth - x);
    const QString name = QFontMetricsF(p.font()).elidedText(m_name, Qt::ElideRight, nameRoom);
    p.drawText(QRectF(x, 0, nameRoom, r.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    // Advances by the width of the text as drawn, so the icons follow a short name closely instead
    // of standing at the far end.
    x += std::min(nameRoom, std::ceil(QFontMetricsF(p.font()).horizontalAdvance(name))) + g.spacing;
    for (const QIcon& icon : m_icons) {
        const QRectF box(x, top, g.side, g.side);
        // An application whose icon could not be loaded still keeps its place, with a general
        // window symbol.
        if (icon.isNull())
            kit::drawSymbol(p, QStringLiteral("macwindow"), box.adjusted(3, 3, -3, -3), primary);
        else
            icon.paint(&p, box.toAlignedRect());
        x += g.side + g.iconSpacing;
    }
}

RoomHUDController::RoomHUDController(kit::KitEnvironment& environment,
                                     std::function<std::optional<QString>(const QString& bundleID)> iconOf,
                                     std::function<void(QWidget* view)> present)
    : m_environment(environment), m_iconOf(std::move(iconOf)), m_present(std::move(present))
{
}

// The view has no parent, so the caller owns it.
RoomHUDView* RoomHUDController::makeView(const Room& room) const
{
    std::vector<QIcon> icons;
    for (const QString& icon : roomHUDApplications(room, m_iconOf))
        icons.push_back(windowApplicationIcon(icon));
    return new RoomHUDView(room.name, std::move(icons), m_environment);
}

void RoomHUDController::show(const Room& room)
{
    // Without a presenter no view is built, since nobody would take ownership of it.
    if (m_present)
        m_present(makeView(room));
}

} // namespace kv
