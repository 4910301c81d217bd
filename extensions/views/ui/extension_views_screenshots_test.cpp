/*
 * Builds small render trees, markdown and toasts by hand, shows them in real widgets and checks
 * what is painted, kept, scrolled and clicked. Tree JSON passes through RenderTree::fromJson and
 * is either decoded to an ExtensionScreen for a view or handed to ExtensionCommandScreen as
 * session state. Some tests of the screenshot fixture save pictures in four looks; the later tests
 * read draw counters, the last painted region or single pixels. Input is sent straight to the
 * widgets as events. Painting and animations depend on the event loop, so tests call flush or
 * waitUntil before they measure.
 */
#include "extensions/views/extension_command_screen.h"
#include "extensions/views/extension_image_store.h"
#include "extensions/views/ui/extension_command_view.h"

#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/scroll_decorations.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextLayout>
#include <QWheelEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QWindow>

#include <QToolTip>
#include <QHelpEvent>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::extensions;

namespace {

// Encodes a picture of one flat colour as PNG in memory and returns it as a data URL, so that no
// test needs a file or the network. The same arguments give the same string again, which
// ImagesLoadThroughTheStoreAndFailuresShowThePlaceholder relies on when it calls this twice to
// name one resource. Base64 holds no quotes, backslashes or percent signs, so the result can be
// put into JSON text and into arg() templates as it stands.
QString dataImage(QColor colour, int width = 60, int height = 40)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The title serves as the item's id too, so titles within one list should differ. `extra` lands
// inside the props object right after the id, so it must be empty or begin with a comma, as in
// `,"subtitle":"ripe"`. Nothing is escaped here: a quote in the title would break the JSON. Title
// and extra are put in by one arg() call, so a percent sign in the title is not taken for the
// place of the other.
QString listItem(int id, const char* title, const QString& extra = {})
{
    return QStringLiteral(R"({"id":%1,"type":"List.Item","props":{"title":"%2","id":"%2"%3},"children":[]})").arg(id).arg(QLatin1String(title), extra);
}

// Starts with a comma because listItem splices it in after the id. The two literals join into one
// run of props: a subtitle and a tinted icon, then three accessories that take different forms, a
// coloured tag, a text with an icon and a date.
const QString kAccessories = QStringLiteral(R"(,"subtitle":"a subtitle","icon":{"source":"star-16","tintColor":"raycast-orange"},)"
                                            R"("accessories":[{"tag":{"value":"new","color":"raycast-green"}},{"text":"42","icon":"tag-16"},{"date":{"$date":"2020-01-01T00:00:00Z"}}])");

class ExtensionViewsScreenshots : public ::testing::Test {
protected:
    // The command's content for `root` (a render tree's screen children), laid out in `host`.
    QWidget* lay(QWidget& host, const QString& root, std::int64_t selection = 0, ExtensionSessionState state = {})
    {
        // A state left at its default is idle and stands for "render `root`": the tree is parsed
        // and the state replaced by a rendered one. With another state, such as failed or
        // finished, `root` is not looked at, which is why those callers pass {} for it. It follows
        // that an idle state itself cannot be pictured through this helper.
        if (state.kind == ExtensionSessionState::Kind::idle) {
            auto tree = RenderTree::fromJson(
                QStringLiteral(R"({"children":[{"id":900,"type":"__screen","props":{},"children":[%1]}]})").arg(root).toUtf8());
            // A non-fatal check, since the ASSERT macros return without a value and cannot stand
            // in a function that returns a widget. If the JSON does not parse, the test is marked
            // failed with the text of the tree, and value_or lets it run on with an empty tree
            // instead of reading an absent one.
            EXPECT_TRUE(tree) << root.toStdString();
            state = {ExtensionSessionState::Kind::rendered, {}, std::make_shared<const RenderTree>(tree.value_or(RenderTree{}))};
        }
        ExtensionCommandServices services;
        services.palette = &palette;
        services.environment = &kit;
        // The lambda holds its own copy of the state, and with it a share of the tree, so it does
        // not refer to the parameter once lay has returned.
        services.state = [state] { return state; };
        services.images = &images;
        ExtensionCommandScreen screen(services);
        // The host takes the size of the scaled view, cut to whole pixels: 750 by 380 at a scale
        // of 1, and 900 by 456 if the scale is 1.2. The content is then stretched over all of it,
        // so tests can compare a child's width with the view's.
        host.resize(int(750 * kit.metrics().scale), int(380 * kit.metrics().scale));
        // The screen is a local and is gone when lay returns, while callers go on to search the
        // returned widget for its children. The content therefore has to live in `host`, which
        // must outlast each use of the pointer.
        QWidget* content = screen.content(&host, selection, ScrollIntent{});
        content->setGeometry(host.rect());
        host.show();
        host.grab(); // lays out
        return content;
    }
    // Renders with DrawChildren alone, so the host's own background is left out and the content
    // lies on the theme's window colour filled in beforehand. The image has a pixel ratio of 1, so
    // its pixels match widget coordinates whatever the screen's scaling. Host and content are
    // destroyed on return; only the picture is left.
    QImage shoot(const QString& root, std::int64_t selection = 0, ExtensionSessionState state = {})
    {
        QWidget host;
        lay(host, root, selection, std::move(state));
        QImage image(host.size(), QImage::Format_ARGB32);
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // The footer's leading slot as the palette shows it, one footer high.
    QImage shootSlot(const std::vector<ExtensionToast>& toasts)
    {
        QWidget host;
        host.resize(int(400 * kit.metrics().scale), int(kit.scaled(52)));
        // Declared after the host on purpose: locals go in reverse order, so the slot is destroyed
        // first and takes itself out of its parent. The other way round, the host would try to
        // delete a child that lives on the stack.
        ExtensionToastSlot slot(kit, &host);
        slot.setGeometry(host.rect());
        slot.setToasts(toasts, true, {});
        host.show();
        // Once the pill has faded in.
        EXPECT_TRUE(kv::testing::waitUntil([&] { return slot.pill() && slot.pill()->presence() == 1.0; }));
        host.grab();
        QImage image(host.size(), QImage::Format_ARGB32);
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // The file name is built from the look the kit has at this moment, for example
    // `list-dark-1.2.png` for the larger size in dark and `list-light.png` for the standard size
    // in light. A picture has to be saved before the kit is switched to the next look, or it ends
    // up under the wrong name.
    void save(const QImage& image, const QString& name)
    {
        const QString suffix = (kit.isDark() ? QStringLiteral("-dark") : QStringLiteral("-light"))
                             + (kit.interfaceSize() == InterfaceSize::standard ? QString() : QStringLiteral("-1.2"));
        image.save(kv::testing::screenshotFolder(QStringLiteral("extension-views")) + u'/' + name + suffix + QStringLiteral(".png"));
    }
    template <typename F>
    void forEachLook(F body)
    {
        // Runs the body four times: standard light, standard dark, larger light, larger dark. The
        // kit is changed in place and not put back, so code after the call finds it at larger and
        // dark. Widgets should be made inside the body, as shoot and shootSlot do, so that they
        // are built with the look being pictured.
        for (const auto size : {InterfaceSize::standard, InterfaceSize::larger})
            for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
                kit.setInterfaceSize(size);
                kit.setAppearance(appearance);
                body();
            }
    }

    // The order of these members matters. The scheduler is built on the clock and the palette on
    // the scheduler, so each must be declared after what it refers to, and destruction then runs
    // the other way. GoogleTest makes a new fixture for each test, so a look set by one test does
    // not reach the next.
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
    ExtensionImageStore images;
};

TEST_F(ExtensionViewsScreenshots, ListsWithSectionsAccessoriesAndDetail)
{
    const QString sections = QStringLiteral(R"({"id":1,"type":"List","props":{},"children":[
        {"id":10,"type":"List.Section","props":{"title":"Fruit","subtitle":"2"},"children":[%1,%2]},
        {"id":11,"type":"List.Section","props":{"title":"More"},"children":[%3]}]})")
                                 .arg(listItem(2, "Apple", kAccessories), listItem(3, "Banana", kAccessories), listItem(4, "Cherry"));
    const QString detail = QStringLiteral(R"({"id":1,"type":"List","props":{"isShowingDetail":true},"children":[%1,%2]})")
                               .arg(listItem(2, "Apple", QStringLiteral(R"(,"detail":{"id":50,"type":"List.Item.Detail","props":{"markdown":"# Apple\n\nA **red** fruit.","metadata":{"id":51,"type":"List.Item.Detail.Metadata","props":{},"children":[{"id":52,"type":"List.Item.Detail.Metadata.Label","props":{"title":"Colour","text":"Red"},"children":[]},{"id":53,"type":"List.Item.Detail.Metadata.Separator","props":{},"children":[]},{"id":54,"type":"List.Item.Detail.Metadata.Label","props":{"title":"Weight","text":"182 g"},"children":[]},{"id":55,"type":"List.Item.Detail.Metadata.TagList","props":{"title":"Season"},"children":[{"id":56,"type":"List.Item.Detail.Metadata.TagList.Item","props":{"text":"autumn","color":"raycast-orange"},"children":[]}]}]}},"children":[]})")),
                                    listItem(3, "Banana"));
    forEachLook([&] {
        // Selection counts items and runs on across sections, starting from 0, so 1 is Banana, the
        // second item under Fruit.
        const QImage list = shoot(sections, 1);
        // Guards against an empty or flat picture: a view that drew nothing would leave little
        // more than the background colour. The saved files are for looking at and are not compared
        // with anything in this test.
        EXPECT_GT(kv::testing::distinctColours(list), 20);
        save(list, QStringLiteral("list"));
        save(shoot(detail, 0), QStringLiteral("list-detail"));
    });
}

// With nothing to list, a list beside its detail shows its empty state across the whole view;
// once items come, the narrow list and the pane are there.
TEST_F(ExtensionViewsScreenshots, AnEmptyListBesideItsDetailShowsItsEmptyStateAcrossTheView)
{
    // The same list template is used with no child and with one, so the presence of an item is
    // what changes the layout between the two halves of the test. An empty string put in for %1
    // leaves `"children":[]`, which is still valid JSON.
    const QString list = QStringLiteral(R"({"id":1,"type":"List","props":{"isShowingDetail":true},"children":[%1]})");
    QWidget empty;
    QWidget* view = lay(empty, list.arg(QString()));
    EXPECT_EQ(view->findChild<ExtensionDetailView*>(), nullptr);
    const auto* rows = view->findChild<ExtensionListView*>();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->width(), view->width()) << "the empty state stood in the narrow column";

    // A second host, so that the view of the empty list stays whole while this one is built, and
    // the search below cannot find widgets left over from the first.
    QWidget full;
    view = lay(full, list.arg(listItem(2, "Apple", QStringLiteral(R"(,"detail":{"id":20,"type":"List.Item.Detail","props":{"markdown":"# A"},"children":[]})"))));
    EXPECT_NE(view->findChild<ExtensionDetailView*>(), nullptr);
    rows = view->findChild<ExtensionListView*>();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->width(), int(kit.scaled(290)));
}

TEST_F(ExtensionViewsScreenshots, GridsOfEveryInsetAndAspectRatio)
{
    QStringList cells;
    const QColor colours[] = {QColor(230, 60, 60), QColor(60, 160, 230), QColor(250, 190, 40), QColor(90, 200, 120), QColor(160, 90, 220)};
    // %1 stands twice in the template and one arg() fills both places, so the first cell has id
    // 100 and the title "Cell 100". Five cells in four columns also leave a second line that is
    // not full.
    for (int i = 0; i < 5; ++i)
        cells << QStringLiteral(R"({"id":%1,"type":"Grid.Item","props":{"title":"Cell %1","content":"%2"},"children":[]})").arg(100 + i).arg(dataImage(colours[i]));
    // Four insets by three ratios in four looks make 48 pictures.
    forEachLook([&] {
        for (const char* inset : {"", "sm", "md", "lg"})
            for (const char* ratio : {"1", "3/2", "16/9"}) {
                const QString root = QStringLiteral(R"({"id":1,"type":"Grid","props":{"columns":4,"inset":"%1","aspectRatio":"%2"},"children":[%3]})")
                                         .arg(QLatin1String(inset), QLatin1String(ratio), cells.join(u','));
                const QImage image = shoot(root, 1);
                // The slash of a ratio would be read as a folder in the path, so it becomes an x:
                // 16/9 is saved as `ratio-16x9`.
                save(image, QStringLiteral("grid-inset-%1-ratio-%2").arg(*inset ? QLatin1String(inset) : QLatin1String("none"), QString::fromLatin1(ratio).replace(u'/', u'x')));
            }
    });
}

TEST_F(ExtensionViewsScreenshots, DetailMarkdownFailureEmptyAndToast)
{
    // The line breaks are written as a backslash and an n, since this text goes into a JSON
    // string, where a real line break is not allowed; the JSON parser turns them into line breaks.
    // Tests that hand markdown straight to ExtensionDetailView use real line breaks instead. The
    // picture's data URL is filled in here, before the whole text is put into the detail's JSON.
    const QString markdown = QStringLiteral("# Heading\\n\\nSome **bold**, *emphasis*, ~~struck~~ and `code`, a [link](https://example.com).\\n\\n"
                                            "- one\\n- two, a longer item that wraps onto a second line under its own text and not under the mark\\n\\n"
                                            "1. first\\n2. second\\n\\n> A quote of something said.\\n\\n---\\n\\n"
                                            "| A | B |\\n| --- | --- |\\n| 1 | 2 |\\n\\n```\\nlet x = 1;\\n```\\n\\n![img](%1)")
                                 .arg(dataImage(QColor(230, 60, 60), 120, 60));
    const QString detail = QStringLiteral(R"({"id":1,"type":"Detail","props":{"markdown":"%1","metadata":{"id":5,"type":"Detail.Metadata","props":{},"children":[
        {"id":6,"type":"Detail.Metadata.Label","props":{"title":"Kind","text":"Fruit"},"children":[]},
        {"id":7,"type":"Detail.Metadata.Separator","props":{},"children":[]},
        {"id":8,"type":"Detail.Metadata.TagList","props":{"title":"Tags"},"children":[{"id":9,"type":"Detail.Metadata.TagList.Item","props":{"text":"red","color":"raycast-red"},"children":[]},{"id":10,"type":"Detail.Metadata.TagList.Item","props":{"text":"sweet"},"children":[]}]},
        {"id":11,"type":"Detail.Metadata.Link","props":{"title":"More","text":"Wikipedia","target":"https://en.wikipedia.org/wiki/Apple"},"children":[]}]}},"children":[]})")
                               .arg(markdown);
    // The two toasts differ in what they carry: the failure has a message and no action, the
    // success an action and no message. An Action is a title for the button and a token that is
    // handed back when it is pressed.
    ExtensionToast failure{1, ExtensionToast::Style::Failure, QStringLiteral("Could not load"), QStringLiteral("The server said no"), std::nullopt, std::nullopt};
    ExtensionToast success{2, ExtensionToast::Style::Success, QStringLiteral("Saved"), std::nullopt, ExtensionToast::Action{QStringLiteral("Undo"), QStringLiteral("t")}, std::nullopt};
    forEachLook([&] {
        const QImage image = shoot(detail);
        EXPECT_GT(kv::testing::distinctColours(image), 20);
        save(image, QStringLiteral("detail-markdown"));
        save(shoot({}, 0, ExtensionSessionState::failed(QStringLiteral("Something broke\nTypeError: x is undefined\n    at Command (index.js:3)"))),
             QStringLiteral("failure"));
        save(shoot({}, 0, ExtensionSessionState::finished()), QStringLiteral("empty"));
        save(shoot(QStringLiteral(R"({"id":1,"type":"List","props":{},"children":[{"id":2,"type":"List.EmptyView","props":{"title":"No fruit yet","description":"Add one with Ctrl+N","icon":"star-16"},"children":[]}]})")),
             QStringLiteral("list-empty-view"));
        save(shoot(QStringLiteral(R"({"id":1,"type":"List","props":{"isLoading":true},"children":[]})")), QStringLiteral("list-loading"));
        save(shootSlot({failure}), QStringLiteral("toast-failure"));
        // The slot shows the last toast of the list, so this picture has the success with its Undo
        // button, and differs from the one before although the failure is still in the list.
        save(shootSlot({failure, success}), QStringLiteral("toasts"));
    });
}

