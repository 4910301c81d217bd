// The layout editor's number field: what reads as a number, what is handed over while typing,
// and what Return, leaving the field, Escape and a new value from the owner do to the text.
#include "windows/editor/window_layout_number_field.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/ui/kit_widget.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace kv {
namespace {

TEST(WindowLayoutNumberFieldParse, ReadsSignedAsciiDigitsAndNothingElse)
{
    const struct {
        const char16_t* text;
        std::optional<qint64> expected;
    } cases[] = {
        {u"42", 42},
        {u" \t42 ", 42},
        {u"+42", 42},
        {u"0042", 42},
        {u"-5", -5},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"12.5", std::nullopt},
        {u"12,5", std::nullopt},
        {u"1 000", std::nullopt},
        {u"50%", std::nullopt},
        {u"abc", std::nullopt},
        {u"+-4", std::nullopt},
        {u"42\n", std::nullopt},
        {u"\u0664\u0662", std::nullopt}, // Arabic-Indic digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowLayoutNumberField::parse(QString::fromUtf16(c.text)), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

// An owner that stores every commit, as the inspector does.
class WindowLayoutNumberFieldTest : public ::testing::Test {
protected:
    WindowLayoutNumberFieldTest()
    {
        field = std::make_unique<WindowLayoutNumberField>(QStringLiteral("W"), QStringLiteral("Width"), QStringLiteral("%"),
                                                          5, 100, [this](int n) {
                                                              commits.push_back(n);
                                                              field->setValue(n);
                                                          });
        field->setValue(50);
    }
    void retype(const QString& text)
    {
        edit()->selectAll();
        edit()->del();
        QTest::keyClicks(edit(), text);
    }
    QLineEdit* edit() { return field->lineEdit(); }

    std::vector<int> commits;
    std::unique_ptr<WindowLayoutNumberField> field;
};

TEST_F(WindowLayoutNumberFieldTest, TypingHandsOverEachNumberInRangeAtOnce)
{
    EXPECT_EQ(field->text(), QStringLiteral("50"));
    retype(QStringLiteral("80"));
    EXPECT_EQ(commits, (std::vector<int>{8, 80}));
    commits.clear();
    // 1 lies below the range; 10 does not.
    retype(QStringLiteral("10"));
    EXPECT_EQ(commits, (std::vector<int>{10}));
    // Digits the user typed stay as typed while they read as the value.
    commits.clear();
    retype(QStringLiteral("0042"));
    EXPECT_EQ(field->text(), QStringLiteral("0042"));
    EXPECT_EQ(field->value(), 42);
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("42"));
    EXPECT_EQ(commits.back(), 42);
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("42 %"));
}

TEST_F(WindowLayoutNumberFieldTest, ReturnClampsAndPutsBackWhatDoesNotRead)
{
    const struct {
        const char* typed;
        const char* shown;
        std::optional<int> committed;
    } cases[] = {
        {"3", "5", 5}, {"250", "100", 100}, {"-5", "5", 5}, {" 42 ", "42", 42}, {"12.5", "12", std::nullopt},
        {"50%", "50", std::nullopt}, {"+", "50", std::nullopt}, {"", "50", std::nullopt},
    };
    for (const auto& c : cases) {
        field->setValue(50);
        retype(QString::fromLatin1(c.typed));
        commits.clear();
        QTest::keyClick(edit(), Qt::Key_Return);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(commits.empty() ? std::nullopt : std::optional(commits.back()), c.committed) << c.typed;
    }
}

TEST_F(WindowLayoutNumberFieldTest, EscapeLeavingAndTheOwnersValue)
{
    // Escape after digits below the range puts the value back without a commit.
    retype(QStringLiteral("3"));
    commits.clear();
    QTest::keyClick(edit(), Qt::Key_Escape);
    EXPECT_EQ(field->text(), QStringLiteral("50"));
    EXPECT_TRUE(commits.empty());
    // 80 was handed over while typing, so Escape finds it already the value.
    retype(QStringLiteral("80"));
    QTest::keyClick(edit(), Qt::Key_Escape);
    EXPECT_EQ(field->text(), QStringLiteral("80"));

    // Leaving the field commits like Return.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(field.get());
    auto* next = new QLineEdit;
    column->addWidget(next);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit()->setFocus();
    retype(QStringLiteral("250"));
    commits.clear();
    next->setFocus();
    EXPECT_EQ(field->text(), QStringLiteral("100"));
    EXPECT_EQ(commits, (std::vector<int>{100}));
    column->removeWidget(field.get());
    field->setParent(nullptr);

    // Another control changed the value: the text follows.
    field->setValue(30);
    EXPECT_EQ(field->text(), QStringLiteral("30"));
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("30 %"));
}

