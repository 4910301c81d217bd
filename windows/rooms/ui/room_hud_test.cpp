/*
 * Checks which icons the badge shows and how the view sizes and paints itself. The first test
 * calls the selection function directly; the second goes through the controller with a presenter
 * that collects the views, then renders two of them in both appearances and saves the pictures.
 */
#include "windows/rooms/ui/room_hud.h"

#include "palette/kit/kit_environment.h"
#include "testing/screenshots.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Makes one window for each entry, so an application named twice has two windows in the room.
Room roomOf(const QStringList& apps, const QString& name = QStringLiteral("Writing"))
{
    Room room;
    room.name = name;
    for (const QString& app : apps)
        room.windows.push_back(RoomWindow{app, app, {}, {}, QRectF(0, 0, 1, 1), {}});
    return room;
}

TEST(RoomHUD, EachApplicationOnceInRoomOrderAtMostSixAndGoneOnesLeftOut)
{
    const auto resolve = [](const QString& id) -> std::optional<QString> {
        if (id.startsWith(u"gone"))
            return std::nullopt;
        return QStringLiteral("icon-") + id;
    };
    const struct {
        QStringList apps;
        std::vector<QString> icons;
    } cases[] = {
        {{"b", "a", "b", "c", "a", "c", "b", "a"}, {"icon-b", "icon-a", "icon-c"}},
        {{"a", "b", "c", "d", "e", "f", "g"}, {"icon-a", "icon-b", "icon-c", "icon-d", "icon-e", "icon-f"}},
        // A gone application among the first six is not replaced by the seventh.
        {{"a", "gone", "c", "d", "e", "f", "g"}, {"icon-a", "icon-c", "icon-d", "icon-e", "icon-f"}},
        {{"gone1", "gone2"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roomHUDApplications(roomOf(c.apps), resolve), c.icons) << c.apps.join(u',').toStdString();
}

TEST(RoomHUD, ShowsTheNameOnOneLineWithinItsWidthAndPresentsTheBadge)
{
    kit::KitEnvironment environment;
    // Takes over the views as a real presenter would and deletes them when the test ends.
    std::vector<std::unique_ptr<QWidget>> presented;
    RoomHUDController hud(
        environment, [](const QString& id) -> std::optional<QString> { return id == u"gone" ? std::nullopt : std::optional(QString()); },
        [&](QWidget* view) { presented.emplace_back(view); });
    hud.show(roomOf({"xterm", "gedit"}));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented.front()->accessibleName(), QStringLiteral("Writing"));

    // Its one application does not resolve, so this badge has no icons and serves as the measure
    // for the others.
    const std::unique_ptr<RoomHUDView> plain(hud.makeView(roomOf({"gone"})));
    const std::unique_ptr<RoomHUDView> withIcons(hud.makeView(roomOf({"xterm", "gedit", "gone"})));
    EXPECT_GT(withIcons->sizeHint().width(), plain->sizeHint().width()) << "no room was made for the icons";
    const std::unique_ptr<RoomHUDView> long_(hud.makeView(roomOf({"xterm"}, QString(200, u'W'))));
    // Two hundred wide letters run far past the limit, so the width stops at the cap. The equal
    // height below shows that the name is shortened and not wrapped.
    EXPECT_EQ(long_->sizeHint().width(), 420);
    EXPECT_EQ(long_->sizeHint().height(), plain->sizeHint().height());

    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        // The views already exist; they read the appearance while painting, so no new ones are
        // needed.
        environment.setAppearance(appearance);
        for (const auto& [view, name] : {std::pair{withIcons.get(), "room-hud-"}, std::pair{long_.get(), "room-hud-long-"}}) {
            view->resize(view->sizeHint());
            // Leaves 20 points of backdrop on each side, matching the offset passed to render().
            QImage shot(view->size() + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
            shot.fill(appearance == kit::Appearance::dark ? QColor(40, 44, 52) : QColor(200, 210, 225));
            // DrawChildren alone leaves out the widget's own background, so the backdrop shows
            // through the half transparent capsule.
            view->render(&shot, QPoint(20, 20), QRegion(), QWidget::DrawChildren);
            // A badge that painted nothing would leave the single backdrop colour.
            EXPECT_GT(testing::distinctColours(shot), 4);
            const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
            EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("windows-rooms")) + u'/' + QLatin1String(name) + suffix
                                  + QStringLiteral(".png")));
        }
    }
}

} // namespace
} // namespace kv