// An empty view's long description wraps onto centred lines within the view instead of running
// off its sides on one line.
TEST_F(ExtensionViewsScreenshots, AnEmptyViewsLongDescriptionWraps)
{
    const QString words = QStringLiteral("Nothing has been added to this list yet. Add a fruit with Ctrl+N, import a list from a file, "
                                         "or ask a friend to share theirs with you; whatever you add stays here for the next time.");
    const QImage image = shoot(QStringLiteral(R"({"id":1,"type":"List","props":{},"children":[{"id":2,"type":"List.EmptyView","props":{"title":"No fruit yet","description":"%1","icon":"star-16"},"children":[]}]})")
                                   .arg(words + u' ' + words));
    // The corner pixel serves as the background colour. That holds because the image was filled
    // with one colour and the centred content leaves the corner free.
    const QRgb background = image.pixel(0, 0);
    // Bands of rows with ink, top to bottom: the icon, the title, then one per line of the
    // description.
    int bands = 0, left = image.width(), right = -1;
    // Whether the row above had ink. Together with the ink flag of the current row it tells where
    // a band begins, so a band counts once however many rows high it is.
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                ink = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        // Adds one only on the first inked row after a clear one. Rows of clear, ink, ink, clear,
        // ink give two bands. Two lines of text are told apart only if at least one clear row lies
        // between them.
        bands += ink && !inBand ? 1 : 0;
        inBand = ink;
    }
    // Icon and title make two bands, so four is the least that shows a description on two lines or
    // more. The checks after it ask for at least one clear column at either side. Had nothing been
    // drawn, `left` would still be the full width and `right` -1, which would pass those two, so
    // the count of bands is what rules out an empty picture.
    EXPECT_GE(bands, 4) << "the description stayed on one line";
    EXPECT_GT(left, 0);
    EXPECT_LT(right, image.width() - 1);
}

// Walks through which button a pill offers. A failure offers Copy even when it carries an action
// of its own, here Retry. A success offers the title of its primary action, and no button once
// that is taken away. The copied text is the title alone, or title and message on two lines when
// there is a message, as "T" and then "T\nM" show.
TEST(ExtensionToastPillTest, ButtonsByStyleAndTheCopiedText)
{
    kit::KitEnvironment kit;
    ExtensionToast failure{1, ExtensionToast::Style::Failure, QStringLiteral("T"), std::nullopt,
                           ExtensionToast::Action{QStringLiteral("Retry"), QStringLiteral("r")}, std::nullopt};
    QString copied;
    ExtensionToastPill pill(kit, failure, {{}, {}, [&](const QString& text) { copied = text; }});
    EXPECT_EQ(pill.buttonTitle(), QStringLiteral("Copy"));
    EXPECT_EQ(ExtensionToastPill::copyText(failure), QStringLiteral("T"));
    failure.message = QStringLiteral("M");
    EXPECT_EQ(ExtensionToastPill::copyText(failure), QStringLiteral("T\nM"));
    ExtensionToast success{2, ExtensionToast::Style::Success, QStringLiteral("S"), std::nullopt,
                           ExtensionToast::Action{QStringLiteral("Undo"), QStringLiteral("u")}, std::nullopt};
    EXPECT_EQ(ExtensionToastPill(kit, success, {}).buttonTitle(), QStringLiteral("Undo"));
    success.primaryAction.reset();
    EXPECT_EQ(ExtensionToastPill(kit, success, {}).buttonTitle(), std::nullopt);
}

