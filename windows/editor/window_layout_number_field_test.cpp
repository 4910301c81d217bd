// The layout editor's number field: what reads as a number, what is handed over while typing,
// and what Return, leaving the field, Escape and a new value from the owner do to the text.
#include "windows/editor/window_layout_number_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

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

} // namespace
} // namespace kv
