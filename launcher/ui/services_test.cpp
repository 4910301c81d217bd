// The small services: panel animation, and the lead card's column.
#include "launcher/ui/lead_card.h"
#include "launcher/ui/panel_animation.h"
#include "palette/kit/kit_environment.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace kv {
namespace {

class TestPanel : public QWidget, public AnimatedPanel {
public:
    PanelAnimationBehavior behavior{};
    void setAnimationBehavior(PanelAnimationBehavior b) override { behavior = b; }
};

TEST(PanelAnimation, FollowsTheSettingOnPanelsOnly)
{
    EXPECT_EQ(panelAnimationBehavior(), PanelAnimationBehavior::documentWindow); // before the first apply
    TestPanel panel;
    QWidget plain;
    applyAnimationsSetting(false, {&panel, &plain});
    EXPECT_EQ(panel.behavior, PanelAnimationBehavior::none);
    EXPECT_EQ(static_cast<int>(panel.behavior), 2);
    applyAnimationsSetting(true, {&panel, &plain});
    EXPECT_EQ(static_cast<int>(panel.behavior), 3);

    // The core's form walks the application's windows itself; a hidden panel is updated too.
    ASSERT_FALSE(panel.isVisible());
    applyAnimationsSetting(false);
    EXPECT_EQ(panel.behavior, PanelAnimationBehavior::none);
    EXPECT_FALSE(motionEnabled());
    applyAnimationsSetting(true);
    EXPECT_EQ(panel.behavior, PanelAnimationBehavior::documentWindow);
}

// A badge too long for its column shrinks and is then cut inside its padding: its text never
// runs to the badge's edges.
TEST(LeadCardColumn, ALongBadgeStaysInsideItsPadding)
{
    kit::KitEnvironment environment;
    launcher_ui::LeadCardColumn column;
    column.text = {launcher_ui::LeadCardRun{QStringLiteral("12 km"), false}};
    column.badge = QStringLiteral("Kilometres per hour squared as the imperial system would write it out in full");
    QImage shot(240, 140, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::Antialiasing);
    launcher_ui::paintLeadCardColumn(painter, environment, QRectF(20, 0, 200, 140), column, Qt::gray);
    painter.end();
    // The badge is the lower part: its faint fill, and the text's ink over it.
    int boxLeft = shot.width(), boxRight = -1, inkLeft = shot.width(), inkRight = -1;
    for (int y = shot.height() / 2 + 8; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const int alpha = qAlpha(shot.pixel(x, y));
            if (alpha > 0) {
                boxLeft = std::min(boxLeft, x);
                boxRight = std::max(boxRight, x);
            }
            if (alpha > 90) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
    ASSERT_GT(boxRight, boxLeft);
    ASSERT_GT(inkRight, inkLeft);
    EXPECT_GE(inkLeft - boxLeft, 5);
    EXPECT_GE(boxRight - inkRight, 5);
}

} // namespace
} // namespace kv