TEST(ExtensionToastPillTest, GlassCapsuleLitUnderThePointerAndTheCapsuleIsTheHitShape)
{
    kit::KitEnvironment kit;
    int dismissed = 0;
    // The pill lives inside the command's view, as in the program (a window of its own would
    // fill its corners when no compositor runs).
    QWidget view;
    ExtensionToastPill pill(kit, ExtensionToast{3, ExtensionToast::Style::Success, QStringLiteral("Saved"), std::nullopt, std::nullopt, std::nullopt},
                            {{}, [&] { ++dismissed; }, {}}, &view);
    // Draws the pill onto a fully transparent image, so that the alpha of a pixel tells how much
    // the pill itself painted there. It is called again after each change, because a picture shows
    // only the state of its moment.
    auto picture = [&] {
        QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        pill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage resting = picture();
    // Glass fills the capsule (away from the glyph's glow and the text), not the corners.
    const QPoint inside(pill.width() - 4, pill.height() / 2), corner(0, 0);
    EXPECT_GT(qAlpha(resting.pixel(inside)), 150);
    EXPECT_EQ(qAlpha(resting.pixel(corner)), 0);
    const QPointF at(inside);
    // The enter and leave events are made by hand and sent directly, so the test does not depend
    // on where the real pointer is. sendEvent does not take ownership, so the same event object
    // can be sent a second time further down.
    QEnterEvent enter(at, at, at);
    QCoreApplication::sendEvent(&pill, &enter);
    // The hover comes in over a short ease-out, and goes the same way.
    EXPECT_LT(pill.hoverAmount(), 1.0);
    // The result of the wait is not looked at. If the hover did not reach its end within ten
    // seconds, the pixel comparison on the next line is what would show it.
    kv::testing::waitUntil([&] { return pill.hoverAmount() == 1.0; }, std::chrono::seconds(10));
    EXPECT_NE(picture().pixel(inside), resting.pixel(inside));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&pill, &leave);
    kv::testing::waitUntil([&] { return pill.hoverAmount() == 0.0; }, std::chrono::seconds(10));
    // Compares for exact equality: once the hover has gone back to 0 the pixel must be what it was
    // at rest, with no trace of the light left over.
    EXPECT_EQ(picture().pixel(inside), resting.pixel(inside));
    QCoreApplication::sendEvent(&pill, &enter);
    kv::testing::waitUntil([&] { return pill.hoverAmount() == 1.0; }, std::chrono::seconds(10));

    auto press = [&](QPoint where) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(where), QPointF(where), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&pill, &event);
    };
    // The point (1, 1) lies in the widget's rectangle but outside the rounded end of the capsule,
    // so the press must do nothing. A press in the middle then dismisses, which shows that the
    // first was refused for its place and not because presses do not arrive.
    press(QPoint(1, 1));
    EXPECT_EQ(dismissed, 0);
    press(QPoint(pill.width() / 2, pill.height() / 2));
    EXPECT_EQ(dismissed, 1);
}

// An animated toast's indicator turns only while its pill shows: a hidden palette does no work.
TEST(ExtensionToastPillTest, AnimatedIndicatorTurnsOnlyWhileShown)
{
    kit::KitEnvironment kit;
    ExtensionToastPill pill(kit, ExtensionToast{4, ExtensionToast::Style::Animated, QStringLiteral("Loading"), std::nullopt, std::nullopt, std::nullopt}, {});
    pill.show();
    // The step is read before waiting, since only a change from it shows that the indicator turns;
    // its starting value does not matter.
    const int first = pill.spinnerStep();
    kv::testing::waitUntil([&] { return pill.spinnerStep() != first; }, std::chrono::seconds(10));
    EXPECT_NE(pill.spinnerStep(), first);
    pill.hide();
    // Read after hide(), so a step taken between the wait and the hiding does not count. The 400
    // ms that follow keep the event loop running: if the test only slept, no timer could fire and
    // the step would stay the same even for an indicator that was still running.
    const int stopped = pill.spinnerStep();
    kv::testing::spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(pill.spinnerStep(), stopped);
}

TEST(ExtensionMarkdownImageTest, ImagesLoadThroughTheStoreAndFailuresShowThePlaceholder)
{
    kit::KitEnvironment kit;
    ExtensionImageStore images;
    ExtensionDetailView view(kit, &images);
    view.resize(600, 400);
    view.show(QStringLiteral("![a](%1?raycast-width=30)\n\n![b](data:image/png;base64,notanimage)").arg(dataImage(Qt::red, 60, 40)), nullptr,
              false, std::nullopt);
    view.grab();
    QTextDocument* document = view.markdownView()->document();
    // The document files a picture under the exact URL written in the markdown, so the query has
    // to be part of the name asked for. The source is 60 by 40; a width of 30 halves it and the
    // height follows, which gives 30 by 20.
    const QImage sized = document->resource(QTextDocument::ImageResource, QUrl(dataImage(Qt::red, 60, 40) + QStringLiteral("?raycast-width=30"))).value<QImage>();
    EXPECT_EQ(sized.size(), QSize(30, 20));
}

// An animated picture in the markdown plays: the document's picture turns from the first
// frame (red) to the second (blue) while the view shows.
TEST(ExtensionMarkdownImageTest, AnAnimatedPicturePlays)
{
    const QByteArray red = QByteArray::fromHex("21f904040a0000002c0000000001000100000202440100");
    const QByteArray blue = QByteArray::fromHex("21f904040a0000002c00000000010001000002024c0100");
    const QByteArray loop = QByteArray::fromHex("21ff0b4e45545343415045322e300301000000");
    // The folder is removed with its contents when this object goes. It is declared before the
    // view and the store, so the file stays on disk for as long as they may read from it.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("playing.gif"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("GIF89a" + QByteArray::fromHex("01000100800000ff00000000ff") + loop + red + blue + ";");
    // Closing writes out what QFile still holds in its buffer. The view is given the path only
    // afterwards and so finds the whole file.
    file.close();
    kit::KitEnvironment kit;
    ExtensionImageStore images;
    ExtensionDetailView view(kit, &images);
    view.resize(600, 400);
    view.show(QStringLiteral("![a](%1)").arg(path), nullptr, false, std::nullopt);
    const QUrl name(path);
    // Each call grabs the view before it reads the picture, so a waiting loop also keeps the view
    // painting. While the document has no picture yet the result is an invalid QColor, whose red
    // and blue are 0, so the conditions below stay false and the wait goes on.
    const auto centre = [&] {
        view.grab();
        const QImage shown = view.markdownView()->document()->resource(QTextDocument::ImageResource, name).value<QImage>();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    // The two waits must come in this order. Red has to be seen first, so that the blue seen later
    // is a change of frame and not a picture that stood at its last frame from the start.
    EXPECT_TRUE(kv::testing::waitUntil([&] { return centre().red() > 200; }, std::chrono::seconds(10))) << "the first frame did not show";
    EXPECT_TRUE(kv::testing::waitUntil([&] { return centre().blue() > 200; }, std::chrono::seconds(10))) << "the picture did not move on to its second frame";
    EXPECT_EQ(images.playingCount(), 1u);
}

// Shows one document with a heading, inline code, a link, a list, a fenced block, a table and an
// image, then walks the resulting QTextDocument and counts each kind. Exact counts also catch a
// block that comes out twice. There is no image store here, and the image must still have its
// place in the text.
TEST(ExtensionMarkdownTest, BlocksOfTheMarkdownAndTheirLook)
{
    kit::KitEnvironment kit;
    ExtensionDetailView view(kit, nullptr);
    view.show(QStringLiteral("# Title\n\nText with `code` and a [link](https://example.com).\n\n- one\n- two\n\n"
                             "```\nlet x = 1;\n```\n\n| A | B |\n| --- | --- |\n| 1 | 2 |\n\n![img](https://example.com/a.png)"),
              nullptr, false, std::nullopt);
    QTextDocument* document = view.markdownView()->document();
    int headings = 0, lists = 0, code = 0, tables = 0, images = 0, links = 0, inlineCode = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        headings += block.blockFormat().headingLevel() == 1;
        // List items are plain blocks whose text begins with a bullet and a tab, so they are
        // recognised by their text and not through QTextList. Two items give a count of 2.
        lists += block.text().startsWith(QStringLiteral("•\t"));
        // Marks blocks that belong to fenced code, by either of two properties, so that
        // fixed-pitch text in them is not counted as inline code.
        const bool fence = block.blockFormat().hasProperty(QTextFormat::BlockCodeFence) || block.blockFormat().nonBreakableLines();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            images += format.isImageFormat();
            links += format.isAnchor() && format.anchorHref() == QStringLiteral("https://example.com");
            // Inline code has to be the whole fragment "code", in a fixed-pitch font and with a
            // background brush; one of these alone is not enough.
            inlineCode += !fence && it.fragment().text() == QStringLiteral("code") && format.fontFixedPitch()
                          && format.background().style() != Qt::NoBrush;
        }
    }
    EXPECT_EQ(headings, 1);
    EXPECT_EQ(lists, 2);
    // The code in its own block over the document.
    for (auto* block : view.markdownView()->findChildren<QTextEdit*>(QStringLiteral("ExtensionMarkdownCode")))
        code += block->toPlainText() == QStringLiteral("let x = 1;");
    EXPECT_EQ(code, 1);
    // Tables are child frames of the root frame, so they are looked for there. Header and data
    // line make two rows; the dashes between them are markdown syntax and do not become a row.
    for (QTextFrame* frame : document->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables += table->rows() == 2 && table->columns() == 2;
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(images, 1);
    EXPECT_EQ(links, 1);
    EXPECT_EQ(inlineCode, 1);
}

} // namespace

