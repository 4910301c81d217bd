// The Emoji pane offscreen over in-memory settings: the column picker and the skin-tone chips
// write the settings the emoji screen reads and follow changes made elsewhere; screenshots in
// the build folder ("screenshots/settings-window").

#include "settings_window/panes/emoji_column_picker.h"
#include "settings_window/settings_window_fixture.h"
#include "testing/screenshots.h"
#include "palette/kit/ui/corner_shape_check.h"

#include <QToolButton>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(EmojiSettingsPane, ColumnsAndSkinToneWriteTheirSettings)
{
    testing::SettingsWindowRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::emoji);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    const QList<EmojiColumnCountOption*> options = form->findChildren<EmojiColumnCountOption*>();
    ASSERT_EQ(options.size(), 5);
    QList<int> counts, checked;
    for (EmojiColumnCountOption* option : options) {
        counts << option->columns();
        if (option->isChecked())
            checked << option->columns();
    }
    EXPECT_EQ(counts, (QList<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(checked, QList<int>{8});
    EXPECT_EQ(options[2]->accessibleName(), QStringLiteral("8 columns"));
    EXPECT_GT(options[0]->width(), 24) << "the five options share the row";
    EXPECT_EQ(options[0]->width(), options[4]->width());
    EXPECT_LE(options[0]->pictureRect().width(), 72);
    options[4]->click();
    EXPECT_EQ(rig.settings.emojiGridColumns.value(), EmojiGridColumns::ten);
    options[4]->click();
    EXPECT_TRUE(options[4]->isChecked()) << "choosing the chosen option keeps it chosen";
    rig.settings.emojiGridColumns.set(EmojiGridColumns::six);
    EXPECT_TRUE(options[0]->isChecked());
    EXPECT_FALSE(options[4]->isChecked());

    auto* dark = form->findChild<QToolButton*>(QStringLiteral("emojiSkinTone-dark"));
    auto* none = form->findChild<QToolButton*>(QStringLiteral("emojiSkinTone-none"));
    ASSERT_TRUE(dark && none);
    EXPECT_TRUE(none->isChecked());
    dark->click();
    EXPECT_EQ(rig.settings.emojiSkinTone.value(), EmojiSkinTone::dark);
    rig.settings.emojiSkinTone.set(EmojiSkinTone::light);
    EXPECT_TRUE(form->findChild<QToolButton*>(QStringLiteral("emojiSkinTone-light"))->isChecked());
    EXPECT_FALSE(dark->isChecked());

    form->window()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/emoji-pane.png"));

    // The current tone's square is filled in the selected-chip overlay (black at 8 % in the light
    // look), at radius 8: its corner stays clear; the other chips are not filled.
    auto* light = form->findChild<QToolButton*>(QStringLiteral("emojiSkinTone-light"));
    const auto fillAt = [](QToolButton* chip, QPoint at) {
        QImage image(chip->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        chip->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(at);
    };
    const QColor inside = fillAt(light, QPoint(14, 3));
    EXPECT_NEAR(inside.red(), 255 * 0.92, 3) << "the selected chip's fill";
    EXPECT_EQ(fillAt(light, QPoint(0, 0)), QColor(Qt::white)) << "round at 8";
    EXPECT_EQ(fillAt(dark, QPoint(14, 3)), QColor(Qt::white)) << "an unselected chip is clear";
}

// The selected chip and the selected picture have the kit's continuous corners (radius 8 and
// 10): their fill in the top-left corner covers what a continuous outline covers, not a circular one.
TEST(EmojiSettingsPane, TheSelectedChipAndPictureHaveContinuousCorners)
{
    testing::SettingsWindowRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::emoji);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    const auto shown = [](QWidget* widget) {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    auto* chip = form->findChild<QToolButton*>(QStringLiteral("emojiSkinTone-none"));
    ASSERT_TRUE(chip && chip->isChecked());
    const kit::CornerMisses chipCorner = kit::cornerMisses(shown(chip), QRectF(chip->rect()), 8, 6);
    EXPECT_EQ(chipCorner.continuous, 0);
    EXPECT_GT(chipCorner.circular, 0);
    EmojiColumnCountOption* picture = nullptr;
    for (EmojiColumnCountOption* option : form->findChildren<EmojiColumnCountOption*>())
        if (option->isChecked())
            picture = option;
    ASSERT_TRUE(picture);
    const kit::CornerMisses pictureCorner = kit::cornerMisses(shown(picture), picture->pictureRect(), 10, 8);
    EXPECT_EQ(pictureCorner.continuous, 0);
    EXPECT_GT(pictureCorner.circular, 0);
}

// Each picture divides its square into N by N cells with N - 1 dotted lines each way, n + 1
// dots a line (n = 4N), reaching both edges; a crossing has one dot.
TEST(EmojiColumnCountPicture, DotsDrawTheInteriorLinesOnly)
{
    for (const auto& [columns, perLine] : {std::pair{6, 25}, std::pair{10, 41}}) {
        SCOPED_TRACE(columns);
        const int steps = 4 * columns;
        const std::vector<QPointF> dots = emojiGridDotCenters(QRectF(10, 20, steps, steps), columns);
        const int lines = columns - 1;
        EXPECT_EQ(int(dots.size()), 2 * lines * perLine - lines * lines);
        std::map<double, int> rows;
        for (const QPointF& dot : dots)
            ++rows[dot.y()];
        int fullRows = 0;
        for (const auto& [y, count] : rows)
            fullRows += count == perLine;
        EXPECT_EQ(fullRows, lines);
        const int onLeftEdge = int(std::count_if(dots.begin(), dots.end(), [](const QPointF& d) { return d.x() == 10; }));
        EXPECT_EQ(onLeftEdge, lines) << "only the ends of the horizontal lines touch the border";
    }
    EXPECT_TRUE(emojiGridDotCenters(QRectF(0, 0, 72, 72), 0).empty());
}

} // namespace
} // namespace kv
