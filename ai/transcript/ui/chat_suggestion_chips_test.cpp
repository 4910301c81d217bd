// The wrapping rows of the suggestion chips (the exact fit, the chip wider than the room, no
// width at all) and the chips themselves: a click hands over the whole text even when cut.

#include "ai/transcript/ui/chat_suggestion_chips.h"
#include "palette/kit/kit_environment.h"
#include "testing/screenshots.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Row = ChatFlowLayout::Row;

TEST(ChatFlowLayout, RowsWrapAtTheWidthAndAWideItemStandsAlone)
{
    const auto fixed = [](std::vector<int> widths, std::vector<int> heights = {}) {
        return [widths, heights](int i, std::optional<int> w) {
            const int h = heights.empty() ? 20 : heights[std::size_t(i)];
            return w ? QSize(*w, h) : QSize(widths[std::size_t(i)], h);
        };
    };
    const struct {
        const char* name;
        std::vector<int> widths;
        std::optional<int> maxWidth;
        std::vector<std::vector<int>> rows;
        QSize size;
    } cases[] = {
        {"none", {}, 300, {}, {0, 0}},
        {"wraps past 306", {100, 100, 100}, 306, {{0, 1}, {2}}, {206, 46}},
        {"fits exactly at 312", {100, 100, 100}, 312, {{0, 1, 2}}, {312, 20}},
        {"unbounded is one row", {100, 400, 100}, std::nullopt, {{0, 1, 2}}, {612, 20}},
        {"too wide alone", {50, 500, 50}, 200, {{0}, {1}, {2}}, {200, 72}},
    };
    for (const auto& c : cases) {
        const auto rows = ChatFlowLayout::rows(int(c.widths.size()), c.maxWidth, 6, fixed(c.widths));
        std::vector<std::vector<int>> indices;
        for (const Row& row : rows)
            indices.push_back(row.indices);
        EXPECT_EQ(indices, c.rows) << c.name;
        EXPECT_EQ(ChatFlowLayout::size(rows, c.maxWidth, 6), c.size) << c.name;
    }
    // A row is as tall as its tallest item.
    const auto mixed = ChatFlowLayout::rows(2, 300, 6, fixed({100, 100}, {20, 34}));
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].height, 34);
}

TEST(ChatSuggestionChips, ChipsWrapCutLongTextAndHandOverTheWholeChoice)
{
    kit::KitEnvironment kit;
    ChatSuggestionChips chips(kit);
    const QString longChoice = QStringLiteral("A very long suggested reply that cannot possibly fit in the narrow group at all");
    chips.setChoices({QStringLiteral("Yes"), QStringLiteral("Yes"), longChoice});
    ASSERT_TRUE(chips.chip(0) && chips.chip(1) && chips.chip(2));
    EXPECT_EQ(chips.chip(0)->toolTip(), QStringLiteral("Reply “Yes”"));
    chips.resize(220, chips.heightForWidth(220));
    chips.show();
    QCoreApplication::processEvents();
    // The two short chips share the first row; the long one has a row of its own at the width.
    EXPECT_EQ(chips.chip(0)->y(), chips.chip(1)->y());
    EXPECT_GT(chips.chip(2)->y(), chips.chip(0)->y());
    EXPECT_EQ(chips.chip(2)->width(), 220);
    EXPECT_TRUE(chips.chip(2)->shownText().endsWith(QStringLiteral("…")));
    // A chip given the width it asked for shows its text whole.
    EXPECT_EQ(chips.chip(0)->shownText(), QStringLiteral("Yes"));

    QStringList chosen;
    QObject::connect(&chips, &ChatSuggestionChips::chosen, [&](const QString& c) { chosen << c; });
    QTest::mouseClick(chips.chip(2), Qt::LeftButton);
    QTest::mouseClick(chips.chip(1), Qt::LeftButton);
    EXPECT_EQ(chosen, (QStringList{longChoice, QStringLiteral("Yes")}));

    chips.setChoices({});
    EXPECT_EQ(chips.sizeHint(), QSize(0, 0));
}

// Shown while the interface size changes, the chips take the scaled callout and stand the scaled
// 6 apart.
TEST(ChatSuggestionChips, ChipsFollowTheInterfaceSize)
{
    kit::KitEnvironment kit;
    ChatSuggestionChips chips(kit);
    chips.setChoices({QStringLiteral("Yes"), QStringLiteral("No")});
    chips.resize(chips.sizeHint());
    chips.show();
    QCoreApplication::processEvents();
    const int standard = chips.chip(0)->sizeHint().height();
    kit.setInterfaceSize(InterfaceSize::larger);
    chips.resize(chips.sizeHint());
    QCoreApplication::processEvents();
    EXPECT_EQ(chips.chip(0)->font(), kit.font(kit::FontToken{kit::TextStyle::callout}));
    EXPECT_GT(chips.chip(0)->sizeHint().height(), standard);
    EXPECT_EQ(chips.chip(1)->x() - (chips.chip(0)->geometry().right() + 1), 7);
}

// Tab reaches the chips one by one and the chip that has the keyboard shows it; Space sends it.
TEST(ChatSuggestionChips, TheKeyboardsChipShowsARing)
{
    kit::KitEnvironment kit;
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* chips = new ChatSuggestionChips(kit, &window);
    chips->setChoices({QStringLiteral("Yes"), QStringLiteral("No")});
    chips->resize(chips->sizeHint());
    chips->move(0, 40);
    window.resize(chips->sizeHint() + QSize(20, 60));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ChatSuggestionChip* chip = chips->chip(0);
    const QColor accent = chip->palette().color(QPalette::Highlight);
    const auto accentPixels = [&] { return testing::pixelsNear(chip->grab().toImage(), accent, 0, 40); };
    EXPECT_EQ(accentPixels(), 0);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus()) << "a click leaves the keyboard where it was";
    chip->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(chip->hasFocus());
    EXPECT_GT(accentPixels(), 20);
    QStringList chosen;
    QObject::connect(chips, &ChatSuggestionChips::chosen, [&](const QString& c) { chosen << c; });
    QTest::keyClick(chip, Qt::Key_Space);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("Yes")});
}

// A chip takes clicks on its capsule, padding included, but not in the corners the rounding
// leaves out.
TEST(ChatSuggestionChips, OnlyTheCapsuleTakesClicks)
{
    kit::KitEnvironment kit;
    ChatSuggestionChips chips(kit);
    chips.setChoices({QStringLiteral("Tell me more")});
    chips.resize(chips.sizeHint());
    chips.show();
    QCoreApplication::processEvents();
    ChatSuggestionChip* chip = chips.chip(0);
    ASSERT_TRUE(chip);
    int clicks = 0;
    QObject::connect(&chips, &ChatSuggestionChips::chosen, [&](const QString&) { ++clicks; });
    const int h = chip->height();
    const int w = chip->width();
    const struct {
        QPoint at;
        bool takes;
    } cases[] = {
        {{1, 1}, false},         {{w - 2, h - 2}, false}, {{1, h / 2}, true},
        {{w - 2, h / 2}, true},  {{w / 2, 1}, true},      {{w / 2, h - 2}, true},
    };
    for (const auto& c : cases) {
        const int before = clicks;
        QTest::mouseClick(chip, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(clicks - before, c.takes ? 1 : 0) << c.at.x() << "," << c.at.y();
    }
    EXPECT_FALSE(ChatChipSurface::contains(QSizeF(100, 30), QPointF(2, 2)));
    EXPECT_TRUE(ChatChipSurface::contains(QSizeF(100, 30), QPointF(15, 0.5)));
}

} // namespace
} // namespace kv
