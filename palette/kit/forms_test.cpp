/*
 * Checks form measurements against fixed numbers at three interface scales, and checks that masked
 * text is repeatable, keeps its length and separators, and changes with its input.
 */
#include "palette/kit/forms.h"

#include <QRegularExpression>
#include <gmock/gmock.h>

namespace kv::kit {
namespace {

TEST(FormMetrics, PerInterfaceScale)
{
    struct Case { double scale; double label, spacing, radius, topPad, focused, input, inset; };
    // Scaling the first row does not give the others: 34 * 1.1 is 37.4, yet the input height
    // expected at 1.1 is 38.
    const Case cases[] = {{1.0, 120, 20, 10, 10, 2, 34, 12}, {1.1, 132, 22, 11, 11, 2, 38, 13}, {1.2, 144, 24, 12, 12, 2, 41, 14}};
    for (const Case& c : cases) {
        const FormMetrics m{c.scale};
        EXPECT_EQ(m.labelWidth(), c.label) << c.scale;
        EXPECT_EQ(m.columnSpacing(), c.spacing);
        EXPECT_EQ(m.chromeRadius(), c.radius);
        EXPECT_EQ(m.labelTopPadding(FormRowAlignment::top, std::nullopt), c.topPad);
        EXPECT_EQ(m.borderWidth(true), c.focused);
        EXPECT_EQ(m.borderWidth(false), 1);
        EXPECT_EQ(m.textInputHeight(), c.input);
        EXPECT_EQ(m.textInputInset(), c.inset);
    }
    const FormMetrics one{1.0};
    // An explicit padding of 0 is not the same as none given: it replaces the 10 that top
    // alignment yields by default.
    EXPECT_EQ(one.labelTopPadding(FormRowAlignment::top, 0.0), 0);
    EXPECT_EQ(one.labelTopPadding(FormRowAlignment::center, std::nullopt), 0);
    EXPECT_EQ(one.labelTopPadding(FormRowAlignment::center, 4.0), 4);
}

TEST(RedactedText, SeedAndMask)
{
    EXPECT_EQ(RedactedText::maskSeed(""), 2166136261u);
    EXPECT_EQ(RedactedText::maskSeed("a"), 0xE40C292Cu); // FNV-1a reference value
    EXPECT_EQ(RedactedText::maskedValue(""), "");
    const QString value = "sk-live_abc.def@example.com0123456789ILO";
    const QString mask = RedactedText::maskedValue(value);
    EXPECT_EQ(mask.size(), value.size());
    EXPECT_EQ(mask, RedactedText::maskedValue(value)); // stable
    // One index serves both strings only because this value is ASCII, with one UTF-16 unit per
    // character.
    for (int i = 0; i < value.size(); ++i) {
        if (QStringLiteral("@.-_").contains(value[i])) {
            EXPECT_EQ(mask[i], value[i]);
        }
    }
    EXPECT_FALSE(mask.contains(QRegularExpression("[ilo01]")));
    // Equal lengths and a shared prefix, so the mask must depend on the content.
    EXPECT_NE(RedactedText::maskedValue("secret1"), RedactedText::maskedValue("secret2"));
    // One user-perceived character, one mask character.
    EXPECT_EQ(RedactedText::maskedValue(QString::fromUtf8("e\u0301👍🏽")).size(), 2);
}

} // namespace
} // namespace kv::kit