// The rounded field is one control: a press on its caption or in its inset gives the text field
// the keyboard, and the text field, which a screen reader meets, carries the name and the value.
TEST_F(WindowLayoutNumberFieldTest, APressAnywhereInTheFieldFocusesItsTextWhichCarriesTheName)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(other);
    field->setParent(&window);
    layout->addWidget(field.get());
    window.resize(240, 80);
    window.show();
    window.activateWindow();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(field->isFocused());
    QTest::mouseClick(field.get(), Qt::LeftButton, {}, QPoint(3, field->height() / 2)); // the inset, left of "W"
    EXPECT_TRUE(edit()->hasFocus());
    EXPECT_EQ(edit()->accessibleName(), QStringLiteral("Width"));
    EXPECT_EQ(edit()->accessibleDescription(), QStringLiteral("50 %"));
    field->setParent(nullptr);
}

// The frame has the editor's continuous corners and only its shape takes a press; caption and
// unit are inked for the appearance the field is drawn in, again after a light/dark switch.
TEST_F(WindowLayoutNumberFieldTest, TheFrameIsContinuousAndTheLabelsFollowALightDarkSwitch)
{
    // Drawn four times larger, so a continuous corner and a circular one lie pixels apart.
    field->resize(160, 28);
    const auto drawn = [&](const std::function<void(QPainter&)>& paint) {
        QImage image(field->size() * 4, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(4);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        return image;
    };
    const QImage shown = drawn([&](QPainter& painter) { field->render(&painter, {}, {}, QWidget::DrawChildren); });
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(field->size())).adjusted(0.5, 0.5, -0.5, -0.5);
    const auto outline = [&](const QPainterPath& path) {
        return drawn([&](QPainter& painter) {
            painter.fillPath(path, Qt::black);
            painter.strokePath(path, QPen(Qt::black, 1));
        });
    };
    QPainterPath circle;
    circle.addRoundedRect(box, 8, 8);
    const auto misses = [&](const QImage& reference) {
        int count = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                count += (qAlpha(shown.pixel(x, y)) > 0) != (qAlpha(reference.pixel(x, y)) > 0);
        return count;
    };
    const int continuous = misses(outline(kit::roundedRectPath(box, 8)));
    EXPECT_LE(continuous, 6);
    EXPECT_GT(misses(outline(circle)), 4 * continuous + 10);

    auto* caption = field->findChild<QLabel*>(QStringLiteral("WidthCaption"));
    auto* unit = field->findChild<QLabel*>(QStringLiteral("WidthUnit"));
    ASSERT_TRUE(caption && unit);
    for (const bool dark : {true, false, true}) {
        QPalette look = field->palette();
        look.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5));
        field->setPalette(look);
        const auto appearance = dark ? kit::Appearance::dark : kit::Appearance::light;
        EXPECT_EQ(caption->palette().color(QPalette::WindowText), kit::dynamicOverlayColor(0.40, 0.42).resolve(appearance));
        EXPECT_EQ(unit->palette().color(QPalette::WindowText), kit::dynamicOverlayColor(0.60, 0.60).resolve(appearance));
        // The divider is a 1 × 12 line of the separator colour, not the style's dark frame line.
        auto* divider = field->findChild<QWidget*>(QStringLiteral("WidthDivider"));
        ASSERT_NE(divider, nullptr);
        EXPECT_EQ(divider->size(), QSize(1, 12));
        QImage line(divider->size(), QImage::Format_ARGB32);
        line.fill(Qt::transparent);
        divider->render(&line, {}, {}, QWidget::DrawChildren);
        const QColor expected = kit::DesignTokens::separator().resolve(appearance);
        const QColor drawn = line.pixelColor(0, 6);
        EXPECT_EQ(drawn.alpha(), expected.alpha());
        EXPECT_NEAR(drawn.red(), expected.red(), 2);
    }

    // A press in the cut-off corner is not the field's; one just inside the inset is.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(other);
    field->setParent(&window);
    layout->addWidget(field.get());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_FALSE(edit()->hasFocus());
    QTest::mouseClick(field.get(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_FALSE(edit()->hasFocus());
    QTest::mouseClick(field.get(), Qt::LeftButton, {}, QPoint(1, field->height() / 2));
    EXPECT_TRUE(edit()->hasFocus());
    field->setParent(nullptr);
}

} // namespace
} // namespace kv