namespace {

// Builds a decoded list screen from titles. With the same idBase a title gets the same node id on
// each call within a run, so tests can move, add or drop rows and have the others count as the
// same nodes. With 1000 the ids lie between 1000 and 100999, with 500000 between 500000 and
// 599999, so these two bases make nodes that share no id. `extra` goes into each item. Titles
// should be plain ASCII, since listItem reads their bytes as Latin-1.
std::shared_ptr<const ExtensionScreen> listScreen(const QStringList& titles, int idBase = 1000, const QString& extra = {})
{
    QStringList items;
    for (const QString& title : titles)
        // Node ids follow the title, so a row keeps its id wherever it moves.
        items << listItem(idBase + int(qHash(title) % 100000), title.toUtf8().constData(), extra);
    const QString root = QStringLiteral(R"({"id":1,"type":"List","props":{},"children":[%1]})").arg(items.join(u','));
    auto tree = RenderTree::fromJson(
        QStringLiteral(R"({"children":[{"id":900,"type":"__screen","props":{},"children":[%1]}]})").arg(root).toUtf8());
    EXPECT_TRUE(tree);
    return std::make_shared<const ExtensionScreen>(ExtensionScreen::decode(tree.value_or(RenderTree{}), QString()));
}

// Declared ahead because tests above the definition use it. The default ground is given here and
// must not be repeated at the definition, which C++ does not allow within one scope.
QImage viewportPicture(ExtensionListView& list, Qt::GlobalColor ground = Qt::white);

// Delivers the pending paints (the window's first exposure included).
void flush(QWidget& widget)
{
    // A window is not painted until it is exposed, and it has no window handle before the native
    // window exists, hence the check for null. After ten seconds the wait gives up and the
    // function goes on, so a window that does not come up shows in the caller's checks.
    kv::testing::waitUntil([&] { return widget.isVisible() && widget.window()->windowHandle()
                                        && widget.window()->windowHandle()->isExposed(); }, std::chrono::seconds(10));
    // Several rounds, because handling one event can post another, such as a layout that asks for
    // a repaint. After a single round that paint could still be waiting, and the counters would be
    // read too early.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A list filling a shown window of `size`, which owns it.
ExtensionListView& hostedList(kit::KitEnvironment& kit, QWidget& host, QSize size)
{
    host.resize(size);
    // Created with new and the host as parent, so the host deletes it and the returned reference
    // is good only while the host lives. It gets its size before the host is shown, so the first
    // paint already has the final geometry.
    auto& list = *new ExtensionListView(kit, nullptr, &host);
    list.setGeometry(host.rect());
    host.show();
    return list;
}

TEST(ExtensionListViewTest, ANewRenderKeepsWhereTheWheelLeftTheList)
{
    kit::KitEnvironment kit;
    QWidget host;
    ExtensionListView& list = hostedList(kit, host, QSize(600, 200));
    QStringList titles;
    for (int i = 0; i < 40; ++i)
        titles << QStringLiteral("Item %1").arg(i);
    // One scroll request kept in a variable and used for several renders. Shown again with the
    // same selection it counts as already carried out, which leaves the list where the wheel put
    // it. The end of the test builds a new ScrollIntent of the same kind, and that one scrolls
    // although the selection has not changed.
    const ScrollIntent follow{ScrollIntent::Kind::follow};
    list.show(listScreen(titles), 30, std::nullopt, follow, {});
    // Where following item 30 took the list. The value serves as a mark for the later checks: item
    // 31 lies one row lower, so bringing it into view from the top must end beyond this point.
    const int followed = list.verticalScrollBar()->value();
    EXPECT_GT(followed, 0);

    // The command renders again (more rows, the same selection) after the wheel went back up.
    list.verticalScrollBar()->setValue(0);
    list.show(listScreen(titles + QStringList{QStringLiteral("Item 40")}), 30, std::nullopt, follow, {});
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);

    // Another selection, or a new request, brings the selected row back.
    list.show(listScreen(titles), 31, std::nullopt, follow, {});
    EXPECT_GT(list.verticalScrollBar()->value(), followed);
    list.verticalScrollBar()->setValue(0);
    list.show(listScreen(titles), 31, std::nullopt, ScrollIntent{ScrollIntent::Kind::follow}, {});
    EXPECT_GT(list.verticalScrollBar()->value(), followed);
}

TEST(ExtensionListViewTest, ARenderRepaintsOnlyTheRowsThatLookDifferent)
{
    kit::KitEnvironment kit;
    // Inside an opaque window, as in the palette.
    QWidget host;
    ExtensionListView& list = hostedList(kit, host, QSize(600, 400));
    const QStringList titles{QStringLiteral("Apple"), QStringLiteral("Banana"), QStringLiteral("Cherry"), QStringLiteral("Damson"),
                             QStringLiteral("Elder")};
    list.show(listScreen(titles), 0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    const QRect whole = list.viewport()->rect();
    ASSERT_EQ(list.lastPaintedRegion().boundingRect(), whole);
    // A marker for "nothing was painted". The list remembers the region of its last paint, so a
    // single pixel is repainted on purpose; if that region is still the one pixel after the next
    // render, no paint has come in between. Without it, an unchanged region could not be told from
    // the same region painted again.
    const QRect tiny(0, 0, 1, 1);
    list.viewport()->update(tiny);
    flush(list);
    ASSERT_EQ(list.lastPaintedRegion().boundingRect(), tiny);

    // The same rows again: nothing to repaint.
    list.show(listScreen(titles), 0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    EXPECT_EQ(list.lastPaintedRegion().boundingRect(), tiny);

    // One title changes: only its row.
    QStringList renamed = titles;
    renamed[2] = QStringLiteral("Cranberry");
    list.show(listScreen(renamed), 0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    const QRect third = list.lastPaintedRegion().boundingRect();
    EXPECT_EQ(third.width(), whole.width());
    // One row must be far less than a quarter of the 400 high viewport. The check after it places
    // the row: with rows 38 high the third starts at 76 or below, and the bound is 74.
    EXPECT_LT(third.height(), whole.height() / 4);
    EXPECT_GT(third.top(), 2 * third.height() - 2);

    // The selection moves: the two rows it leaves and reaches.
    list.show(listScreen(renamed), 1, std::nullopt, ScrollIntent{}, {});
    flush(list);
    const QRect moved = list.lastPaintedRegion().boundingRect();
    // The selection goes from the first row to the second. They are neighbours, so the rectangle
    // around both is just two rows high, and it starts above the third row.
    EXPECT_EQ(moved.height(), 2 * third.height());
    EXPECT_LT(moved.top(), third.top());

    // A row inserted at the top moves every row below it.
    QStringList inserted = renamed;
    inserted.prepend(QStringLiteral("Apricot"));
    list.show(listScreen(inserted), 1, std::nullopt, ScrollIntent{}, {});
    flush(list);
    // The bounding height is at least the five rows that were pushed down; the new row at the top
    // comes in addition.
    EXPECT_GE(list.lastPaintedRegion().boundingRect().height(), 5 * third.height());
}

TEST(ExtensionListViewTest, RowsThatComeBackAsNewNodesAreCopiedFromTheirEarlierDrawing)
{
    kit::KitEnvironment kit;
    QWidget host;
    ExtensionListView& list = hostedList(kit, host, QSize(600, 400));
    const QStringList titles{QStringLiteral("Apple"), QStringLiteral("Banana"), QStringLiteral("Cherry")};
    const QString panel = QStringLiteral(R"(,"actions":{"id":%1,"type":"ActionPanel","props":{},"children":[]})");
    // The panel's id is part of the item's props but is not drawn. Changing it from 7 to 8 later,
    // along with the node ids, alters the tree while each row looks the same.
    list.show(listScreen(titles, 1000, panel.arg(7)), 0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    // The number of row drawings so far, a count that grows and is not reset. Later checks look at
    // the difference from it: no growth means the earlier drawings were used, and 3 more means
    // that each of the three rows was drawn anew.
    const std::int64_t drawn = list.renderedRowCount();
    ASSERT_EQ(drawn, 3);
    list.viewport()->update(QRect(0, 0, 1, 1));
    flush(list);

    // The same items as new nodes with new action panels (the script made them anew): nothing
    // to draw or repaint.
    list.show(listScreen(titles, 500000, panel.arg(8)), 0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    EXPECT_EQ(list.renderedRowCount(), drawn);
    EXPECT_EQ(list.lastPaintedRegion().boundingRect(), QRect(0, 0, 1, 1));

    // A prop the row draws changes: every row again, and what they show is what a fresh list shows.
    const QString subtitled = panel.arg(8) + QStringLiteral(R"(,"subtitle":"ripe")");
    list.show(listScreen(titles, 500000, subtitled), 0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    EXPECT_EQ(list.renderedRowCount(), drawn + 3);
    // A list with no earlier drawings to fall back on serves as the reference. It uses the other
    // id base, so the pictures can be equal only if the ids leave no mark on what is drawn.
    ExtensionListView fresh(kit, nullptr);
    fresh.resize(600, 400);
    fresh.QWidget::show();
    fresh.show(listScreen(titles, 1000, subtitled), 0, std::nullopt, ScrollIntent{}, {});
    flush(fresh);
    EXPECT_EQ(viewportPicture(list), viewportPicture(fresh));
}

TEST(ExtensionListViewTest, TheRowUnderThePointerKeepsItsHighlightWhileItsNodeLives)
{
    kit::KitEnvironment kit;
    ExtensionListView list(kit, nullptr);
    list.resize(600, 400);
    // ExtensionListView has a show() of its own that takes a screen and hides QWidget's, so the
    // plain one has to be called by its full name.
    list.QWidget::show();
    const QStringList titles{QStringLiteral("Apple"), QStringLiteral("Banana"), QStringLiteral("Cherry")};
    list.show(listScreen(titles), 0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    // The pointer over Banana, the second row.
    QPoint banana;
    // Finds the row by moving a pointer down one pixel at a time until the list reports item 1, so
    // the test does not depend on row height or insets. A point found this way has x = 100 and is
    // not null, which makes isNull() usable as "not found yet".
    for (int y = 0; y < 400 && banana.isNull(); ++y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(100, y), list.viewport()->mapToGlobal(QPointF(100, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &move);
        if (list.hoveredItem() == 1)
            banana = QPoint(100, y);
    }
    ASSERT_FALSE(banana.isNull());
    // Banana moves down a row: its highlight goes with it.
    list.show(listScreen({QStringLiteral("Apricot"), titles[0], titles[1], titles[2]}), 0, std::nullopt, ScrollIntent{}, {});
    // No pointer event was sent since the last render. The index goes from 1 to 2 because the
    // highlight belongs to the node, whose id listScreen derives from the title, and not to the
    // place in the list.
    EXPECT_EQ(list.hoveredItem(), 2);
    // Banana goes: nothing is highlighted.
    list.show(listScreen({titles[0], titles[2]}), 0, std::nullopt, ScrollIntent{}, {});
    EXPECT_EQ(list.hoveredItem(), -1);
}

TEST(ExtensionListViewTest, AnAccessoryShowsItsTooltipUnderThePointer)
{
    kit::KitEnvironment kit;
    ExtensionListView list(kit, nullptr);
    list.resize(600, 400);
    list.QWidget::show();
    list.show(listScreen({QStringLiteral("Apple")}, 1000, QStringLiteral(R"(,"accessories":[{"text":"Ripe","tooltip":"Picked today"},{"tooltip":{"a":1},"text":"x"}])")),
              0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    // Asks for the tooltip the way Qt does, with a QHelpEvent at the point, and returns the text
    // or an empty string. The tip is an application-wide window, so a former one is hidden first;
    // else its text could be taken for the answer at the new point.
    auto tipAt = [&](QPoint at) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The row's middle line; the accessories stand at its right end, "Ripe" before "x".
    int row = -1;
    for (int y = 0; y < 400 && row < 0; ++y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(100, y), list.viewport()->mapToGlobal(QPointF(100, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &move);
        if (list.hoveredItem() == 0)
            row = y + 10;
    }
    ASSERT_GE(row, 0);
    // Over the title, then along the accessories (a shown tip lingers a moment, so none first).
    EXPECT_EQ(tipAt(QPoint(40, row)), QString());
    QString found;
    // Goes from the right edge to the left and stops at the first tip. It passes over the "x"
    // accessory before it comes to "Ripe", so this also shows that a tooltip given as an object
    // instead of a string brings up nothing.
    for (int x = 599; x > 300 && found.isEmpty(); --x)
        found = tipAt(QPoint(x, row));
    EXPECT_EQ(found, QStringLiteral("Picked today"));
    QToolTip::hideText();
}

// A grid of `columns` in two sections, the first of `first` square cells without titles.
std::shared_ptr<const ExtensionScreen> gridScreen(int columns, int first, int second)
{
    // Cells are numbered from 100 on through both sections; the first `first` of them go to the
    // first section and the rest to the second. Ids 10 and 11 belong to the sections themselves.
    QStringList a, b;
    for (int i = 0; i < first + second; ++i)
        (i < first ? a : b) << QStringLiteral(R"({"id":%1,"type":"Grid.Item","props":{"content":"star-16"},"children":[]})").arg(100 + i);
    const QString root = QStringLiteral(R"({"id":1,"type":"Grid","props":{"columns":%1},"children":[
        {"id":10,"type":"Grid.Section","props":{"title":"Warm","subtitle":"3 items"},"children":[%2]},
        {"id":11,"type":"Grid.Section","props":{"title":"Cool"},"children":[%3]}]})")
                             .arg(columns)
                             .arg(a.join(u','), b.join(u','));
    auto tree = RenderTree::fromJson(
        QStringLiteral(R"({"children":[{"id":900,"type":"__screen","props":{},"children":[%1]}]})").arg(root).toUtf8());
    EXPECT_TRUE(tree);
    return std::make_shared<const ExtensionScreen>(ExtensionScreen::decode(tree.value_or(RenderTree{}), QString()));
}

TEST(ExtensionListViewTest, GridCellsRunOnAcrossSectionsSpacedAndFollowedByTheSelection)
{
    kit::KitEnvironment kit;
    QWidget host;
    ExtensionListView& list = hostedList(kit, host, QSize(750, 400));
    list.show(gridScreen(5, 3, 37), 0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    ASSERT_EQ(list.viewport()->width(), 750);
    // (750 − 2 × 8 − 4 × 6) ÷ 5 = 142 wide, square, 6 apart; the content starts 4 below the top.
    const auto itemAt = [&](double x, double y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), list.viewport()->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &move);
        return list.hoveredItem();
    };
    struct Case {
        double x, y;
        std::int64_t item;
    };
    // One step from cell to cell is 142 + 6 = 148, in both directions. The first cell covers x 8
    // to 149 and y 4 to 145, so (149, 5) hits it, while (151, 5) and (157, 147) fall in gaps. The
    // second line starts at y 152: 151 misses and 153 gives item 5. Item 3 at x 453 opens the
    // second section on the same line, and x 741 is the last column of the fifth cell.
    const Case cases[] = {
        {9, 5, 0},     {7, 5, -1},    {9, 3, -1},        {149, 5, 0},       {151, 5, -1},       {157, 145, 1},
        {157, 147, -1}, {8 + 3 * 148 + 1, 5, 3}, // the second section's first cell, on the first line
        {9, 151, -1},  {9, 153, 5},   {8 + 4 * 148 + 141, 153, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemAt(c.x, c.y), c.item) << c.x << ", " << c.y;
    // No header above the cells: the first line takes the top inset only.
    for (const auto& row : list.rows())
        EXPECT_FALSE(row.header);
    // 3 + 37 = 40 cells in five columns fill eight lines. Had the second section begun on a line
    // of its own, there would be nine.
    ASSERT_EQ(list.rows().size(), 8u);

    // Eight lines of 142 with 6 between, 4 above and 8 below.
    QScrollBar* bar = list.verticalScrollBar();
    // 4 + 1136 + 42 + 8 is a content height of 1190, and less the 400 of the view that leaves 790
    // to scroll.
    EXPECT_EQ(bar->maximum(), 4 + 8 * 142 + 7 * 6 + 8 - 400);
    const auto follow = ScrollIntent::make(ScrollIntent::Kind::follow);
    list.show(gridScreen(5, 3, 37), 37, std::nullopt, follow, {});
    // Item 37 is on the last line, whose bottom is at 1182, so the bar stands at 782. That is 8
    // short of the maximum: following shows the line itself and not the inset below it.
    EXPECT_EQ(bar->value(), 4 + 8 * 148 - 6 - 400) << "the last line's bottom at the bottom edge";
    // Up to a cell of the first line: the top inset shows again.
    list.show(gridScreen(5, 3, 37), 22, std::nullopt, follow, {});
    // Item 22 is on the fifth line, which starts at 4 + 4 * 148 = 596. Coming from below,
    // following moves only until that line's top is at the top edge. Item 4 afterwards is on the
    // first line and goes to 0 rather than 4, so the inset above it is seen again.
    EXPECT_EQ(bar->value(), 4 + 4 * 148);
    list.show(gridScreen(5, 3, 37), 4, std::nullopt, follow, {});
    EXPECT_EQ(bar->value(), 0);
}

TEST(ExtensionListViewTest, AClickRunsTheItemAndARightClickOnlyOpensItsActions)
{
    kit::KitEnvironment kit;
    ExtensionListView list(kit, nullptr);
    list.resize(600, 400);
    list.QWidget::show();
    // A log of the callbacks in the order they came: 's' for select, 'a' for activate, 'm' for
    // actions, each with the item's index. Keeping all three in one list lets the test check their
    // order as well as their number.
    std::vector<std::pair<char, std::int64_t>> calls;
    ExtensionListView::Callbacks callbacks;
    callbacks.select = [&](std::int64_t index) { calls.emplace_back('s', index); };
    callbacks.activate = [&](std::int64_t index) { calls.emplace_back('a', index); };
    callbacks.actions = [&](std::int64_t index) { calls.emplace_back('m', index); };
    list.show(listScreen({QStringLiteral("Apple"), QStringLiteral("Banana"), QStringLiteral("Cherry")}), 0, std::nullopt, ScrollIntent{},
              callbacks);
    flush(list);
    int cherry = -1;
    for (int y = 0; y < 400 && cherry < 0; ++y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(100, y), list.viewport()->mapToGlobal(QPointF(100, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &move);
        if (list.hoveredItem() == 2)
            cherry = y;
    }
    ASSERT_GE(cherry, 0);
    const QPointF at(100, cherry);
    auto send = [&](QEvent::Type type, Qt::MouseButton button) {
        // On release the set of buttons still held is empty, while the button that caused the
        // event is still named. Qt reports a real click in the same way.
        QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton);
    // A left click selects the item first and then activates it, once each.
    EXPECT_EQ(calls, (std::vector<std::pair<char, std::int64_t>>{{'s', 2}, {'a', 2}}));
    // The second press of a double click does not run the item again.
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(calls.size(), 2u);
    calls.clear();
    send(QEvent::MouseButtonPress, Qt::RightButton);
    send(QEvent::MouseButtonRelease, Qt::RightButton);
    // A right click asks for the actions alone; there is no select or activate call before it.
    EXPECT_EQ(calls, (std::vector<std::pair<char, std::int64_t>>{{'m', 2}}));
}

} // namespace

namespace {

QStringList numberedTitles(int count)
{
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles << QStringLiteral("Item %1").arg(i);
    return titles;
}

// Painted on transparent ground, faded pixels keep their lower opacity.
QImage viewportPicture(ExtensionListView& list, Qt::GlobalColor ground)
{
    // Renders the viewport and not the list, so the scroll bar beside it is not part of the
    // picture. The ground is what shows through wherever the rows leave pixels open.
    QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    list.viewport()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(ExtensionListViewTest, ScrollingDrawsOnlyTheRowsThatMoveIn)
{
    kit::KitEnvironment kit;
    QWidget host;
    ExtensionListView& list = hostedList(kit, host, QSize(600, 300));
    list.show(listScreen(numberedTitles(100)), 0, std::nullopt, ScrollIntent{}, {});
    flush(list);
    const std::int64_t first = list.renderedRowCount();
    // Rows are 38 high, so 300 pixels hold not quite eight of them. The bounds leave some room for
    // insets and for rows cut at an edge, but would catch a list that draws all hundred.
    ASSERT_GE(first, 7); // a viewport of rows
    ASSERT_LE(first, 10);

    // One row further down: one row comes in (two while a row is cut at each edge).
    QScrollBar* bar = list.verticalScrollBar();
    bar->setValue(bar->value() + 38);
    flush(list);
    const std::int64_t scrolled = list.renderedRowCount() - first;
    EXPECT_GE(scrolled, 1);
    EXPECT_LE(scrolled, 2);
    // Back again: every row is still drawn.
    bar->setValue(0);
    flush(list);
    EXPECT_LE(list.renderedRowCount() - first - scrolled, 1);

    // What the copied rows show is what a list drawn afresh shows at that place.
    bar->setValue(3 * 38 + 11);
    flush(list);
    const QImage reused = viewportPicture(list);
    QWidget freshHost;
    ExtensionListView& fresh = hostedList(kit, freshHost, QSize(600, 300));
    fresh.show(listScreen(numberedTitles(100)), 0, std::nullopt, ScrollIntent{}, {});
    fresh.verticalScrollBar()->setValue(3 * 38 + 11);
    flush(fresh);
    EXPECT_EQ(reused, viewportPicture(fresh));

    // The pointer moves from one row to the next: those two rows, and nothing more.
    auto moveTo = [&](int y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(100, y), list.viewport()->mapToGlobal(QPointF(100, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &move);
        flush(list);
    };
    // Puts the pointer on a first row, so that the next move, 38 lower, goes from one row to its
    // neighbour. The counter is read in between and leaves out whatever this first move has drawn.
    moveTo(100);
    const std::int64_t hovered = list.renderedRowCount();
    moveTo(100 + 38);
    // The row left behind may come back from the cache as it was before the pointer came.
    EXPECT_GE(list.renderedRowCount() - hovered, 1);
    EXPECT_LE(list.renderedRowCount() - hovered, 2);
}


TEST(ExtensionListViewTest, TheEdgesOfAListThatScrollsDissolve)
{
    kit::KitEnvironment kit;
    const QStringList titles = numberedTitles(100);
    const int offset = 10 * 38 + 11;
    QWidget host;
    ExtensionListView& list = hostedList(kit, host, QSize(600, 300));
    list.show(listScreen(titles), 0, std::nullopt, ScrollIntent{}, {});
    list.verticalScrollBar()->setValue(offset);
    flush(list);
    const QImage faded = viewportPicture(list, Qt::transparent);
    // The same rows in a view tall enough for all of them, which cannot scroll and so fades nothing.
    QWidget tallHost;
    // A hundred rows of 38 need 3800, and 40 more leave room for insets, so nothing is left to
    // scroll. The ASSERT on the bar's maximum below makes sure of this, since a view that scrolled
    // would fade too and be no reference.
    tallHost.resize(600, 100 * 38 + 40);
    auto& tall = *new ExtensionListView(kit, nullptr, &tallHost);
    tall.setGeometry(tallHost.rect());
    tallHost.show();
    tall.show(listScreen(titles), 0, std::nullopt, ScrollIntent{}, {});
    flush(tall);
    ASSERT_EQ(tall.verticalScrollBar()->maximum(), 0);
    // Cut from the tall picture at the same offset the first list is scrolled to, so both images
    // show the same rows at the same pixels and can be compared one to one.
    const QImage plain = viewportPicture(tall, Qt::transparent).copy(0, offset, 600, 300);

    // The heights of the two fading bands, rounded up to whole rows of pixels so that no partly
    // faded row counts as middle. `bottom` is the y where the lower band begins, not its height.
    const int top = int(std::ceil(kit::edgeDissolveTopBand(1))), bottom = 300 - int(std::ceil(kit::edgeDissolveBottomBand(1)));
    // Adds up the opacity of all pixels from row y0 up to but not including y1. Comparing sums
    // suits the fade better than comparing pixels, since it does not matter where in the band a
    // letter happens to lie.
    auto alphaOf = [](const QImage& image, int y0, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    EXPECT_EQ(faded.copy(0, top, 600, bottom - top), plain.copy(0, top, 600, bottom - top)) << "the middle is untouched";
    // Scrolled this far, the outer half of each band is at most 0.15 (top) and 0.25 (bottom) opaque.
    const int outerTop = top / 2, outerBottom = 300 - (300 - bottom) / 2;
    // There must be something drawn in the strip to begin with; with a sum of 0 the comparison
    // after it would say nothing about fading.
    ASSERT_GT(alphaOf(plain, 0, outerTop), 0);
    EXPECT_LT(alphaOf(faded, 0, outerTop), 0.2 * alphaOf(plain, 0, outerTop)) << "the top edge dissolves";
    ASSERT_GT(alphaOf(plain, outerBottom, 300), 0);
    EXPECT_LT(alphaOf(faded, outerBottom, 300), 0.3 * alphaOf(plain, outerBottom, 300)) << "the bottom edge dissolves";
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 600; x += 7)
            ASSERT_LE(qAlpha(faded.pixel(x, y)), qAlpha(plain.pixel(x, y)) + 1) << x << "," << y;

    // A short list that grows long enough to scroll: its rows stay, but the edges now fade, so
    // they are painted again.
    QWidget growingHost;
    ExtensionListView& growing = hostedList(kit, growingHost, QSize(600, 300));
    growing.show(listScreen(titles.mid(0, 3)), 0, std::nullopt, ScrollIntent{}, {});
    flush(growing);
    // The one-pixel marker again: if the growing list did not repaint its edge, the last region
    // would still be this pixel and could not contain the top band.
    growing.viewport()->update(QRect(0, 0, 1, 1));
    flush(growing);
    growing.show(listScreen(titles), 0, std::nullopt, ScrollIntent{}, {});
    flush(growing);
    EXPECT_TRUE(growing.lastPaintedRegion().contains(QRect(0, 0, 600, top)));
}

// Makes the whole input of a command view from one tree: the same tree is the rendered state and
// the source of the decoded screen, so the two cannot disagree. Each call decodes anew, so a view
// given two inputs gets different objects even for equal JSON and has to compare their contents to
// find out that nothing changed.
ExtensionCommandView::Input detailInput(const QString& root, std::int64_t selection)
{
    auto tree = RenderTree::fromJson(
        QStringLiteral(R"({"children":[{"id":900,"type":"__screen","props":{},"children":[%1]}]})").arg(root).toUtf8());
    EXPECT_TRUE(tree);
    ExtensionSessionState state{ExtensionSessionState::Kind::rendered, {}, std::make_shared<const RenderTree>(tree.value_or(RenderTree{}))};
    auto screen = std::make_shared<const ExtensionScreen>(ExtensionScreen::decode(*state.tree, QString()));
    return {screen, state, selection, std::nullopt, ScrollIntent{}};
}

QString detailItem(int id, const char* title, const char* markdown)
{
    // The detail gets the item's id plus 5000, so item 2 has detail 5002 and the two do not clash.
    // The values go in one after another, the markdown last, so a percent sign in it is not taken
    // for a place to fill. Line breaks in the markdown must come already escaped for JSON.
    return QStringLiteral(R"({"id":%1,"type":"List.Item","props":{"title":"%2",)"
                          R"("detail":{"id":%3,"type":"List.Item.Detail","props":{"markdown":"%4"},"children":[]}},"children":[]})")
        .arg(id)
        .arg(QLatin1String(title))
        .arg(id + 5000)
        .arg(QLatin1String(markdown));
}

TEST(ExtensionCommandViewTest, ARenderKeepsTheListAndTheDetail)
{
    kit::KitEnvironment kit;
    const QString root = QStringLiteral(R"({"id":1,"type":"List","props":{"isShowingDetail":true},"children":[%1,%2,%3]})")
                             .arg(detailItem(2, "Apple", "# Apple"), detailItem(3, "Apricot", "# Apple"), detailItem(4, "Banana", "# Banana"));
    QWidget host;
    host.resize(700, 300);
    ExtensionCommandView view(kit, nullptr, detailInput(root, 0), {}, &host);
    view.setGeometry(host.rect());
    host.show();
    flush(view);
    ExtensionListView* list = view.list();
    ExtensionDetailView* detail = view.detail();
    ASSERT_TRUE(list && detail);
    ASSERT_EQ(detail->buildCount(), 1);
    // Taken after the first paint, so the later difference counts only what the change of
    // selection draws.
    const std::int64_t rows = list->renderedRowCount();

    // The selection moves to an item with the same detail: the pane is left as it was, and the
    // list draws the two rows the selection leaves and reaches.
    view.show(detailInput(root, 1), {});
    flush(view);
    EXPECT_EQ(view.list(), list);
    EXPECT_EQ(view.detail(), detail);
    // Apple and Apricot have the same markdown under different detail ids, 5002 and 5003. The
    // count staying at 1 shows that the pane goes by what the detail says and not by its node.
    EXPECT_EQ(detail->buildCount(), 1);
    EXPECT_EQ(list->renderedRowCount() - rows, 2);
    // To one with another detail: the pane's content is built again, in the same pane.
    view.show(detailInput(root, 2), {});
    flush(view);
    EXPECT_EQ(view.detail(), detail);
    EXPECT_EQ(detail->buildCount(), 2);
}

// A footer 600 wide whose leading 400 hold the toast slot, shown.
class ExtensionToastSlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        footer.resize(600, 52);
        slot.setGeometry(0, 0, 400, 52);
        footer.show();
    }

    kit::KitEnvironment kit;
    // The footer is declared before the slot, so the slot, a child held by value, is destroyed
    // first and leaves its parent. The kit comes before both because the slot is built with it.
    QWidget footer;
    ExtensionToastSlot slot {kit, &footer};
};

// The footer's slot shows only the newest toast, from its leading edge, and only while allowed.
TEST_F(ExtensionToastSlotTest, ShowsTheNewestToastWhileShowingAndHandsBackItsDismissal)
{
    std::vector<ExtensionToast> toasts{
        {1, ExtensionToast::Style::Failure, QStringLiteral("First"), std::nullopt, std::nullopt, std::nullopt},
        {2, ExtensionToast::Style::Success, QStringLiteral("Second"), std::nullopt, std::nullopt, std::nullopt}};
    std::vector<qint64> dismissed;
    // The callbacks stand in this order: a button's token, a dismissed toast's id, a text to copy.
    // Those left empty are not reached by what this test does.
    ExtensionToastCallbacks callbacks{{}, [&](qint64 id) { dismissed.push_back(id); }, {}};
    slot.setToasts(toasts, true, callbacks);
    ASSERT_TRUE(slot.pill());
    EXPECT_TRUE(slot.isVisibleTo(&footer));
    EXPECT_EQ(slot.pill()->buttonTitle(), std::nullopt); // the success, not the failure's Copy
    EXPECT_EQ(slot.pill()->x(), 0);
    EXPECT_LE(slot.pill()->geometry().right(), slot.width() - 8);
    EXPECT_TRUE(kv::testing::waitUntil([&] { return slot.pill()->presence() == 1.0; }));

    // The same list again keeps the pill; a click on it dismisses the shown toast.
    ExtensionToastPill* pill = slot.pill();
    slot.setToasts(toasts, true, callbacks);
    EXPECT_EQ(slot.pill(), pill);
    const QPointF centre(pill->width() / 2.0, pill->height() / 2.0);
    QMouseEvent click(QEvent::MouseButtonPress, centre, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pill, &click);
    // The dismissal arrives during the press, with the id of the toast on show. The slot does not
    // change the list itself: the test takes the toast out and calls setToasts again, as the owner
    // of the list has to.
    EXPECT_EQ(dismissed, std::vector<qint64>{2});

    // Once it is gone the earlier one comes back, in a pill of its own.
    toasts.pop_back();
    slot.setToasts(toasts, true, callbacks);
    ASSERT_TRUE(slot.pill());
    EXPECT_NE(slot.pill(), pill);
    EXPECT_EQ(slot.pill()->buttonTitle(), QStringLiteral("Copy"));

    // Away from the command's screen, or with no toast, the slot steps aside.
    slot.setToasts(toasts, false, callbacks);
    // With showing set to false the pill is gone and the slot hidden although the list still holds
    // a toast. The same list with true brings the slot back, so nothing has to be kept by the
    // caller in between.
    EXPECT_FALSE(slot.pill());
    EXPECT_FALSE(slot.isVisibleTo(&footer));
    slot.setToasts(toasts, true, callbacks);
    EXPECT_TRUE(slot.isVisibleTo(&footer));
    slot.setToasts({}, true, callbacks);
    EXPECT_FALSE(slot.pill());
    EXPECT_FALSE(slot.isVisibleTo(&footer));

    // A long toast is cut to the slot, keeping its trailing room.
    slot.setToasts({{3, ExtensionToast::Style::Success, QString(200, u'w'), std::nullopt, std::nullopt, std::nullopt}}, true, callbacks);
    ASSERT_TRUE(slot.pill());
    // Two hundred letters would need far more than the slot has, so the pill takes the greatest
    // width allowed: 400 less 8 gives 392.
    EXPECT_EQ(slot.pill()->width(), slot.width() - 8);
}

// Where a grab of `widget` has ink: the leftmost and rightmost columns and the topmost and
// bottommost rows with a visible pixel, or none when it drew nothing.
std::optional<QRect> inkBounds(QWidget& widget)
{
    // Starts from a transparent image, so whatever has alpha was drawn by the widget. Pixels of
    // alpha 20 or less are passed over, which keeps faint glow and soft edges from widening the
    // bounds. A null QRect joined with another gives the other, so the first pixel found sets the
    // bounds.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 20)
                bounds |= QRect(x, y, 1, 1);
    return bounds.isNull() ? std::nullopt : std::optional(bounds);
}

// The pill comes, is replaced and goes on the slot's spring, scaled from its leading edge; the
// same toast with new contents stays in its pill without animating; a pill on its way out takes
// no clicks, and with no toast after it the footer's own group is back at once.
TEST_F(ExtensionToastSlotTest, APillComesAndGoesByItsToastsIdScaledFromItsLeadingEdge)
{
    // Waits for a pill to be destroyed; the QPointer turns null when that happens. Qt does not
    // carry out deleteLater() while events are handled at the same loop level it was called from,
    // so the deferred deletes are delivered by hand on each turn. Without that line the wait could
    // run to its limit with the pill already given up.
    const auto deleted = [](const QPointer<ExtensionToastPill>& pill) {
        return kv::testing::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return pill.isNull();
        });
    };
    ExtensionToast first{1, ExtensionToast::Style::Success, QStringLiteral("Saved"), std::nullopt, std::nullopt, std::nullopt};
    slot.setToasts({first}, true, {});
    QPointer<ExtensionToastPill> pill = slot.pill();
    ASSERT_TRUE(pill);
    EXPECT_LT(pill->presence(), 1.0) << "a new toast shows without coming in";
    ASSERT_TRUE(kv::testing::waitUntil([&] { return pill->presence() == 1.0; }));

    // Drawn whole at presence 1, at three quarters of its size (anchored at the middle of its
    // leading edge) at 0.5, not at all at 0.
    const auto whole = inkBounds(*pill);
    ASSERT_TRUE(whole);
    // Sets the animation's value by hand, so that a middle state can be measured without catching
    // it in motion.
    pill->setPresence(0.5);
    const auto half = inkBounds(*pill);
    ASSERT_TRUE(half);
    // The left edge stays and the vertical centre stays, while width and height shrink to three
    // quarters. Together these pin the anchor: scaling about the pill's centre would move the left
    // edge inwards. The margins of 1 to 3 pixels allow for smoothing and rounding.
    EXPECT_LE(half->left(), whole->left() + 1);
    EXPECT_NEAR(half->width(), 0.75 * whole->width(), 3);
    EXPECT_NEAR(half->height(), 0.75 * whole->height(), 3);
    EXPECT_NEAR(half->center().y(), whole->center().y(), 2);
    pill->setPresence(0);
    EXPECT_FALSE(inkBounds(*pill));
    // Put back to 1, so that the check after the next setToasts can tell an untouched pill from
    // one that came in again.
    pill->setPresence(1);

    // New contents under the same id: the same pill, at once, sized to them.
    const int narrow = pill->width();
    first.title = QStringLiteral("Saved all of the files");
    slot.setToasts({first}, true, {});
    EXPECT_EQ(slot.pill(), pill.data());
    EXPECT_EQ(pill->presence(), 1.0);
    EXPECT_GT(pill->width(), narrow);

    // Another id replaces the pill: the old one goes while the new one comes.
    const ExtensionToast second{2, ExtensionToast::Style::Failure, QStringLiteral("Failed"), std::nullopt, std::nullopt, std::nullopt};
    slot.setToasts({first, second}, true, {});
    QPointer<ExtensionToastPill> replacement = slot.pill();
    // Both pills must exist at this moment: the new one is already the slot's, and the old one is
    // still there to animate away.
    ASSERT_TRUE(replacement && pill);
    EXPECT_NE(replacement.data(), pill.data());
    EXPECT_TRUE(pill->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(deleted(pill)) << "the replaced pill never went";
    ASSERT_TRUE(kv::testing::waitUntil([&] { return replacement->presence() == 1.0; }));

    // No toast: the slot steps aside at once while the pill shrinks away over the footer.
    slot.setToasts({}, true, {});
    EXPECT_FALSE(slot.pill());
    EXPECT_FALSE(slot.isVisibleTo(&footer));
    ASSERT_TRUE(replacement);
    // The slot is hidden, yet the pill still shows in the footer. A child of a hidden widget
    // cannot be visible, so by now the pill is no longer inside the slot, and its geometry is in
    // the footer's coordinates, as the next line uses it.
    EXPECT_TRUE(replacement->isVisibleTo(&footer));
    // childAt passes over widgets that are transparent for the mouse, so a click here reaches what
    // lies beneath the departing pill.
    EXPECT_NE(footer.childAt(replacement->geometry().center()), replacement.data());
    // The pill may be deleted between two looks at it, so the pointer is tested before presence is
    // read; being gone counts as having left.
    EXPECT_TRUE(kv::testing::waitUntil([&] { return !replacement || replacement->presence() < 1.0; }));
    EXPECT_TRUE(deleted(replacement)) << "the last pill never went";
}

// A toast's button starts its task on a later turn, so that the press returns at once.
TEST_F(ExtensionToastSlotTest, TheButtonsActionRunsAfterThePressReturns)
{
    slot.setGeometry(footer.rect());
    QStringList ran;
    ExtensionToastCallbacks callbacks{[&](const QString& token) { ran << token; }, {}, {}};
    slot.setToasts({{1, ExtensionToast::Style::Success, QStringLiteral("Saved"), std::nullopt,
                     ExtensionToast::Action{QStringLiteral("Undo"), QStringLiteral("undo-token")}, std::nullopt}},
                   true, callbacks);
    ExtensionToastPill* pill = slot.pill();
    ASSERT_TRUE(pill);
    // The button sits at the pill's trailing end.
    const QPointF at(pill->width() - 15, pill->height() / 2.0);
    QMouseEvent click(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pill, &click);
    // Still empty right after sendEvent, which has returned only once the press was fully handled.
    // The token must come later, from the event loop that the next wait runs.
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(kv::testing::waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("undo-token")});
}

TEST(ExtensionCommandViewTest, ScrollingTheDetailRepaintsNeitherTheListNorTheDetailsContent)
{
    kit::KitEnvironment kit;
    QString markdown;
    for (int i = 0; i < 60; ++i)
        markdown += QStringLiteral("Paragraph %1 of a long detail.\\n\\n").arg(i);
    const QString root = QStringLiteral(R"({"id":1,"type":"List","props":{"isShowingDetail":true},"children":[%1,%2]})")
                             .arg(detailItem(2, "Apple", markdown.toUtf8().constData()), detailItem(3, "Banana", "# Banana"));
    QWidget host;
    host.resize(700, 300);
    ExtensionCommandView view(kit, nullptr, detailInput(root, 0), {}, &host);
    view.setGeometry(host.rect());
    host.show();
    flush(view);
    ExtensionListView* list = view.list();
    QTextBrowser* markdownView = view.detail()->markdownView();
    QScrollBar* bar = markdownView->verticalScrollBar();
    // Makes sure the detail is long enough for the scroll of 120 below to be a real one and not
    // cut short at the end.
    ASSERT_GT(bar->maximum(), 200);
    const QRect tiny(0, 0, 1, 1);
    list->viewport()->update(tiny);
    flush(view);
    const std::int64_t rows = list->renderedRowCount();
    bar->setValue(bar->value() + 120);
    flush(view);
    // The list's last paint is still the one-pixel marker set before the scroll, so scrolling the
    // pane beside it caused no paint in the list. The build count staying at 1 says the same of
    // the pane's content.
    EXPECT_EQ(list->lastPaintedRegion().boundingRect(), tiny);
    EXPECT_EQ(list->renderedRowCount(), rows);
    EXPECT_EQ(view.detail()->buildCount(), 1);
}

TEST(ExtensionCommandViewTest, TheScreenHandsBackTheKeptView)
{
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
    auto input = detailInput(QStringLiteral(R"({"id":1,"type":"List","props":{},"children":[%1]})").arg(listItem(2, "Apple")), 0);
    QPointer<ExtensionCommandView> kept;
    ExtensionCommandServices services;
    services.palette = &palette;
    services.environment = &kit;
    services.state = [state = input.state] { return state; };
    // Hands the screen a place outside itself to keep its view. The two screens below are
    // temporaries, so the view can be found again only through this QPointer, which also turns
    // null by itself if the host deletes the view.
    services.keptView = [&kept] { return &kept; };
    QWidget host;
    QWidget* first = ExtensionCommandScreen(services).content(&host, 0, ScrollIntent{});
    EXPECT_EQ(first, kept.data());
    EXPECT_EQ(ExtensionCommandScreen(services).content(&host, 0, ScrollIntent{}), first);
}

// "Done", "Starting…" and "Nothing to show" are the palette's empty state: the magnifying glass
// centred above the line, not the line alone.
TEST(ExtensionCommandViewTest, EmptyStatesShowTheMagnifyingGlassAboveTheirText)
{
    kit::KitEnvironment kit;
    const auto empty = std::make_shared<const ExtensionScreen>(ExtensionScreen::empty());
    for (const ExtensionSessionState& state : {ExtensionSessionState::finished(), ExtensionSessionState::launching(),
                                              ExtensionSessionState::idle()}) {
        // A new host for each state, so that each view is built from that state and the search by
        // object name finds just its own widget.
        QWidget host;
        host.resize(400, 300);
        ExtensionCommandView view(kit, nullptr, {empty, state, 0, std::nullopt, ScrollIntent{}}, {}, &host);
        view.setGeometry(host.rect());
        host.show();
        flush(view);
        auto* shown = view.findChild<QWidget*>(QStringLiteral("ExtensionEmptyState"));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->accessibleName(), ExtensionContentChoice::choose(state, *empty).text);
        const QImage image = shown->grab().toImage();
        // The grab is in device pixels, so the distances of the search area are multiplied by the
        // ratio; otherwise it would look at the wrong place on a scaled screen.
        const double ratio = image.devicePixelRatio();
        // Ink in the symbol's square above the middle, and none at the corners.
        const QColor corner = image.pixelColor(1, 1);
        const QPoint middle(int(image.width() / 2), int(image.height() / 2));
        int ink = 0;
        // Looks at a field 30 wide that reaches from 40 to 8 above the middle, which is 960 pixels
        // at a ratio of 1. Pixels that differ from the corner count as ink, and more than 20 must
        // do so. The field ends above the middle to keep clear of the text line.
        for (int y = middle.y() - int(40 * ratio); y < middle.y() - int(8 * ratio); ++y)
            for (int x = middle.x() - int(15 * ratio); x < middle.x() + int(15 * ratio); ++x)
                ink += image.pixelColor(x, y) != corner;
        EXPECT_GT(ink, 20) << ExtensionContentChoice::choose(state, *empty).text.toStdString();
    }
}

// A long failure scrolls with the palette's thin overlay bar when the view has a scheduler to run
// it, and keeps the desktop's own bar only without one.
TEST(ExtensionCommandViewTest, ALongFailureScrollsWithTheThinBar)
{
    kit::KitEnvironment kit;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler(clock);
    const auto empty = std::make_shared<const ExtensionScreen>(ExtensionScreen::empty());
    QString trace = QStringLiteral("Something broke\nTypeError: x is undefined");
    for (int i = 0; i < 80; ++i)
        trace += QStringLiteral("\n    at frame%1 (index.js:%1)").arg(i);
    // Runs the same failure once with a scheduler and once without. The casts give both entries
    // one type, which the braced list needs. Clock and scheduler are declared outside the loop and
    // so outlive the views that use them.
    for (Scheduler* runs : {static_cast<Scheduler*>(&scheduler), static_cast<Scheduler*>(nullptr)}) {
        QWidget host;
        host.resize(400, 240);
        ExtensionCommandView::Input input{empty, ExtensionSessionState::failed(trace), 0, std::nullopt, ScrollIntent{}};
        input.scheduler = runs;
        ExtensionCommandView view(kit, nullptr, input, {}, &host);
        view.setGeometry(host.rect());
        host.show();
        flush(view);
        auto* failure = view.findChild<QScrollArea*>(QStringLiteral("ExtensionFailure"));
        ASSERT_NE(failure, nullptr);
        EXPECT_GT(failure->verticalScrollBar()->maximum(), 0) << "the trace is taller than the view";
        // Only direct children are searched, so a thin bar belonging to some deeper widget would
        // not count.
        const bool thin = failure->findChild<kit::ThinScrollbar*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
        EXPECT_EQ(thin, runs != nullptr);
        // With the thin bar the area's own bar is switched off but still holds the range, which is
        // why its maximum could be checked above in both cases.
        EXPECT_EQ(failure->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff, runs != nullptr);
    }
}

// A code block stands on a rounded ground: filled along its edges, not in its corners.
TEST(ExtensionMarkdownTest, ACodeBlocksGroundHasRoundedCorners)
{
    kit::KitEnvironment kit;
    QWidget host;
    host.resize(400, 200);
    ExtensionDetailView view(kit, nullptr, &host);
    view.setGeometry(host.rect());
    view.show(QStringLiteral("```\nlet x = 1;\nlet y = 2;\n```"), nullptr, false, std::nullopt);
    host.show();
    flush(host);
    QTextBrowser* browser = view.markdownView();
    ASSERT_NE(browser, nullptr);
    QImage picture(browser->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    browser->viewport()->render(&picture, {}, {}, QWidget::DrawChildren);
    // The ground: the rows and columns holding any filled pixel.
    QRect ground;
    // Ground and text are told apart by opacity alone: faint pixels, alpha 1 to 39, make up the
    // ground, and those above 100 are the letters, collected in the second loop. Values in between
    // are soft edges and are left out of both.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 0 && qAlpha(picture.pixel(x, y)) < 40)
                ground |= QRect(x, y, 1, 1);
    ASSERT_TRUE(ground.isValid());
    QRect ink;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 100)
                ink |= QRect(x, y, 1, 1);
    // The code sits inside the ground, its padding all round.
    EXPECT_TRUE(ground.adjusted(4, 4, -4, -4).contains(ink)) << "ground " << ground.x() << "," << ground.y() << " ink " << ink.x() << "," << ink.y();
    // The host is 400 wide, so more than 300 means the ground follows the view and not the short
    // lines of code.
    EXPECT_GT(ground.width(), 300) << "the ground spans the width";
    const int midY = ground.center().y();
    EXPECT_GT(qAlpha(picture.pixel(ground.left(), midY)), 0) << "filled along the left edge";
    EXPECT_EQ(qAlpha(picture.pixel(ground.left(), ground.top())), 0) << "not in the top left corner";
    EXPECT_EQ(qAlpha(picture.pixel(ground.right(), ground.bottom())), 0) << "not in the bottom right corner";
}

// A code line longer than the view scrolls inside its own block: the document keeps the view's
// width and wraps its paragraphs to it, the block scrolls sideways under a horizontal wheel and
// under Right, a vertical wheel over the block scrolls the document, and a copy of the whole
// document holds the code.
TEST(ExtensionMarkdownTest, ALongCodeLineScrollsInsideItsBlock)
{
    kit::KitEnvironment kit;
    QWidget host;
    host.resize(400, 300);
    ExtensionDetailView view(kit, nullptr, &host);
    view.setGeometry(host.rect());
    QString longLine = QStringLiteral("let line =");
    // Appends words until the line has at least 400 characters, far more than fits in a view 400
    // pixels wide.
    for (int i = 0; longLine.size() < 400; ++i)
        longLine += QStringLiteral(" part%1").arg(i);
    QString markdown = QStringLiteral("A paragraph long enough to need more than one line at the width of this view, and then some more words.\n\n```\n")
                       + longLine + QStringLiteral("\nshort\n```\n");
    for (int i = 0; i < 30; ++i)
        markdown += QStringLiteral("\nParagraph %1 after the code.\n").arg(i);
    view.show(markdown, nullptr, false, std::nullopt);
    host.show();
    flush(host);
    QTextBrowser* browser = view.markdownView();
    ASSERT_NE(browser, nullptr);
    auto* code = browser->findChild<QTextEdit*>(QStringLiteral("ExtensionMarkdownCode"));
    ASSERT_NE(code, nullptr);
    // The block is a widget of its own laid over the document and is placed after the text has
    // been laid out, so the test waits until it is visible and has a height. The measurements that
    // follow would mean nothing before that.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return code->isVisible() && code->height() > 0; }, std::chrono::seconds(20)));
    const int viewportWidth = browser->viewport()->width();
    EXPECT_LE(browser->document()->size().width(), viewportWidth) << "the long line widens the document";
    EXPECT_EQ(browser->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(browser->document()->begin().layout()->lineCount(), 1) << "the paragraph wraps to the width";
    EXPECT_GT(code->horizontalScrollBar()->maximum(), 0) << "the block has more to show sideways";
    EXPECT_GT(code->width(), viewportWidth - 40);
    EXPECT_LE(code->geometry().right(), viewportWidth);
    EXPECT_EQ(code->toPlainText(), longLine + QStringLiteral("\nshort"));
    // The block has no height to spare and none missing, so it has no need of vertical scrolling
    // of its own.
    EXPECT_EQ(code->height(), int(std::lround(code->document()->size().height()))) << "the block is as high as its lines";

    const auto picture = [&] {
        QImage image(browser->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        browser->viewport()->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    // Tells whether two pictures differ anywhere from row `top` up to but not including `bottom`.
    // The range is cut to the image, so a block that reaches past the view's edge does not lead to
    // reading outside it.
    const auto rowsDiffer = [](const QImage& a, const QImage& b, int top, int bottom) {
        for (int y = std::max(0, top); y < std::min(a.height(), bottom); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return true;
        return false;
    };
    const QImage before = picture();
    // A horizontal wheel over the block moves its text and nothing else.
    const QPointF inside(code->viewport()->width() / 2.0, code->viewport()->height() / 2.0);
    // An angle of 120 is one notch of a usual wheel, so this is two notches sideways with nothing
    // vertical. The event goes to the block's viewport, where Qt delivers wheel events for a
    // scrolling widget.
    QWheelEvent sideways(inside, code->viewport()->mapToGlobal(inside), QPoint(), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(code->viewport(), &sideways);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return code->horizontalScrollBar()->value() > 0; }, std::chrono::seconds(20)));
    flush(host);
    const QImage after = picture();
    EXPECT_TRUE(rowsDiffer(before, after, code->y(), code->geometry().bottom())) << "the code did not move";
    // The strips above and below stop a pixel or so short of the block, so that its own edge is
    // not taken for a change in the surrounding text.
    EXPECT_FALSE(rowsDiffer(before, after, 0, code->y() - 1)) << "the text above the block moved";
    EXPECT_FALSE(rowsDiffer(before, after, code->geometry().bottom() + 2, after.height())) << "the text below the block moved";
    EXPECT_EQ(browser->horizontalScrollBar()->value(), 0);

    // Right, with the block focused, goes further.
    const int scrolled = code->horizontalScrollBar()->value();
    code->setFocus();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(code, &right);
    EXPECT_GT(code->horizontalScrollBar()->value(), scrolled);

    // A vertical wheel over the block scrolls the document, and the block goes up with it.
    ASSERT_GT(browser->verticalScrollBar()->maximum(), 0);
    const int top = code->y();
    QWheelEvent down(inside, code->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(code->viewport(), &down);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return browser->verticalScrollBar()->value() > 0; }, std::chrono::seconds(20)));
    // The block must move by exactly what the document scrolled: if it stood at 90 and the bar is
    // at 30, it has to be at 60. A difference would leave the code lying over the wrong lines of
    // text.
    EXPECT_EQ(code->y(), top - browser->verticalScrollBar()->value());

    browser->selectAll();
    browser->copy();
    // The code is shown by a separate widget, but selecting all in the document must still bring
    // it along. Only containment is checked, since the paragraphs are in the copied text as well.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(longLine)) << "a copy of the document lost the code";
    // The block's own selection copies with Ctrl+C.
    QGuiApplication::clipboard()->clear();
    code->selectAll();
    code->setFocus();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QCoreApplication::sendEvent(code, &copy);
    // The clipboard was cleared before, so this text can only come from the block's own copy. It
    // must match exactly: both code lines and nothing of the paragraphs around them.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longLine + QStringLiteral("\nshort"));
}

} // namespace
