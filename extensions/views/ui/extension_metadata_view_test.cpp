/*
 * Checks the metadata code at two levels. The first tests call the ExtensionMetadata and
 * FlowLayout functions directly on small JSON trees and plain sizes. The others show an
 * ExtensionDetailView in a real host window through DetailFixture and then read the geometry,
 * pixels and opened links of the widgets it made. They share the kMetadata tree, so its order and
 * number of items are built into the indices and counts expected below.
 */
#include "extensions/views/ui/extension_metadata_view.h"

#include "extensions/views/ui/extension_command_view.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QMouseEvent>
#include <QTextBrowser>

#include "testing/fake_xdg_open.h"

#include <gtest/gtest.h>

namespace kv::extensions {
namespace {

using namespace std::chrono_literals;


// A tree that does not parse fails the test but still gives an empty node, so the caller runs on
// and the message shows the JSON at fault.
RenderNode node(const char* json)
{
    const auto parsed = RenderNode::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
    EXPECT_TRUE(parsed) << json;
    return parsed.value_or(RenderNode{});
}

// Label, separator, link, tag list, label: five children, four of them rows when inline. A list
// item's detail names its items with the list's prefix.
const char* kMetadata = R"({"id":1,"type":"Detail.Metadata","props":{},"children":[
    {"id":2,"type":"Detail.Metadata.Label","props":{"title":"Size","text":3},"children":[]},
    {"id":3,"type":"List.Item.Detail.Metadata.Separator","props":{},"children":[]},
    {"id":4,"type":"List.Item.Detail.Metadata.Link","props":{"title":"Home","target":"https://example.com/a"},"children":[]},
    {"id":5,"type":"Detail.Metadata.TagList","props":{"title":"Tags"},"children":[
        {"id":6,"type":"Detail.Metadata.TagList.Item","props":{"text":"red","color":"raycast-red"},"children":[]},
        {"id":7,"type":"Detail.Metadata.TagList.Item","props":{"text":"plain"},"children":[]}]},
    {"id":8,"type":"Detail.Metadata.Label","props":{"title":"Kind","text":{"value":"a"}},"children":[]}]})";

