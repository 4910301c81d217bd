#include "emoji/symbol_catalog.h"
#include "emoji/ui/symbol_picker.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "testing/screenshots.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(SymbolPickerTest, ChoosingWritesTheSelectionThenTellsTheEditor)
{
    kit::KitEnvironment kit;
    const QStringList names{QStringLiteral("bolt.fill"), QStringLiteral("calendar"), QStringLiteral("link"), QStringLiteral("globe"),
                            QStringLiteral("star.fill"), QStringLiteral("heart.fill"), QStringLiteral("flag.fill")};
    SymbolPicker picker(kit, QStringLiteral("rectangle.3.group"), names);
    std::optional<QString> chosen = QStringLiteral("calendar");
    std::vector<std::optional<QString>> picks;
    picker.selection = [&] { return chosen; };
    picker.setSelection = [&](std::optional<QString> name) { chosen = std::move(name); };
    picker.onPick = [&] { picks.push_back(chosen); };

    // Seven names: a full row of six and one tile at the leading column of the second row.
    EXPECT_EQ(picker.tileRect(6).left(), picker.tileRect(0).left());
    EXPECT_GT(picker.tileRect(6).top(), picker.tileRect(5).top());
    EXPECT_EQ(picker.sizeHint().width(), 244);
    picker.choose(picker.tileRect(1).center()); // the chosen tile again: written and told again
    picker.choose(picker.tileRect(6).center());
    picker.choose(picker.automaticRect().center() + QPointF(80, 0)); // anywhere on the row
    ASSERT_EQ(picks.size(), 3u);
    EXPECT_EQ(picks[0], QStringLiteral("calendar"));
    EXPECT_EQ(picks[1], QStringLiteral("flag.fill"));
    EXPECT_EQ(picks[2], std::nullopt);

    SymbolPicker empty(kit, QStringLiteral("sparkles"), {});
    EXPECT_LT(empty.sizeHint().height(), 50);
}

TEST(SymbolPickerTest, Screenshots)
{
    kit::KitEnvironment kit;
    const QStringList names = SymbolCatalog::fallback().symbols.mid(0, 30);
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        SymbolPicker picker(kit, QStringLiteral("sparkles"), names);
        picker.selection = [] { return std::optional<QString>(QStringLiteral("calendar")); };
        picker.resize(picker.sizeHint());
        QImage image(picker.size(), QImage::Format_ARGB32);
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        picker.render(&image);
        EXPECT_GT(testing::distinctColours(image, 1), 4);
        image.save(testing::screenshotFolder(QStringLiteral("emoji")) +
                   (appearance == kit::Appearance::dark ? QStringLiteral("/symbol-picker-dark.png") : QStringLiteral("/symbol-picker-light.png")));
    }
}

} // namespace
} // namespace kv
