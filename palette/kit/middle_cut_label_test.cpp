// A middle-cut label keeps both ends of its text in sight at any width, cuts again when the
// width, the text or the font changes, and never lets the cut reach its tooltip or what a
// screen reader reads.
#include "palette/kit/ui/middle_cut_label.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace kv::kit {
namespace {

const QString kPath = QStringLiteral("~/Documents/projects/very/deep/folder/with/many/parts/notes.md");

void expectCutOf(const MiddleCutLabel& label, const QString& whole)
{
    const QString shown = label.text();
    ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(whole.startsWith(shown.section(QChar(0x2026), 0, 0))) << shown.toStdString();
    EXPECT_TRUE(whole.endsWith(shown.section(QChar(0x2026), 1))) << shown.toStdString();
    EXPECT_FALSE(shown.section(QChar(0x2026), 1).isEmpty()) << shown.toStdString();
    EXPECT_EQ(label.toolTip(), whole);
    EXPECT_EQ(label.accessibleName(), whole);
}

TEST(MiddleCutLabel, CutsToItsWidthAndKeepsTheWholeTextForTooltipAndScreenReader)
{
    MiddleCutLabel label(kPath);
    EXPECT_EQ(label.text(), kPath) << "no width given yet: the whole text";
    label.show();
    label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
    expectCutOf(label, kPath);
    EXPECT_LE(QFontMetricsF(label.font()).horizontalAdvance(label.text()), label.width());

    // A new text while laid out is cut at once, and takes the tooltip and the name with it.
    const QString other = QStringLiteral("/usr/local/share/applications/some-long-vendor-name/launcher.desktop");
    label.setFullText(other);
    expectCutOf(label, other);
    EXPECT_EQ(label.fullText(), other);

    // A larger font takes a smaller share of the text at the same width.
    const QString before = label.text();
    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    label.setFont(larger);
    expectCutOf(label, other);
    EXPECT_LT(label.text().size(), before.size());

    label.resize(label.sizeHint());
    EXPECT_EQ(label.text(), other) << "the size it asks for shows it whole";
}

TEST(MiddleCutLabel, AShortestSampleKeepsBothEndsInSightEvenWhenSqueezed)
{
    MiddleCutLabel bare(kPath);
    EXPECT_EQ(bare.minimumSizeHint().width(), 0);

    MiddleCutLabel label(kPath);
    label.setShortestText(QStringLiteral("ab\u2026yz"));
    label.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label.show();
    const double sample = QFontMetricsF(label.font()).horizontalAdvance(QStringLiteral("ab\u2026yz"));
    EXPECT_GE(label.minimumSizeHint().width(), sample);
    // An ignored size policy lets a layout squeeze it below that; the cut still keeps both ends.
    label.resize(1, label.sizeHint().height());
    expectCutOf(label, kPath);
}

} // namespace
} // namespace kv::kit
