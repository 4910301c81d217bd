#include "palette/kit/hud_presenter.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/message_hud.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/message_hud_view.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QWindow>
#include <gmock/gmock.h>

namespace kv::kit {
namespace {

using namespace std::chrono_literals;

TEST(HUDPlacement, AnchorsFromTheVisibleBottom)
{
    const QRect frame(0, 0, 1600, 1000);
    EXPECT_EQ(hudOrigin(frame, HUDAnchor::edgeInset(48), QSize(200, 40)), QPoint(700, 1000 - 48 - 40));
    EXPECT_EQ(hudOrigin(frame, HUDAnchor::heightFraction(0.12), QSize(200, 40)), QPoint(700, 1000 - 120 - 40));
}

struct HUDFixture : ::testing::Test {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PanelTransition transition{scheduler, clock};
    KitEnvironment environment;
    HUDPresenter presenter{HUDAnchor::edgeInset(48), 2.4, [] { return std::optional(QRect(0, 0, 1600, 1000)); },
                           scheduler, transition};
    MessageHUDController messages{presenter, environment};

    void TearDown() override { Motion::setAnimationsEnabled(true); }
    void advance(std::chrono::milliseconds ms) { scheduler.advance(ms); }
};

TEST_F(HUDFixture, SecondMessageReplacesInPlaceAndRestartsTheDwell)
{
    messages.show("Deeplink copied", DialogTone::success);
    HUDPanel* panel = presenter.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    advance(200ms);
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0); // faded in after 0.18 s
    advance(800ms);
    messages.show("Couldn’t copy link", DialogTone::danger);
    EXPECT_FALSE(transition.isFading(panel)); // no new fade-in
    advance(2000ms);                          // 3.0 s after the first: the first dwell would have ended
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    advance(400ms + 200ms); // 2.4 s after the second, plus the 0.12 s fade-out
    EXPECT_FALSE(panel->isVisible());
}

// A sentence longer than the pill wraps onto lines of the pill's width, whole, and stays long
// enough to be read; a short one keeps its one line and its dwell.
TEST_F(HUDFixture, ALongMessageWrapsWholeAndStaysLonger)
{
    const QString sentence = QStringLiteral("settings.json: not valid JSON — unterminated string around line 12, column 7; your "
                                            "text is kept as settings.json.invalid-1 beside the file");
    const MessageHUDView one(QStringLiteral("Saved"), MessageHUDAccessory::forTone(DialogTone::success), {}, environment);
    const MessageHUDView wrapped(sentence, MessageHUDAccessory::forTone(DialogTone::danger), {}, environment);
    EXPECT_EQ(one.lineCount(), 1);
    ASSERT_GT(wrapped.lineCount(), 1);
    EXPECT_EQ(wrapped.sizeHint().width(), 420);
    EXPECT_GT(wrapped.sizeHint().height(), one.sizeHint().height() + 10);

    messages.show(sentence, DialogTone::danger);
    HUDPanel* panel = presenter.panel();
    EXPECT_EQ(panel->size(), wrapped.sizeHint());
    EXPECT_EQ(panel->windowTitle(), sentence);
    advance(2400ms + 200ms);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    advance(std::chrono::milliseconds(int(messageHUDDwellPerExtraLine * 1000 * (wrapped.lineCount() - 1))));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(HUDFixture, PresentationDuringAFadeOutKeepsThePanel)
{
    messages.show("One", DialogTone::neutral);
    advance(2400ms + 50ms); // fading out
    HUDPanel* panel = presenter.panel();
    ASSERT_TRUE(transition.isFading(panel));
    EXPECT_LT(panel->windowOpacity(), 1.0);
    messages.show("Two", DialogTone::neutral);
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    advance(200ms);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
}

TEST_F(HUDFixture, ProgressStaysUntilReplacedAndCancelTurnsItInteractive)
{
    int cancels = 0;
    messages.showProgress("Checking for updates…", [&] { ++cancels; });
    HUDPanel* panel = presenter.panel();
    EXPECT_TRUE(panel->isInteractive());
    EXPECT_FALSE(presenter.isDismissalPending());
    advance(10s);
    EXPECT_TRUE(panel->isVisible());
    auto* view = qobject_cast<MessageHUDView*>(panel->content());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isCancellable());
    ASSERT_TRUE(panel->windowHandle());
    EXPECT_FALSE(panel->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    messages.show("Up to date", DialogTone::success);
    // Replaced in place, and the native window lets clicks through again.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isInteractive());
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(panel->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(presenter.isDismissalPending());
    EXPECT_EQ(cancels, 0);
    // And the other way: a cancellable pill over a visible message takes clicks.
    messages.showProgress("Retrying…", [&] { ++cancels; });
    EXPECT_TRUE(panel->isInteractive());
    EXPECT_FALSE(panel->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
}

TEST_F(HUDFixture, WithoutMotionShowsAndHidesAtOnce)
{
    Motion::setAnimationsEnabled(false);
    messages.show("Saved", DialogTone::success);
    HUDPanel* panel = presenter.panel();
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    advance(2400ms);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(HUDFixture, DismissNowTakesAProgressMessageDown)
{
    messages.showProgress("Rewriting…");
    presenter.dismissNow();
    advance(200ms);
    EXPECT_FALSE(presenter.panel()->isVisible());
    EXPECT_FALSE(presenter.isDismissalPending());
}

TEST_F(HUDFixture, NonDismissingPresentationCancelsAPendingFade)
{
    messages.show("One", DialogTone::neutral);
    presenter.present(new QLabel("room"), QSize(100, 30), false, false);
    advance(5s);
    EXPECT_TRUE(presenter.panel()->isVisible());
}

// Where the compositor places windows that take no keyboard by their app ID (sway), a message
// maps under an app ID of its own kind and its placements name that app ID alone, so they never
// move another kind's window (the dictation panel) shown meanwhile.
TEST_F(HUDFixture, AMessageIsPlacedUnderItsOwnAppIDBesideAnotherKindsWindow)
{
    std::vector<std::pair<QString, QRect>> placed;
    setUnfocusedWindows({QStringLiteral("com.example.unfocused"),
                         [&placed](const QString& appID, const QRect& frame) { placed.emplace_back(appID, frame); }});
    const std::shared_ptr<void> restore(nullptr, [](void*) { setUnfocusedWindows({}); });
    QWidget other(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    other.setGeometry(300, 700, 144, 44);
    showWithoutKeyboard(&other, QStringLiteral("dictation"));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], std::pair(QStringLiteral("com.example.unfocused.dictation"), other.geometry()));

    messages.show("Saved", DialogTone::success);
    messages.show("Couldn’t copy link", DialogTone::danger);
    HUDPanel* panel = presenter.panel();
    ASSERT_TRUE(panel);
    ASSERT_GT(placed.size(), 1u);
    for (std::size_t i = 1; i < placed.size(); ++i)
        EXPECT_EQ(placed[i].first, QStringLiteral("com.example.unfocused.message")) << i;
    EXPECT_EQ(placed.back().second, panel->geometry());
    // The other window is placed again under its own app ID when it asks.
    placeWithoutKeyboard(&other);
    EXPECT_EQ(placed.back(), std::pair(QStringLiteral("com.example.unfocused.dictation"), other.geometry()));
    // A window that was shown as any window has no app ID to be placed under.
    QWidget plain;
    plain.show();
    const std::size_t before = placed.size();
    placeWithoutKeyboard(&plain);
    EXPECT_EQ(placed.size(), before);
}

// The neutral message's "info" glyph reads as a letter i at the pill's glyph size, as the danger
// message's exclamation mark does: about as tall and with about as much ink, not a speck in the
// middle of its square.
TEST(MessageHUD, TheNeutralGlyphIsAsLegibleAsTheDangerGlyphAtThePillsSize)
{
    struct Ink {
        int height = 0;
        double coverage = 0;
    };
    const auto inkOf = [](const QString& name, int side) {
        const QImage image = renderSymbol(name, QSize(side, side), Qt::black);
        Ink ink;
        int top = side, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                ink.coverage += alpha / 255.0;
                if (alpha >= 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        ink.height = bottom < top ? 0 : bottom - top + 1;
        return ink;
    };
    for (const double scale : {1.0, 1.2}) {
        // The glyph is drawn in four fifths of its slot.
        const int side = int(std::round(MessageHUDGeometry::at(scale).glyphSide * 0.8));
        const QString neutral = messageHUDGlyph(MessageHUDAccessory::forTone(DialogTone::neutral));
        const Ink info = inkOf(neutral, side);
        const Ink danger = inkOf(messageHUDGlyph(MessageHUDAccessory::forTone(DialogTone::danger)), side);
        ASSERT_GT(danger.height, 0);
        EXPECT_GE(info.height, danger.height * 0.8) << neutral.toStdString() << " at " << side << " px";
        EXPECT_GE(info.height, side / 2) << side;
        EXPECT_GE(info.coverage, danger.coverage * 0.8) << side;
    }
}

TEST(MessageHUD, GeometryAndAccessories)
{
    const auto g = MessageHUDGeometry::at(1.2);
    EXPECT_EQ(g.horizontalPadding, 14);
    EXPECT_EQ(g.verticalPadding, 12);
    EXPECT_EQ(g.glyphSide, 24);
    EXPECT_EQ(g.maxWidth, 504);
    EXPECT_EQ(messageHUDGlyph(MessageHUDAccessory::forTone(DialogTone::danger)), "exclamationmark");
    EXPECT_EQ(messageHUDGlyph(MessageHUDAccessory::progress()), "progress.indicator");
    EXPECT_EQ(messageHUDTint(MessageHUDAccessory::forTone(DialogTone::success)), DesignTokens::statusSuccess());
    KitEnvironment env;
    MessageHUDView longView(QString(400, QLatin1Char('x')), MessageHUDAccessory::forTone(DialogTone::neutral), {}, env);
    EXPECT_EQ(longView.sizeHint().width(), 420);
}

// Without a compositor the message's window reaches the screen with its transparent corners
// black: the pill, which fills the window, is drawn square and opaque there, and keeps its round
// ends where a compositor blends it.
TEST(MessageHUD, ThePillsCornersAreOpaqueWithoutACompositorAndClearWithOne)
{
    KitEnvironment environment;
    auto cornerAlpha = [&](bool compositor) {
        setTranslucentWindowsAvailable(compositor);
        HUDPanel panel;
        auto* view = new MessageHUDView(QStringLiteral("Snippet created"), MessageHUDAccessory::forTone(DialogTone::success), {},
                                        environment);
        panel.setContent(view, view->sizeHint());
        const QImage image = panel.grab().toImage();
        return std::pair{qAlpha(image.pixel(0, 0)), qAlpha(image.pixel(image.width() / 2, image.height() / 2))};
    };
    const auto [squareCorner, squareMiddle] = cornerAlpha(false);
    EXPECT_EQ(squareCorner, 255);
    EXPECT_EQ(squareMiddle, 255);
    const auto [roundCorner, roundMiddle] = cornerAlpha(true);
    EXPECT_EQ(roundCorner, 0);
    EXPECT_GT(roundMiddle, 0);
    setTranslucentWindowsAvailable(false);
}

// Hovering a cancellable pill turns its look over a short ease-out, not at once, and back when
// the pointer leaves; without motion the change is immediate. An inert pill never turns.
TEST(MessageHUD, HoverTurnsTheLookOverAMoment)
{
    KitEnvironment env;
    Motion::setAnimationsEnabled(true);
    MessageHUDView view(QStringLiteral("Checking for updates…"), MessageHUDAccessory::progress(), [] {}, env);
    view.resize(view.sizeHint());
    const QImage resting = view.grab().toImage();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(view.isHovered());
    EXPECT_LT(view.hoverAmount(), 1); // on its way, not there yet
    EXPECT_TRUE(testing::waitUntil([&] { return view.hoverAmount() == 1; }, 20s));
    EXPECT_NE(view.grab().toImage(), resting);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_TRUE(testing::waitUntil([&] { return view.hoverAmount() == 0; }, 20s));

    Motion::setAnimationsEnabled(false);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_EQ(view.hoverAmount(), 1);
    Motion::setAnimationsEnabled(true);

    MessageHUDView inert(QStringLiteral("Saved"), MessageHUDAccessory::forTone(DialogTone::success), {}, env);
    QCoreApplication::sendEvent(&inert, &enter);
    EXPECT_EQ(inert.hoverAmount(), 0);
}

} // namespace
} // namespace kv::kit

#include "palette/kit/ui/kit_widget.h"
#include "platform/memory/memory_floating_window_state.h"

namespace kv::kit {
namespace {

TEST(FloatingPanels, AskTheWindowManagerToKeepThemAbove)
{
    MemoryFloatingWindowState state;
    state.compositor = true;
    setFloatingWindowState(&state);
    EXPECT_TRUE(translucentWindowsAvailable());
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PanelTransition transition{scheduler, clock};
    HUDPresenter presenter{HUDAnchor::edgeInset(48), 2.4, [] { return std::optional<QRect>(); }, scheduler, transition};
    presenter.present(new QLabel("hi"), QSize(50, 20), true, false);
    ASSERT_EQ(state.floated.size(), 1u);
    EXPECT_EQ(state.floated[0], static_cast<quintptr>(presenter.panel()->winId()));
    setFloatingWindowState(nullptr);
    EXPECT_FALSE(translucentWindowsAvailable());
}

} // namespace
} // namespace kv::kit

#include "palette/kit/ui/panel_entrance.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kv::kit {
namespace {

// The entrance as the toolkit's picture of the source draws it: what the panel's frames must
// keep looking like.
class PictureOfSourceEntrance : public QGraphicsEffect {
public:
    explicit PictureOfSourceEntrance(double scale) : m_scale(scale) {}

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        const QRectF source(offset, pixmap.deviceIndependentSize());
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(source.center());
        painter->scale(m_scale, m_scale);
        painter->translate(-source.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_scale;
};

// Translucent, antialiased shapes over which the scaled picture's rounding would show.
class Shapes : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()).adjusted(3.5, 2.5, -7, -4), 11, 11);
        p.fillPath(rounded, QColor(40, 90, 200, 150));
        p.setBrush(QColor(250, 180, 20, 210));
        p.setPen(QPen(QColor(10, 10, 10, 120), 1.5));
        p.drawEllipse(QRectF(width() * 0.6, 5.3, 23.7, 19.1));
    }
};

TEST(PanelEntrance, EachFrameLooksAsTheToolkitsPictureOfTheContentWould)
{
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(331, 207);
    auto* content = new QWidget(&window);
    content->setGeometry(0, 0, 331, 207);
    auto* column = new QVBoxLayout(content);
    auto* label = new QLabel(QStringLiteral("Kestrova — first frame"), content);
    column->addWidget(label);
    column->addWidget(new Shapes(content), 1);
    window.show();
    ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible() && content->isVisible(); }));

    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    auto frame = [&](QGraphicsEffect* effect) {
        content->setGraphicsEffect(effect);
        return window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    for (const double scale : {0.94, 0.9731}) {
        SCOPED_TRACE(scale);
        auto* entrance = new PanelEntrance(scheduler, clock, content);
        entrance->appear();
        while (entrance->scale() < scale)
            scheduler.advance(std::chrono::milliseconds(1));
        const double shown = entrance->scale();
        ASSERT_LT(shown, 1.0);
        const QImage first = frame(entrance);
        // A later frame of the same entrance shows the content as it is then, not as the
        // memory kept from the frame before had it.
        label->setText(QStringLiteral("Kestrova — a later frame"));
        const QImage later = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_NE(later, first);
        EXPECT_EQ(later, frame(new PictureOfSourceEntrance(shown)));
        label->setText(QStringLiteral("Kestrova — first frame"));
        EXPECT_EQ(first, frame(new PictureOfSourceEntrance(shown)));
    }
    content->setGraphicsEffect(nullptr);
}

TEST(PanelEntrance, GrowsFromNinetyFourPercent)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PanelEntrance entrance(scheduler, clock);
    EXPECT_DOUBLE_EQ(entrance.scale(), 0.94);
    entrance.appear();
    scheduler.advance(std::chrono::milliseconds(90));
    EXPECT_GT(entrance.scale(), 0.94);
    EXPECT_LT(entrance.scale(), 1.0);
    scheduler.advance(std::chrono::milliseconds(120));
    EXPECT_DOUBLE_EQ(entrance.scale(), 1.0);

    Motion::setAnimationsEnabled(false);
    PanelEntrance still(scheduler, clock);
    still.appear();
    EXPECT_DOUBLE_EQ(still.scale(), 1.0);
    Motion::setAnimationsEnabled(true);
}

} // namespace
} // namespace kv::kit