TEST(ExtensionMetadataTest, ItemsLabelTextsAndLinks)
{
    const RenderNode metadata = node(kMetadata);
    EXPECT_EQ(ExtensionMetadata::items(metadata, false).size(), 5u);
    const auto rows = ExtensionMetadata::items(metadata, true);
    ASSERT_EQ(rows.size(), 4u);
    // With the separator gone the link moves from index 2 to 1; later tests rely on the same shift
    // when they pick the link's row. Its type also shows that the list's prefix is accepted.
    EXPECT_EQ(rows[1]->type, QStringLiteral("List.Item.Detail.Metadata.Link"));

    struct Case {
        const char* json;
        const char* text;
    };
    // Numbers and Booleans read as text and an object gives its "value", while an array or a
    // missing property gives an empty string.
    const Case labels[] = {
        {R"({"id":1,"type":"Detail.Metadata.Label","props":{"text":3},"children":[]})", "3"},
        {R"({"id":1,"type":"Detail.Metadata.Label","props":{"text":{"value":"a"}},"children":[]})", "a"},
        {R"({"id":1,"type":"Detail.Metadata.Label","props":{"text":true},"children":[]})", "true"},
        {R"({"id":1,"type":"Detail.Metadata.Label","props":{"text":["x"]},"children":[]})", ""},
        {R"({"id":1,"type":"Detail.Metadata.Label","props":{},"children":[]})", ""},
    };
    for (const Case& c : labels)
        EXPECT_EQ(ExtensionMetadata::labelText(node(c.json)), QString::fromUtf8(c.text)) << c.json;
    // A date reads as an abbreviated date with a short time.
    const QString date = ExtensionMetadata::labelText(
        node(R"({"id":1,"type":"Detail.Metadata.Label","props":{"text":{"$date":"2026-01-09T12:00:00Z"}},"children":[]})"),
        QLocale(QLocale::English, QLocale::UnitedStates));
    // Only parts are compared, because the full text depends on ICU's locale data and the
    // machine's time zone. Noon UTC on the 9th falls in January 2026 in every zone, and the colon
    // shows that a time is included.
    EXPECT_TRUE(date.contains(QStringLiteral("Jan")) && date.contains(QStringLiteral("2026")) && date.contains(u':')) << date.toStdString();

    const RenderNode noTarget = node(R"({"id":1,"type":"Detail.Metadata.Link","props":{"text":"Docs"},"children":[]})");
    const RenderNode notAnAddress = node(R"({"id":1,"type":"Detail.Metadata.Link","props":{"text":"Docs","target":"not an address"},"children":[]})");
    const RenderNode captionless = node(R"({"id":1,"type":"Detail.Metadata.Link","props":{"target":"https://example.com"},"children":[]})");
    // Both bad links have no address, yet the second keeps its "text" as caption below. Only the
    // link without a "text" falls back to its target.
    EXPECT_FALSE(ExtensionMetadata::linkAddress(noTarget));
    EXPECT_FALSE(ExtensionMetadata::linkAddress(notAnAddress));
    EXPECT_EQ(ExtensionMetadata::linkAddress(captionless), QUrl(QStringLiteral("https://example.com")));
    EXPECT_EQ(ExtensionMetadata::linkCaption(captionless), QStringLiteral("https://example.com"));
    EXPECT_EQ(ExtensionMetadata::linkCaption(notAnAddress), QStringLiteral("Docs"));
}

// Each set of sizes goes through both static functions, since the layout works only if the
// measured room and the placed corners agree.
TEST(ExtensionMetadataTest, FlowLayoutWrapsOnlyPastTheRightEdge)
{
    const std::vector<QSizeF> three{{40, 10}, {40, 10}, {40, 12}};
    // 40 + 4 + 40 = 84 fits in 100; the third starts a row at the leading edge.
    EXPECT_EQ(FlowLayout::sizeThatFits(100, three, 4), QSizeF(84, 10 + 4 + 12));
    EXPECT_EQ(FlowLayout::placements(QRectF(0, 0, 100, 50), three, 4), (std::vector<QPointF>{{0, 0}, {44, 0}, {0, 14}}));
    // No width: one row of everything and its gaps.
    EXPECT_EQ(FlowLayout::sizeThatFits(std::nullopt, three, 4), QSizeF(128, 12));
    // Ending exactly on the edge keeps the row.
    EXPECT_EQ(FlowLayout::sizeThatFits(84, three, 4), QSizeF(84, 26));
    // Bounds away from the origin show that wrapping is measured from the left edge: the right
    // edge is 10 + 84 = 94, the second item ends there exactly, and the third starts at y 5 + 10 +
    // 4 = 19.
    EXPECT_EQ(FlowLayout::placements(QRectF(10, 5, 84, 50), three, 4), (std::vector<QPointF>{{10, 5}, {54, 5}, {10, 19}}));
    // Too wide for the room: alone on its row at its own width, never first pushed down.
    const std::vector<QSizeF> wide{{150, 10}, {20, 10}};
    EXPECT_EQ(FlowLayout::sizeThatFits(100, wide, 4), QSizeF(150, 24));
    // If the first item could wrap, it would land below an empty row at y 4 instead of 0.
    EXPECT_EQ(FlowLayout::placements(QRectF(0, 0, 100, 50), wide, 4), (std::vector<QPointF>{{0, 0}, {0, 14}}));
    EXPECT_EQ(FlowLayout::sizeThatFits(100, {}, 4), QSizeF(0, 0));
}

// The order of the members matters: the host deletes the view as its child, and being declared
// after the kit it is destroyed first, so the view never outlives its environment. The image store
// is null, so these tests load no pictures.
struct DetailFixture {
    kit::KitEnvironment kit;
    QWidget host;
    ExtensionDetailView* view = new ExtensionDetailView(kit, nullptr, &host);
    RenderNode metadata = node(kMetadata);

    DetailFixture()
    {
        host.resize(700, 500);
        view->setGeometry(host.rect());
        host.show();
    }
    // Events are processed before returning so that pending layout work is done and the tests can
    // read final geometry.
    void show(const std::optional<QString>& markdown, bool stacks, bool loading = false, const RenderNode* meta = nullptr)
    {
        view->show(markdown, meta, stacks, std::nullopt, loading);
        QCoreApplication::processEvents();
    }
};

TEST(ExtensionDetailBodyTest, TheDetailScreenPutsTheMetadataInAColumnBesideTheMarkdown)
{
    DetailFixture f;
    f.show(QStringLiteral("# Title\n\nBody"), false, false, &f.metadata);
    ASSERT_TRUE(f.view->markdownView() && f.view->metadataView());
    EXPECT_FALSE(f.view->metadataView()->isInline());
    // Climbs from the metadata view to its content widget, then to the scroll area's viewport,
    // then to the area itself; another widget in between would make the cast fail.
    auto* area = qobject_cast<QScrollArea*>(f.view->metadataView()->parentWidget()->parentWidget()->parentWidget());
    ASSERT_TRUE(area);
    EXPECT_EQ(area->width(), 240);
    auto* line = f.view->findChild<QWidget*>(QStringLiteral("ExtensionDetailSeparator"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->width(), 1);
    // QRect's right() is the last column inside the rectangle, so one more is where the neighbour
    // has to begin.
    EXPECT_EQ(line->geometry().right() + 1, area->geometry().left());
    // Every item, the separator line included, each as a title over its value.
    const auto& items = f.view->metadataView()->itemViews();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1]->height(), 1);
    EXPECT_TRUE(items[0]->findChild<QLabel*>());
}

