/*
 * Checks the pill from its stage-to-content mapping up to real widgets driven by an
 * UpdateCoordinator. The coordinator runs on a temporary home, a manual clock and a list callback
 * that answers on the spot, so its stages can be asserted right after each call. Offers come from
 * checkForUpdates() with a canned list or straight from updateAvailable(). Pointer input is sent
 * as synthetic events, and painting is judged by comparing pixels or counting colours. The
 * animation switch is shared by the whole process, so tests that change it save its value first
 * and put it back at the end.
 */
#include "updates/ui/update_pill.h"

#include "palette/kit/interface_metrics.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"
#include "testing/temp_home.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

#include <cmath>

namespace kv::updates {
namespace {

// Version 1.0.1 with a size of 52,428,800 bytes and neither signature nor date. The parse result
// is dereferenced directly, which holds because the literal is a valid version.
AvailableRelease release()
{
    return {*AppVersion::parse(u"1.0.1"), QStringLiteral("v1.0.1"), QUrl(QStringLiteral("https://d/a")), 52'428'800, {}, {}};
}

TEST(UpdatePill, ShowsEachStageWithItsActions)
{
    // 13,107,200 is exactly a quarter of 52,428,800, so the expected text is a clean "25%".
    UpdateStage downloading{UpdateStage::Kind::installing, release(), {UpdatePhase::Kind::downloading, 13'107'200, 52'428'800}, {}};
    UpdateStage over = downloading;
    // More bytes than announced, about 1.14 times the total, which has to be capped at "100%".
    over.phase.received = 60'000'000;
    UpdateStage unknown = downloading;
    // With no known total there is no share to show, so a spinner without a detail is expected in
    // place of the ring.
    unknown.phase.expected = 0;
    // An empty title stands for a stage in which the pill has nothing to say; its other columns
    // are then not compared. The glyph defaults to a symbol, so only the installing rows name one.
    struct Case {
        UpdateStage stage;
        std::optional<QString> title, detail, action, close;
        PillContent::Glyph glyph = PillContent::Glyph::symbol;
    } cases[] = {
        {{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {{UpdateStage::Kind::checking, release(), {}, {}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {{UpdateStage::Kind::available, release(), {}, {}}, QStringLiteral("v1.0.1"), std::nullopt, QStringLiteral("Update"),
         QStringLiteral("Later")},
        {downloading, QStringLiteral("Downloading…"), QStringLiteral("25%"), std::nullopt, QStringLiteral("Cancel"),
         PillContent::Glyph::ring},
        {over, QStringLiteral("Downloading…"), QStringLiteral("100%"), std::nullopt, QStringLiteral("Cancel"),
         PillContent::Glyph::ring},
        {unknown, QStringLiteral("Downloading…"), std::nullopt, std::nullopt, QStringLiteral("Cancel"), PillContent::Glyph::spinner},
        {{UpdateStage::Kind::failed, {}, {}, {UpdateFailure::Kind::identityMismatch, {}, {}}}, QStringLiteral("Update failed"),
         std::nullopt, QStringLiteral("Details"), QStringLiteral("Close")},
        {{UpdateStage::Kind::readyToRelaunch, {}, {}, {}}, QStringLiteral("Update ready"), std::nullopt,
         QStringLiteral("Relaunch"), QStringLiteral("Later")},
    };
    for (const Case& c : cases) {
        const auto content = pillContent(c.stage);
        // Both sides are optionals, so a pill that appears when it should not, or is missing when
        // it should be there, fails here as well as a wrong title.
        EXPECT_EQ(content ? std::optional(content->title) : std::nullopt, c.title);
        if (!content)
            continue;
        // The title is streamed so that a failure names the row it came from.
        EXPECT_EQ(content->detail, c.detail) << c.title->toStdString();
        EXPECT_EQ(content->actionTitle, c.action) << c.title->toStdString();
        EXPECT_EQ(content->closeTitle, c.close) << c.title->toStdString();
        EXPECT_EQ(content->glyph, c.glyph) << c.title->toStdString();
    }
}

TEST(UpdatePill, RendersEveryStageLightAndDark)
{
    kit::KitEnvironment environment;
    // Between them the rows reach all three glyph kinds: the ring at 25%, the spinner for
    // extraction, and symbols in the blue, red and green tints.
    const std::pair<const char*, UpdateStage> stages[] = {
        {"available", {UpdateStage::Kind::available, release(), {}, {}}},
        {"downloading", {UpdateStage::Kind::installing, release(), {UpdatePhase::Kind::downloading, 13'107'200, 52'428'800}, {}}},
        {"expanding", {UpdateStage::Kind::installing, release(), {UpdatePhase::Kind::extracting, 0, 0}, {}}},
        {"failed", {UpdateStage::Kind::failed, {}, {}, {UpdateFailure::Kind::identityMismatch, {}, {}}}},
        {"ready", {UpdateStage::Kind::readyToRelaunch, {}, {}, {}}},
    };
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        environment.setAppearance(appearance);
        // Each pill gets a row of 44 points, so five stages need a sheet 220 high.
        QImage sheet(320, 44 * int(std::size(stages)), QImage::Format_ARGB32_Premultiplied);
        sheet.fill(appearance == kit::Appearance::dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < std::size(stages); ++i) {
            const auto content = pillContent(stages[i].second);
            ASSERT_TRUE(content) << stages[i].first;
            // A pill 36 high starting 4 into its row leaves 8 between neighbours; the fifth runs
            // from 180 to 216. The width is fixed at 300 and not taken from the content, so the
            // buttons line up at the right edge on each row.
            paintPill(painter, QRectF(0, 4 + 44.0 * double(i), 300, 36), *content, environment);
        }
        // Painting has to end before the image is read and saved.
        painter.end();
        // A low bound that a blank or single-coloured sheet fails, without tying the test to exact
        // pixels or fonts.
        EXPECT_GT(testing::distinctColours(sheet, 1), 20);
        EXPECT_TRUE(sheet.save(testing::screenshotFolder(QStringLiteral("updates-ui")) + QStringLiteral("/update-pill-stages-")
                               + (appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                               + QStringLiteral(".png")));
    }
}

TEST(UpdatePill, RendersLightAndDarkAndItsButtonsReachTheCoordinator)
{
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    // The asset's name is built around this machine's architecture, because only an archive
    // holding "-Linux-<machine>-" is accepted. With a fixed name the test would find no offer on
    // other machines.
    const QByteArray list = R"([{"tag_name":"v1.0.1","prerelease":false,"draft":false,"assets":[{"name":"K-Linux-)"
        + ReleaseFeed::machine().toUtf8() + R"(-.tar.gz","size":5,"browser_download_url":"https://d/k"}]}])";
    // The installed version is 1.0.0, so the listed 1.0.1 counts as newer. The callback calls
    // `done` before it returns, which lets the stage be asserted without an event loop.
    UpdateCheckStore store(QStringLiteral("com.lornquist.kestrova"), AppVersion::parse(u"1.0.0"),
                           home.path() + QStringLiteral("/update-check.json"),
                           [list](std::function<void(std::optional<QByteArray>)> done) { done(list); }, scheduler, clock);
    // This folder is named but not created under the temporary home; the failing install at the
    // end of the test depends on that.
    InstalledApp app{QStringLiteral("com.lornquist.kestrova"), QStringLiteral("1.0.0"), {}, {},
                     home.path() + QStringLiteral("/lib/kestrova-1.0.0")};
    int relaunches = 0;
    UpdateCoordinator::Services services;
    services.store = &store;
    services.installed = app;
    services.relaunch = [&] { ++relaunches; };
    UpdateCoordinator coordinator(services);
    kit::KitEnvironment environment;
    // The offer is in place before the pill is built, so the constructor and not follow() supplies
    // its first content.
    coordinator.checkForUpdates();
    ASSERT_EQ(coordinator.stage().kind, UpdateStage::Kind::available);
    UpdatePill pill(coordinator, environment);
    // The constructor does not size the widget, and the button frames are computed from its
    // rectangle, so the size is set by hand before they are read.
    pill.resize(pill.sizeHint());
    EXPECT_EQ(pill.height(), 36);
    // 8 points between the title and the action, between the action and the close button, and 4
    // after the close button.
    const double titleEnd = 8 + 10 + 16 + 8 + pillTextWidth(environment, pill.content()->title);
    EXPECT_DOUBLE_EQ(pill.actionRect().left() - titleEnd, 8);
    EXPECT_DOUBLE_EQ(pill.closeRect().left() - pill.actionRect().right(), 8);
    EXPECT_NEAR(pill.width() - pill.closeRect().right(), 4, 1) << "the width is rounded up to a whole point";
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        environment.setAppearance(appearance);
        QImage shot(pill.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(appearance == kit::Appearance::dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        // With DrawChildren alone the widget's window background is left out, and the image's own
        // fill shows behind the translucent capsule.
        pill.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_GT(testing::distinctColours(shot, 1), 6);
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("updates-ui")) + QStringLiteral("/update-pill-available-")
                              + (appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                              + QStringLiteral(".png")));
    }
    // Only a spinner on screen turns: a pill offering a version runs no timer, shown or not.
    {
        // The window is declared first, so the pill inside it is destroyed before its parent. Both
        // pills follow the same coordinator.
        QWidget window;
        UpdatePill shown(coordinator, environment, &window);
        window.show();
        // The pill is a child, so it becomes visible only together with its window; without this
        // check the spinner check below would say nothing about a shown pill.
        EXPECT_TRUE(shown.isVisible());
        EXPECT_FALSE(shown.isSpinning());
        window.hide();
        EXPECT_FALSE(shown.isSpinning());
    }
    // Assistive technology meets the pill by its title and its two buttons by their words, at
    // the painted buttons' places; pressing them acts as a click does.
    {
        EXPECT_EQ(pill.accessibleName(), QStringLiteral("v1.0.1"));
        QAbstractButton* action = pill.accessibleAction();
        QAbstractButton* close = pill.accessibleClose();
        ASSERT_TRUE(action && close);
        EXPECT_EQ(action->text(), QStringLiteral("Update"));
        EXPECT_EQ(close->accessibleName(), QStringLiteral("Later"));
        // The proxy has whole-pixel geometry, so the painted frame is rounded outward in the same
        // way before the two are compared.
        EXPECT_EQ(QRectF(action->geometry()), pill.actionRect().toAlignedRect().toRectF());
        EXPECT_EQ(QRectF(close->geometry()), pill.closeRect().toAlignedRect().toRectF());
        EXPECT_TRUE(close->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the pill takes the pointer itself";
        // click() calls the button directly and is not affected by its transparency to the mouse,
        // much as an accessibility press does not go through the pointer.
        close->click();
        EXPECT_EQ(coordinator.stage().kind, UpdateStage::Kind::idle);
        // Brings the same offer back, so that the pointer test below starts from an available
        // stage again.
        coordinator.checkForUpdates();
        ASSERT_EQ(coordinator.stage().kind, UpdateStage::Kind::available);
    }
    // "Later" hides it; a new check offers it again.
    auto click = [&](QPointF at) {
        // Sent straight to the pill and handled before sendEvent() returns. The press reports the
        // left button as held and the release reports none, as real events do.
        QMouseEvent press(QEvent::MouseButtonPress, at, pill.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&pill, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, pill.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(&pill, &release);
    };
    click(pill.closeRect().center());
    EXPECT_EQ(coordinator.stage().kind, UpdateStage::Kind::idle);
    EXPECT_FALSE(pill.isVisibleTo(nullptr) && pill.content());
    coordinator.checkForUpdates();
    EXPECT_EQ(coordinator.stage().kind, UpdateStage::Kind::available);
    // The installation folder is missing: "Update" fails at once, before any download.
    pill.resize(pill.sizeHint());
    // The pill is sized to its hint first, because the click is aimed at a frame measured from the
    // current right edge.
    click(pill.actionRect().center());
    // Asserted with no waiting in between: the failure has to come out of the click itself.
    ASSERT_EQ(coordinator.stage().kind, UpdateStage::Kind::failed);
    EXPECT_EQ(coordinator.stage().failure.kind, UpdateFailure::Kind::replaceFailed);
}

// A new title morphs on the spring of response 0.3 s and damping 0.8: it passes its end by about
// 1.5 % and comes back, and settles within a few tenths of a second.
TEST(UpdatePill, ANewTitleMorphsOnItsSpring)
{
    // Omega is 2π / 0.3, about 20.9 per second, and the damped frequency is 0.6 of that, about
    // 12.6, since the root of 1 - 0.64 is 0.6.
    const double omega = 2 * M_PI / 0.3, zeta = 0.8, damped = omega * std::sqrt(1 - zeta * zeta);
    for (const double t : {0.05, 0.1, 0.2, 0.3}) {
        // The closed form of a damped spring released at rest from 0 towards 1, worked out here
        // independently of the kit's own spring.
        const double expected = 1 - std::exp(-zeta * omega * t) * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
        EXPECT_NEAR(pillMorphProgress(t), expected, 1e-9) << t;
    }
    double peak = 0;
    // Steps of 1 ms are fine enough, because the curve is flat around its peak at about 0.25 s.
    for (double t = 0; t < 1; t += 0.001)
        peak = std::max(peak, pillMorphProgress(t));
    // The theoretical overshoot is exp(-0.8π / 0.6), about 0.015, so the peak lies near 1.015.
    EXPECT_NEAR(peak, 1 + std::exp(-zeta * M_PI / std::sqrt(1 - zeta * zeta)), 1e-3);
    EXPECT_GT(pillMorphDuration(), 0.2);
    EXPECT_LT(pillMorphDuration(), 1.0);
    // The morph snaps to 1 when its animation ends. With less than 0.001 left, a width change of
    // 100 points jumps by less than a tenth of a point.
    EXPECT_NEAR(pillMorphProgress(pillMorphDuration()), 1, 1e-3);
}

// "Later" fades the pill out while it shrinks; it is hidden only once the fade ends, and an
// offer that comes back during the fade brings it back. Without motion it goes at once.
TEST(UpdatePill, FadesInAndOutAndMorphsIntoANewTitleUnlessMotionIsOff)
{
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    // The list callback reports failure, so an offer can come only from the updateAvailable()
    // calls below.
    UpdateCheckStore store(QStringLiteral("com.lornquist.kestrova"), AppVersion::parse(u"1.0.0"),
                           home.path() + QStringLiteral("/update-check.json"),
                           [](std::function<void(std::optional<QByteArray>)> done) { done(std::nullopt); }, scheduler, clock);
    UpdateCoordinator::Services services;
    services.store = &store;
    services.automaticChecks = [] { return true; };
    UpdateCoordinator coordinator(services);
    kit::KitEnvironment environment;
    // Declared before the pill, so the pill is destroyed first and leaves its parent's child list;
    // the window does not try to delete an object on the stack.
    QWidget window;
    UpdatePill pill(coordinator, environment, &window);
    // The window has to be on screen before the first offer, because a pill that is not visible
    // skips its fade.
    window.show();
    // Remembered so that the last line can restore the switch for the tests that follow.
    const bool motion = kit::Motion::animationsEnabled();
    kit::Motion::setAnimationsEnabled(true);

    coordinator.updateAvailable(release());
    ASSERT_TRUE(pill.isVisible());
    // No event loop has run since the offer, so the fade cannot have reached its end yet.
    EXPECT_LT(pill.presence(), 1.0); // fading in
    // A morph starts only at full presence. Offering the second version earlier would swap the
    // content without one.
    ASSERT_TRUE(testing::waitUntil([&] { return pill.presence() >= 1.0; }));
    // A new title morphs from the old content into the new one and ends at the new size.
    AvailableRelease later = release();
    // One digit longer than 1.0.1, so the new title is wider and the width comparison below has
    // something to show.
    later.version = *AppVersion::parse(u"1.0.20");
    const int before = pill.sizeHint().width();
    coordinator.updateAvailable(later);
    EXPECT_TRUE(pill.isMorphing());
    // At progress 0 the hint is still the old content's width, even though the new content is
    // already set.
    EXPECT_EQ(pill.sizeHint().width(), before);
    ASSERT_TRUE(testing::waitUntil([&] { return !pill.isMorphing(); }));
    // Read after the morph, when the old content is gone and the hint is the new content's own
    // width.
    EXPECT_GT(pill.sizeHint().width(), before);
    coordinator.dismiss();
    // The content goes at once, so the buttons stop acting, while the widget stays visible to draw
    // the fade.
    EXPECT_FALSE(pill.content());
    EXPECT_TRUE(pill.isVisible()) << "gone before its fade";
    // Turns the event loop until the fade's finished handler hides the widget.
    ASSERT_TRUE(testing::waitUntil([&] { return !pill.isVisible(); }));
    EXPECT_EQ(pill.presence(), 0.0);

    kit::Motion::setAnimationsEnabled(false);
    // With motion off the calls below are checked without waiting: each one must reach its end
    // state before it returns.
    coordinator.updateAvailable(release());
    EXPECT_TRUE(pill.isVisible());
    EXPECT_EQ(pill.presence(), 1.0);
    coordinator.dismiss();
    EXPECT_FALSE(pill.isVisible());
    kit::Motion::setAnimationsEnabled(motion);
}

TEST(UpdatePill, TheCloseCircleIsTheSymbolsSixteenPointFrameAtEveryInterfaceSize)
{
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    UpdateCheckStore store(QStringLiteral("com.lornquist.kestrova"), AppVersion::parse(u"1.0.0"),
                           home.path() + QStringLiteral("/update-check.json"),
                           [](std::function<void(std::optional<QByteArray>)> done) { done(std::nullopt); }, scheduler, clock);
    UpdateCoordinator::Services services;
    services.store = &store;
    services.automaticChecks = [] { return true; };
    UpdateCoordinator coordinator(services);
    kit::KitEnvironment environment;
    environment.setAppearance(kit::Appearance::light);
    const bool motion = kit::Motion::animationsEnabled();
    // Without motion the pill is at full size and opacity at once, so the pixels read below are
    // not those of a half-faded pill.
    kit::Motion::setAnimationsEnabled(false);
    QWidget window;
    UpdatePill pill(coordinator, environment, &window);
    window.show();
    coordinator.updateAvailable(release());
    ASSERT_TRUE(testing::waitUntil([&] { return pill.presence() >= 1.0; }));
    for (const InterfaceSize size : kit::allInterfaceSizes) {
        environment.setInterfaceSize(size);
        // The hint scales with the interface size, so the widget is resized before frames are read
        // or pixels taken.
        pill.resize(pill.sizeHint());
        SCOPED_TRACE(int(size));
        const QRectF close = pill.closeCircle();
        EXPECT_NEAR(close.width(), environment.scaled(16), 1e-9);
        EXPECT_NEAR(close.height(), environment.scaled(16), 1e-9);
        EXPECT_EQ(close.center(), pill.closeRect().center());
        // Just outside the circle the capsule's glass shows, as in the gap before it.
        QImage shot(pill.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(QColor(246, 246, 246));
        pill.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        const QPoint centre = close.center().toPoint();
        // A point 4 to the left of the circle lies within the close button's own 8-point padding,
        // where nothing but the capsule's glass should be painted while the pointer is elsewhere.
        const QColor glass = shot.pixelColor(int(close.left() - environment.scaled(4)), centre.y());
        // One point above the circle is still inside the 28-high button, which rises 6 above the
        // 16-point circle. Were the button frame filled instead of the circle, this pixel would
        // differ from the glass.
        const QColor beside = shot.pixelColor(centre.x(), int(std::round(close.top() - 1)));
        // Two points below the circle's top edge. The "xmark" frame is 10 high and so begins 3
        // below that edge, which leaves the circle's own shade alone at this pixel.
        const QColor inside = shot.pixelColor(centre.x(), int(std::round(close.top() + 2)));
        EXPECT_EQ(beside, glass);
        EXPECT_NE(inside, glass);
    }
    kit::Motion::setAnimationsEnabled(motion);
}

// Both buttons are bar buttons: 28 high, the label 8 in from each side, a capsule that lights
// under the pointer and takes the press, and acts when the press is released over it.
TEST(UpdatePill, ItsButtonsAreBarButtonsThatLightUnderThePointer)
{
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    UpdateCheckStore store(QStringLiteral("com.lornquist.kestrova"), AppVersion::parse(u"1.0.0"),
                           home.path() + QStringLiteral("/update-check.json"),
                           [](std::function<void(std::optional<QByteArray>)> done) { done(std::nullopt); }, scheduler, clock);
    UpdateCoordinator::Services services;
    services.store = &store;
    services.automaticChecks = [] { return true; };
    UpdateCoordinator coordinator(services);
    kit::KitEnvironment environment;
    environment.setAppearance(kit::Appearance::light);
    const bool motion = kit::Motion::animationsEnabled();
    kit::Motion::setAnimationsEnabled(false);
    QWidget window;
    UpdatePill pill(coordinator, environment, &window);
    window.show();
    coordinator.updateAvailable(release());
    ASSERT_TRUE(pill.isVisible());
    // Each call gives a fresh picture on the same fill, so two shots differ only where the pill
    // itself has changed.
    const auto shot = [&] {
        QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(246, 246, 246));
        pill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Only a press reports the left button as held. The move handler looks at the position alone,
    // so the button named in a move event has no effect.
    const auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, pill.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        QCoreApplication::sendEvent(&pill, &event);
    };
    for (const InterfaceSize size : kit::allInterfaceSizes) {
        environment.setInterfaceSize(size);
        pill.resize(pill.sizeHint());
        SCOPED_TRACE(int(size));
        // Read again at each size, since the frames depend on both the scale and the widget's
        // width.
        const QRectF action = pill.actionRect(), close = pill.closeRect();
        const double padding = environment.scaled(8);
        EXPECT_NEAR(action.height(), environment.scaled(28), 1e-9);
        EXPECT_NEAR(close.height(), environment.scaled(28), 1e-9);
        EXPECT_NEAR(action.width(), pillTextWidth(environment, QStringLiteral("Update")) + 2 * padding, 1e-9);
        EXPECT_NEAR(close.width(), environment.scaled(16) + 2 * padding, 1e-9);
        // The tolerance of 1 covers the width, which is rounded up to a whole point.
        EXPECT_NEAR(pill.width() - close.right(), environment.scaled(4), 1);
        EXPECT_EQ(pill.sizeHint().height(), int(environment.scaled(36)));
        // The action's capsule reaches 28 high: a row inside its top edge is tinted, a row
        // above it is the pill's glass.
        const QImage still = shot();
        // At standard size the action's frame begins at 4, so the rows compared are 5, inside it,
        // and 2, above it. The middle column avoids the capsule's rounded ends.
        const int x = int(action.center().x());
        EXPECT_NE(still.pixelColor(x, int(std::ceil(action.top())) + 1), still.pixelColor(x, int(action.top()) - 2));

        // The pointer over a button lights that button's whole capsule, padding included.
        const QPoint inActionPadding(int(action.left() + padding / 2 + 2), int(action.center().y()));
        // Here 5 in from the left, and so still outside the circle, which begins at 8.
        const QPoint inClosePadding(int(close.left() + padding / 2 + 1), int(close.center().y()));
        send(QEvent::MouseMove, action.center());
        EXPECT_EQ(pill.hoveredButton(), PillButton::action);
        QImage lit = shot();
        EXPECT_NE(lit.pixelColor(inActionPadding), still.pixelColor(inActionPadding));
        // The other button has to stay as it was, so the light is tied to one button and not to
        // the whole pill.
        EXPECT_EQ(lit.pixelColor(inClosePadding), still.pixelColor(inClosePadding));
        send(QEvent::MouseMove, inClosePadding);
        EXPECT_EQ(pill.hoveredButton(), PillButton::close);
        lit = shot();
        EXPECT_NE(lit.pixelColor(inClosePadding), still.pixelColor(inClosePadding));
        EXPECT_EQ(lit.pixelColor(inActionPadding), still.pixelColor(inActionPadding));
        // Between the buttons nothing lights.
        send(QEvent::MouseMove, QPointF((action.right() + close.left()) / 2, close.center().y()));
        EXPECT_EQ(pill.hoveredButton(), PillButton::none);
        send(QEvent::MouseMove, inClosePadding);
        // Leaving the widget sends no further move, so the light has to go out through the leave
        // event.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&pill, &leave);
        EXPECT_EQ(pill.hoveredButton(), PillButton::none);
        // The whole picture must match the unlit one, which shows that hovering leaves nothing
        // behind.
        EXPECT_EQ(shot(), still);
    }
    // The literal offsets below are meant for standard size, and the loop has left another size
    // set.
    environment.setInterfaceSize(InterfaceSize::standard);
    pill.resize(pill.sizeHint());
    const QRectF close = pill.closeRect();
    const QPointF padding(close.left() + 2, close.center().y()); // 6 outside the circle
    // A press between the buttons, or one released away from its button, does nothing.
    send(QEvent::MouseButtonPress, QPointF((pill.actionRect().right() + close.left()) / 2, close.center().y()));
    send(QEvent::MouseButtonRelease, QPointF((pill.actionRect().right() + close.left()) / 2, close.center().y()));
    // Pressed on the close button and released over the action: both are live buttons, but they
    // differ, so neither may run and the offer stays.
    send(QEvent::MouseButtonPress, padding);
    send(QEvent::MouseButtonRelease, pill.actionRect().center());
    EXPECT_EQ(coordinator.stage().kind, UpdateStage::Kind::available);
    // Anywhere on the close button's capsule dismisses.
    send(QEvent::MouseButtonPress, padding);
    // The same point for press and release, in the padding and not on the circle, so it is the
    // capsule that takes the click.
    send(QEvent::MouseButtonRelease, padding);
    EXPECT_EQ(coordinator.stage().kind, UpdateStage::Kind::idle);
    EXPECT_EQ(pill.hoveredButton(), PillButton::none);
    kit::Motion::setAnimationsEnabled(motion);
}

} // namespace
} // namespace kv::updates
