// The keyword search before the caret and the caret arithmetic, counted in characters and
// answered in UTF-16 units.
#include "snippets/injection/injection_target.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Each case is checked with the selection given as start and length; most are a bare caret, such
// as {8, 0} after "say ;SIG", where the keyword's four characters make the range {4, 4}.
TEST(InjectionTargetTest, FindsTheKeywordBeforeTheCaret)
{
    using K = KeywordRangeResult::Kind;
    struct Case {
        QString text;
        TextRange selection;
        QString keyword;
        KeywordRangeResult result;
    };
    // One character to the search but eight UTF-16 units: three emoji of two units each and two
    // joiners, so a range counted in characters would be wrong here.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    // The mismatches cover a field that differs from the keyword, a selection that is not empty
    // ({1, 4}, although it covers ";sig" exactly) and a caret at 9 in a text of five units.
    const Case cases[] = {
        {QStringLiteral("say ;SIG"), {8, 0}, QStringLiteral(";sig"), {K::found, {4, 4}}},
        {QStringLiteral("say ;sig and"), {8, 0}, QStringLiteral(";sig"), {K::found, {4, 4}}},
        {QStringLiteral(";s"), {2, 0}, QStringLiteral(";sig"), {K::notYet, {}}},
        // The field has not taken the keyword's last keys yet.
        {QStringLiteral("and ;si"), {7, 0}, QStringLiteral(";sig"), {K::notYet, {}}},
        {QStringLiteral("and ;S"), {6, 0}, QStringLiteral(";sig"), {K::notYet, {}}},
        {QStringLiteral("x") + family, {qsizetype(family.size()) + 1, 0}, family + QStringLiteral("b"), {K::notYet, {}}},
        {QStringLiteral("x;sog"), {5, 0}, QStringLiteral(";sig"), {K::mismatch, {}}},
        {QStringLiteral("and ;sg"), {7, 0}, QStringLiteral(";sig"), {K::mismatch, {}}},
        {QStringLiteral("x;sig"), {1, 4}, QStringLiteral(";sig"), {K::mismatch, {}}},
        {QStringLiteral("x;sig"), {9, 0}, QStringLiteral(";sig"), {K::mismatch, {}}},
        {family + QStringLiteral("ab"), {qsizetype(family.size()) + 2, 0}, QStringLiteral("ab"), {K::found, {family.size(), 2}}},
        {family + QStringLiteral("ab"), {qsizetype(family.size()) + 2, 0}, QStringLiteral("xab"), {K::mismatch, {}}},
        {QStringLiteral("a") + family, {qsizetype(family.size()) + 1, 0}, family, {K::found, {1, family.size()}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keywordRange(c.text, c.selection, c.keyword), c.result) << c.text.toStdString();
}

TEST(InjectionTargetTest, CaretMovesBackByCharacters)
{
    // Two letters and one flag, which is a single character of four units: six units in all, so
    // one character back lands on 2.
    const QString flags = QString::fromUtf8("ab🇩🇪");
    EXPECT_EQ(caretOffset(flags, 1), 2);
    EXPECT_EQ(caretOffset(flags, std::nullopt), flags.size());
    EXPECT_EQ(caretOffset(flags, 0), flags.size());
    // Moving back further than the three characters there are stops at the start.
    EXPECT_EQ(caretOffset(flags, 99), 0);
    EXPECT_EQ(caretOffset(QString::fromUtf8("x👨‍👩‍👧"), 1), 1);
}

} // namespace
} // namespace kv