TEST(ExtensionDetailBodyTest, TheListPaneStacksInlineRowsUnderTheMarkdownOnAlternateGrounds)
{
    DetailFixture f;
    f.show(QStringLiteral("Body"), true, false, &f.metadata);
    ASSERT_TRUE(f.view->markdownView() && f.view->metadataView());
    ExtensionMetadataView* rows = f.view->metadataView();
    EXPECT_TRUE(rows->isInline());
    ASSERT_EQ(rows->itemViews().size(), 4u); // the separator is dropped
    // The markdown and the rows scroll together, the rows 20 below the markdown.
    EXPECT_FALSE(f.view->findChild<QWidget*>(QStringLiteral("ExtensionDetailSeparator")));
    // The two widgets need not share a parent, so both edges are mapped to the detail view before
    // they are compared.
    const QPoint markdownBottom = f.view->markdownView()->mapTo(f.view, QPoint(0, f.view->markdownView()->height()));
    const QPoint rowsTop = rows->mapTo(f.view, QPoint(0, 0));
    EXPECT_EQ(rowsTop.y() - markdownBottom.y(), 8 + 20);
    EXPECT_EQ(rows->mapTo(f.view, QPoint(0, 0)).x(), 16);
    for (QWidget* row : rows->itemViews())
        EXPECT_GE(row->height(), 28);
    // The first and third rows lie on the faint ground, the second and fourth do not, counted
    // after the separator went.
    const QImage picture = rows->grab().toImage();
    // Samples two pixels below the row's top, inside its padding of 4, and halfway across, so
    // neither text nor a rounded corner can colour the pixel. Row geometry is relative to the
    // grabbed view and matches the picture's coordinates.
    auto groundAt = [&](int i) {
        const QRect row = rows->itemViews()[std::size_t(i)]->geometry();
        return picture.pixelColor(row.center().x(), row.top() + 2);
    };
    EXPECT_NE(groundAt(0), groundAt(1));
    EXPECT_EQ(groundAt(0), groundAt(2));
    EXPECT_EQ(groundAt(1), groundAt(3));

    // Without markdown the rows start at the top.
    f.show(std::nullopt, true, false, &f.metadata);
    // The same view is shown a second time, so this also proves that the earlier markdown widget
    // is gone.
    ASSERT_TRUE(f.view->metadataView());
    EXPECT_FALSE(f.view->markdownView());
    EXPECT_EQ(f.view->metadataView()->mapTo(f.view, QPoint(0, 0)).y(), 8);
}

TEST(ExtensionDetailBodyTest, LoadingShowsOnlyWhileThereIsNoMarkdown)
{
    DetailFixture f;
    for (const bool stacks : {false, true}) {
        SCOPED_TRACE(stacks);
        // QString() makes an optional that holds an empty string, not an empty optional, so empty
        // markdown has to count as none. The three calls on one view then cover loading, text
        // arriving while still loading, and loading ended with nothing to show.
        f.show(QString(), stacks, true);
        auto* loading = qobject_cast<QLabel*>(f.view->loadingView());
        ASSERT_TRUE(loading);
        EXPECT_EQ(loading->text(), QStringLiteral("Loading…"));
        f.show(QStringLiteral("Ready"), stacks, true);
        EXPECT_FALSE(f.view->loadingView());
        f.show(QString(), stacks, false);
        EXPECT_FALSE(f.view->loadingView());
    }
}

TEST(ExtensionDetailBodyTest, LinksOpenThroughTheDesktop)
{
    DetailFixture f;
    testing::FakeXdgOpen opener;
    f.show(QStringLiteral("[docs](https://example.com/docs)"), true, false, &f.metadata);
    // The markdown's link.
    QTextBrowser* markdown = f.view->markdownView();
    ASSERT_TRUE(markdown);
    Q_EMIT markdown->anchorClicked(QUrl(QStringLiteral("https://example.com/docs")));
    // The metadata's link row.
    QWidget* link = f.view->metadataView()->itemViews()[1];
    // The row's right margin is 8, so 12 from the edge falls 4 pixels inside the right-aligned
    // value. The widget found there gets the events directly, because the row itself does not
    // handle clicks.
    QWidget* value = link->childAt(link->width() - 12, link->height() / 2);
    ASSERT_TRUE(value);
    const QPointF at(value->width() - 2, value->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, value->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, at, value->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(value, &down);
    QCoreApplication::sendEvent(value, &up);
    // The links are opened by separate processes, so the test waits for both to be recorded, for
    // at most 20 seconds, before comparing.
    EXPECT_TRUE(testing::waitUntil([&] { return opener.opened().size() == 2; }, 20s));
    QStringList opened = opener.opened();
    opened.sort(); // two openers run side by side
    EXPECT_EQ(opened, (QStringList{QStringLiteral("https://example.com/a"), QStringLiteral("https://example.com/docs")}));
}

} // namespace
} // namespace kv::extensions

