#include "windows/rooms/ui/room_preview.h"

#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QImage>
#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(RoomPreview, IconSizeAndPlaceKeepClearOfThePalette)
{
    EXPECT_FALSE(roomPreviewIconSize({400, 159}));
    EXPECT_EQ(roomPreviewIconSize({400, 160}), 64.0);
    EXPECT_EQ(roomPreviewIconSize({321, 321}), 96.0);
    EXPECT_EQ(roomPreviewIconSize({320, 400}), 64.0);

    // A card 400 wide with a body 300 high (title bar 40): the icon column is x 168..232.
    const struct {
        std::optional<QRectF> avoiding;
        double centre;
    } cases[] = {
        {std::nullopt, 150},
        {QRectF(0, 0, 100, 400), 150},            // beside the icon's column
        {QRectF(100, 40, 200, 150), 225},         // the upper half: the middle of the band below
        {QRectF(100, 190, 200, 150), 75},         // the lower half: the middle of the band above
        {QRectF(100, 0, 200, 400), 0},            // the whole body: the title bar's edge
        {QRectF(100, 100, 200, 100), 230},        // 60 free above and 140 below: below wins
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(roomPreviewIconCenterY(400, 300, 64, c.avoiding), c.centre);
}

class RoomPreviewControllerTest : public ::testing::Test {
protected:
    RoomPreviewControllerTest()
    {
        RoomPreviewController::Environment e;
        e.kit = &kit;
        e.screens = [this] { return screens; };
        e.seeThrough = [this] { return compositor; };
        e.snapshot = [](const QRect& screen) {
            QImage desktop(screen.size(), QImage::Format_ARGB32_Premultiplied);
            desktop.fill(QColor(90, 140, 200));
            return desktop;
        };
        controller = std::make_unique<RoomPreviewController>(std::move(e));
        // The drawings are read as they stand once shown; the fade has its own test.
        kit::Motion::setAnimationsEnabled(false);
    }
    ~RoomPreviewControllerTest() override { kit::Motion::setAnimationsEnabled(m_animations); }
    const bool m_animations = kit::Motion::animationsEnabled();

    static RoomPreviewCard card(const char* id, QRectF frame, const char* title = "")
    {
        return RoomPreviewCard{QString::fromLatin1(id), frame, QStringLiteral("Terminal"), QString::fromLatin1(title), QStringLiteral("xterm")};
    }

    // `ratio`: device pixels per logical pixel, as a panel has under a scale factor.
    QImage render(const QRect& screen, double ratio = 1) const
    {
        QImage shot(screen.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(ratio);
        shot.fill(Qt::black);
        QPainter painter(&shot);
        QImage desktop(screen.size(), QImage::Format_ARGB32_Premultiplied);
        desktop.fill(QColor(90, 140, 200));
        controller->paint(painter, screen, desktop);
        return shot;
    }

    kit::KitEnvironment kit;
    std::vector<QRect> screens{QRect(0, 0, 800, 600), QRect(800, 0, 800, 600)};
    bool compositor = false;
    std::unique_ptr<RoomPreviewController> controller;
};

// One panel a screen; a card across two screens is drawn, cut, on both; one off every screen on
// none. Hiding takes the panels down; only a preview without a room adopts one.
// The panel shows the desktop blurred behind its veil: a sharp edge of the pictured desktop
// comes out soft, away from any card.
TEST_F(RoomPreviewControllerTest, TheDesktopBehindTheCardsIsBlurred)
{
    QImage desktop(800, 600, QImage::Format_ARGB32_Premultiplied);
    desktop.fill(Qt::black);
    QPainter(&desktop).fillRect(QRect(400, 0, 400, 600), Qt::white);
    const QImage shown = blurredDesktop(desktop);
    ASSERT_EQ(shown.size(), desktop.size());
    EXPECT_GT(qGray(shown.pixel(396, 300)), 20) << "black beside the edge takes some of the white";
    EXPECT_LT(qGray(shown.pixel(404, 300)), 235) << "white beside the edge takes some of the black";
    EXPECT_LT(qGray(shown.pixel(20, 300)), 8) << "far from the edge the desktop keeps its colour";
    EXPECT_GT(qGray(shown.pixel(780, 300)), 247);

    RoomPreviewController::Environment e;
    e.kit = &kit;
    e.screens = [this] { return std::vector<QRect>{screens.front()}; };
    e.snapshot = [desktop](const QRect&) { return desktop; };
    RoomPreviewController sharpEdge(std::move(e));
    sharpEdge.show({card("a", QRectF(600, 450, 100, 100))}, std::nullopt, std::nullopt);
    ASSERT_EQ(sharpEdge.panels().size(), 1u);
    const QImage panel = sharpEdge.panels().front()->grab().toImage();
    const double ratio = panel.devicePixelRatio();
    EXPECT_GT(qGray(panel.pixel(int(396 * ratio), int(300 * ratio))), 15) << "the panel draws the blurred picture";
}

// A card whose application has no icon to show has none: no stand-in symbol in its body.
TEST_F(RoomPreviewControllerTest, ACardWithoutAnApplicationIconShowsNone)
{
    controller->show({card("a", QRectF(100, 100, 400, 400))}, std::nullopt, std::nullopt);
    const QImage shot = render(screens.front());
    const QRgb body = shot.pixel(300, 470); // the card's body, below where an icon would sit
    int marked = 0;
    for (int y = 272; y < 368; ++y)
        for (int x = 252; x < 348; ++x)
            marked += shot.pixel(x, y) != body;
    EXPECT_EQ(marked, 0) << "something is drawn where the icon would be";
}

TEST_F(RoomPreviewControllerTest, PanelsCardsAcrossScreensAndAdoption)
{
    const QUuid room = QUuid::createUuid();
    controller->adopt(room);
    EXPECT_FALSE(controller->roomID()) << "a hidden preview adopted a room";
    controller->show({card("a", QRectF(600, 100, 400, 300), "build"), card("gone", QRectF(5000, 0, 300, 300))}, std::nullopt, std::nullopt);
    ASSERT_EQ(controller->panels().size(), 2u);
    for (QWidget* panel : controller->panels())
        EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    const QImage left = render(screens[0]);
    const QImage right = render(screens[1]);
    const QColor veiled = left.pixelColor(50, 50);
    EXPECT_NE(left.pixelColor(700, 300), veiled) << "the card is missing on the left screen";
    EXPECT_NE(right.pixelColor(100, 300), veiled) << "the card is missing on the right screen";
    EXPECT_EQ(right.pixelColor(400, 300), veiled);
    EXPECT_LT(veiled.blue(), 200) << "the desktop is not darkened";

    controller->adopt(room);
    EXPECT_EQ(controller->roomID(), room);
    const QUuid other = QUuid::createUuid();
    controller->adopt(other);
    EXPECT_EQ(controller->roomID(), room) << "a room's preview was taken over";

    // A move keeps the panels; hiding empties everything.
    QWidget* first = controller->panels().front();
    controller->show({card("a", QRectF(0, 0, 400, 600))}, room, QRectF(200, 100, 400, 60));
    EXPECT_EQ(controller->panels().front(), first);
    controller->hide(true);
    EXPECT_TRUE(controller->panels().empty());
    EXPECT_TRUE(controller->cards().empty());
    EXPECT_FALSE(controller->roomID());
}

// The veil and the cards fade in over the pictured desktop when the preview first shows, and
// are there at once while animations are off.
TEST_F(RoomPreviewControllerTest, TheVeilAndTheCardsFadeInOverTheDesktop)
{
    kit::Motion::setAnimationsEnabled(true);
    const QColor desktop(90, 140, 200);
    controller->show({card("a", QRectF(600, 100, 400, 300))}, std::nullopt, std::nullopt);
    EXPECT_EQ(render(screens[1]).pixelColor(400, 300), desktop) << "the veil came before its fade";
    EXPECT_TRUE(testing::waitUntil([&] { return controller->reveal() >= 1; }));
    const QImage shown = render(screens[1]);
    EXPECT_LT(shown.pixelColor(400, 300).blue(), desktop.blue()) << "the desktop is not darkened once faded in";
    EXPECT_NE(shown.pixelColor(100, 300), shown.pixelColor(400, 300)) << "the card is missing once faded in";
    controller->hide(false);

    kit::Motion::setAnimationsEnabled(false);
    controller->show({card("a", QRectF(600, 100, 400, 300))}, std::nullopt, std::nullopt);
    EXPECT_EQ(controller->reveal(), 1.0);
    EXPECT_LT(render(screens[1]).pixelColor(400, 300).blue(), desktop.blue());
    controller->hide(false);
}

// Hiding fades the panels out: by their window opacity where a compositor shows what lies
// under them, else by their own veil and cards over the pictured desktop, which after a room
// was entered no longer holds, so then they go at once. A preview shown again during the fade
// keeps its cards; with animations off everything goes at once.
TEST_F(RoomPreviewControllerTest, HidingFadesThePanelsOut)
{
    kit::Motion::setAnimationsEnabled(true);
    const auto a = card("a", QRectF(600, 100, 400, 300));
    controller->show({a}, std::nullopt, std::nullopt);
    ASSERT_TRUE(testing::waitUntil([&] { return controller->reveal() >= 1; }));
    controller->hide(false);
    EXPECT_TRUE(controller->panels().empty());
    ASSERT_EQ(controller->fadingPanels().size(), 2u) << "the panels went without a fade";
    QPointer<QWidget> right = controller->fadingPanels()[1];
    const QColor desktop(90, 140, 200);
    EXPECT_NE(right->grab().toImage().pixelColor(400, 300), desktop) << "the veil went before its fade";
    EXPECT_TRUE(testing::waitUntil([&] {
        return !right || right->grab().toImage().pixelColor(400, 300) == desktop;
    })) << "the veil did not fade out of the pictured desktop";
    EXPECT_TRUE(testing::waitUntil([&] { return controller->fadingPanels().empty(); }));
    EXPECT_TRUE(controller->cards().empty());

    controller->show({a}, std::nullopt, std::nullopt);
    controller->hide(true);
    EXPECT_TRUE(controller->fadingPanels().empty()) << "a stale picture of the desktop faded over the entered room";
    EXPECT_TRUE(controller->cards().empty());

    compositor = true;
    controller->show({a}, std::nullopt, std::nullopt);
    controller->hide(true);
    ASSERT_EQ(controller->fadingPanels().size(), 2u);
    QPointer<QWidget> fading = controller->fadingPanels()[0];
    EXPECT_TRUE(testing::waitUntil([&] { return !fading || fading->windowOpacity() < 1; })) << "the window opacity did not fade";
    controller->show({a}, std::nullopt, std::nullopt);
    EXPECT_EQ(controller->panels().size(), 2u);
    EXPECT_TRUE(testing::waitUntil([&] { return controller->fadingPanels().empty(); }));
    EXPECT_EQ(controller->cards().size(), 1u) << "the fade that ended took the cards of the preview shown again";

    kit::Motion::setAnimationsEnabled(false);
    controller->hide(false);
    EXPECT_TRUE(controller->fadingPanels().empty());
    EXPECT_TRUE(controller->cards().empty());
}

// A card new to a shown preview fades in, and one that left it fades out where it was, while the
// card that stays moves.
TEST_F(RoomPreviewControllerTest, CardsThatComeAndGoFade)
{
    controller->show({card("a", QRectF(0, 0, 300, 300)), card("b", QRectF(400, 0, 300, 300))}, std::nullopt, std::nullopt);
    const QColor veiled = render(screens[0]).pixelColor(200, 450);
    const QColor drawn = render(screens[0]).pixelColor(550, 150);
    ASSERT_NE(drawn, veiled);
    kit::Motion::setAnimationsEnabled(true);
    controller->show({card("a", QRectF(0, 0, 300, 300)), card("c", QRectF(0, 350, 400, 200))}, std::nullopt, std::nullopt);
    QImage now = render(screens[0]);
    EXPECT_EQ(now.pixelColor(550, 150), drawn) << "the card that left vanished without a fade";
    EXPECT_EQ(now.pixelColor(200, 450), veiled) << "the new card came before its fade";
    EXPECT_TRUE(testing::waitUntil([&] {
        const QImage later = render(screens[0]);
        return later.pixelColor(550, 150) == veiled && later.pixelColor(200, 450) != veiled;
    }));
}

// Under a scale factor of 2 the panels cover the screens in Qt's logical pixels while the
// cards keep the window system's pixels: each card is drawn where its window will be.
TEST_F(RoomPreviewControllerTest, CardsLandOnTheirWindowsUnderAScaleFactor)
{
    // Two monitors of 1280 × 800 and 1024 × 768 pixels, side by side.
    screens = {QRect(0, 0, 640, 400), QRect(1280, 0, 512, 384)};
    controller->show({card("a", QRectF(700, 100, 500, 600)), card("b", QRectF(1500, 100, 400, 300))}, std::nullopt, std::nullopt);
    const QImage left = render(screens[0], 2);
    const QImage right = render(screens[1], 2);
    const QColor veiled = left.pixelColor(100, 100);
    EXPECT_NE(left.pixelColor(950, 400), veiled) << "the card of the first monitor's right half is missing";
    EXPECT_EQ(left.pixelColor(650, 400), veiled) << "a card is drawn left of its window";
    EXPECT_NE(right.pixelColor(300, 150), veiled) << "the second monitor's card is missing";
    EXPECT_EQ(right.pixelColor(900, 600), veiled) << "a card is drawn right of its window";
    controller->hide(false);
}

TEST_F(RoomPreviewControllerTest, Screenshots)
{
    kit::Motion::setAnimationsEnabled(false);
    screens = {QRect(0, 0, 1280, 800)};
    controller->show({card("b", QRectF(650, 20, 610, 760), "notes.txt — ~/work"), card("a", QRectF(20, 20, 610, 760), "make")},
                     std::nullopt, QRectF(340, 140, 600, 360));
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        const QImage shot = render(screens[0]);
        EXPECT_GT(testing::distinctColours(shot), 8);
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("windows-rooms")) + QStringLiteral("/room-preview-")
                              + (appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                              + QStringLiteral(".png")));
    }
    controller->hide(false);
    kit::Motion::setAnimationsEnabled(true);
}

} // namespace
} // namespace kv
