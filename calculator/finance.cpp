/*
 * Answers money questions written in words: the token list is matched against fixed wordings, the
 * captured parts go through evaluateTokens, and interest formulas turn the numbers into a result.
 * Investment returns are tried first, then the capital needed for an income, and last the loan and
 * savings questions. For these last, the lead words, the compounding words and the terms are read
 * in that order, the first two steps shortening the list for the next. An empty optional means
 * that the wording does not fit or that there is no finite answer.
 */
#include "calculator/finance.h"
#include <QtGlobal>

#include "calculator/answer_expression.h"
#include "calculator/evaluator.h"
#include "calculator/number_text.h"
#include "calculator/phrases.h"
#include "calculator/text_util.h"
#include "calculator/units.h"

#include <algorithm>
#include <cmath>

namespace kv::calc::CalcFinance {

namespace {

using Kind = CalcToken::Kind;

enum class Frequency { monthly, annual, total };
// loanInterest is the cost of a loan repaid in equal monthly payments; interest is what a sum
// earns when nothing is paid back.
enum class QuestionKind { payment, loanInterest, futureValue, interest, presentValue };

struct Question {
    QuestionKind kind = QuestionKind::futureValue;
    Frequency frequency = Frequency::total;
};

// readFinanceTerms fills this with years above 0 and at most 1000, and with the rate as a
// fraction, so 5 % is 0.05.
struct Terms {
    CalcValue principal;
    double years = 0;
    double rate = 0;
};

bool hasWord(const CalcTokens& t, std::string_view word)
{
    return std::any_of(t.begin(), t.end(), [&](const CalcToken& token) { return token.isIdent(word); });
}

// The brackets keep a part that is itself a sum whole: 100 + 50 over 200 must become (100 + 50) /
// (200), not 100 + 50 / 200.
CalcTokens bracketedRatio(const CalcTokens& a, const CalcTokens& b)
{
    CalcTokens out{CalcToken::makeOp(CalcOperator::open)};
    out.insert(out.end(), a.begin(), a.end());
    out.push_back(CalcToken::makeOp(CalcOperator::close));
    out.push_back(CalcToken::makeOp(CalcOperator::divide));
    out.push_back(CalcToken::makeOp(CalcOperator::open));
    out.insert(out.end(), b.begin(), b.end());
    out.push_back(CalcToken::makeOp(CalcOperator::close));
    return out;
}

std::optional<double> tokenRatio(const CalcTokens& a, const CalcTokens& b)
{
    const auto v = evaluateTokens(bracketedRatio(a, b));
    if (!v || !v->isPlain())
        return std::nullopt;
    return v->effective();
}

// Amount times factor is the duration in the base unit of time, and dividing by the factor of yr
// makes it years. A bare number is refused, as its kind is not a unit.
std::optional<double> durationInYears(const CalcTokens& tokens)
{
    const auto v = evaluateTokens(tokens);
    const UnitRef year = findUnit("yr");
    if (!v || v->kind != CalcValue::Kind::unit || v->unit->category != UnitCategory::time || !year)
        return std::nullopt;
    return v->amount * v->unit->factor / year->factor;
}

std::optional<CalcResult> percentResult(std::string_view query, std::string badge, double x)
{
    if (!std::isfinite(x))
        return std::nullopt;
    CalcResult r;
    r.expression = joinedWords(query);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText(badge);
    r.payload = CalcResult::Value{groupThousands(formatNumber(x)) + "%", formatNumber(x) + "%"};
    r.canChain = true;
    return r;
}

// Takes just the currency or unit from kind; the number shown is x. The formulas can thus work on
// bare amounts.
CalcResult answer(std::string_view query, std::string badge, const CalcValue& kind, double x)
{
    CalcResult r;
    r.expression = joinedWords(query);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = calcText(badge);
    r.canChain = true;
    if (kind.kind == CalcValue::Kind::currency) {
        const std::string f = formatAmount(x);
        r.payload = CalcResult::Value{groupThousands(f) + " " + kind.currencyDef.code, f + " " + kind.currencyDef.code};
        r.isCurrency = true;
    } else if (kind.kind == CalcValue::Kind::unit) {
        r.payload = unitValuePayload(*kind.unit, x);
    } else {
        const std::string copy = formatNumber(x);
        r.payload = CalcResult::Value{groupThousands(copy), copy};
    }
    return r;
}

CalcTokens withoutTrailing(CalcTokens t, std::initializer_list<CalcToken> ending)
{
    // The strict comparison keeps the list from being emptied and the start of the compared range
    // inside it.
    if (t.size() > ending.size() && std::equal(ending.begin(), ending.end(), t.end() - static_cast<std::ptrdiff_t>(ending.size())))
        t.resize(t.size() - ending.size());
    return t;
}

// Without a period word the answer is the whole gain: 1000 invested 1500 returned gives (1.5 - 1)
// * 100 = 50%. With annual, monthly and the like it is the compound rate for one such period.
std::optional<CalcResult> recogniseInvestmentReturn(const CalcTokens& input, std::string_view query)
{
    if (!hasWord(input, "invested") && !hasWord(input, "grew"))
        return std::nullopt;
    const CalcToken percent = CalcToken::makeOp(CalcOperator::percent);
    CalcTokens t = withoutTrailing(input, {CalcToken::makeIdent("as"), CalcToken::makeIdent("a"), percent});
    t = withoutTrailing(t, {CalcToken::makeIdent("as"), percent});
    if (auto c = matchTokenPattern(tokenPattern("_ invested _ returned"), t)) {
        if (const auto r = tokenRatio((*c)[1], (*c)[0]))
            return percentResult(query, QT_TRANSLATE_NOOP("Kestrova", "Return"), (*r - 1) * 100);
    }
    if (t.size() < 4 || t[0].kind != Kind::ident || !t[1].isIdent("return") || !t[2].isIdent("on"))
        return std::nullopt;
    static constexpr std::pair<std::string_view, double> periods[] = {
        {"annual", 1}, {"annualized", 1}, {"yearly", 1}, {"quarterly", 4}, {"monthly", 12}, {"weekly", 52}, {"daily", 365}};
    std::optional<double> p;
    for (const auto& [word, value] : periods)
        if (t[0].text == word)
            p = value;
    if (!p)
        return std::nullopt;
    CalcTokens rest(t.begin() + 3, t.end());
    for (auto& token : rest)
        if (token.isIdent("over"))
            token = CalcToken::makeIdent("after");
    auto c = matchTokenPattern(tokenPattern("_ invested _ returned after _"), rest);
    if (!c)
        c = matchTokenPattern(tokenPattern("_ that grew to _ after _"), rest);
    if (!c)
        return std::nullopt;
    const auto r = tokenRatio((*c)[1], (*c)[0]);
    const auto years = durationInYears((*c)[2]);
    if (!r || !(*r > 0) || !years || !(*years > 0))
        return std::nullopt;
    // The ratio spans p times years periods, so its root gives the growth in one. For annual, 1000
    // growing to 1210 after 2 years is 1.21 to the power 1/2, less 1, or 10%; monthly would take
    // the 24th root.
    return percentResult(query, QT_TRANSLATE_NOOP("Kestrova", "Return"), (std::pow(*r, 1 / (*p * *years)) - 1) * 100);
}

// Finds the capital whose yearly yield equals the income: 500 a month is 6000 a year, and at 5 %
// that needs 6000 / 0.05 = 120000. Multiplying the income by a bracketed yr leaves the conversion
// from months or weeks to the evaluator.
std::optional<CalcResult> recogniseRequiredInvestment(const CalcTokens& t, std::string_view query)
{
    const auto c = matchTokenPattern(tokenPattern("investment required for _ at _ %"), t);
    if (!c)
        return std::nullopt;
    const auto rate = evaluateTokens((*c)[1]);
    if (!rate || !rate->isPlain() || !(rate->effective() > 0))
        return std::nullopt;
    const double h = rate->effective();
    CalcTokens yearly{CalcToken::makeOp(CalcOperator::open)};
    yearly.insert(yearly.end(), (*c)[0].begin(), (*c)[0].end());
    yearly.insert(yearly.end(), {CalcToken::makeOp(CalcOperator::close), CalcToken::makeOp(CalcOperator::multiply),
                                 CalcToken::makeOp(CalcOperator::open), CalcToken::makeIdent("yr"), CalcToken::makeOp(CalcOperator::close)});
    const auto income = evaluateTokens(yearly);
    if (!income || income->isPercent)
        return std::nullopt;
    const double x = income->amount / (h / 100);
    if (!std::isfinite(x))
        return std::nullopt;
    return answer(query, QT_TRANSLATE_NOOP("Kestrova", "Investment"), *income, x);
}

std::optional<Frequency> frequencyWord(const CalcToken& t)
{
    if (t.isIdent("monthly"))
        return Frequency::monthly;
    if (t.isIdent("annual") || t.isIdent("yearly"))
        return Frequency::annual;
    if (t.isIdent("total"))
        return Frequency::total;
    return std::nullopt;
}

// Cuts the recognised lead words off slice, so that the caller can match the rest as terms. When
// none fit, slice stays whole and the question is a future value.
Question readFinanceQuestion(CalcTokens& slice)
{
    const auto startsWith = [&](std::initializer_list<std::string_view> words) {
        if (slice.size() < words.size())
            return false;
        std::size_t i = 0;
        for (std::string_view w : words)
            if (!slice[i++].isIdent(w))
                return false;
        return true;
    };
    const auto drop = [&](std::size_t n) { slice.erase(slice.begin(), slice.begin() + static_cast<std::ptrdiff_t>(n)); };
    // A bare "interest on" asks about savings, whereas "monthly interest on", handled further
    // down, asks about a loan.
    if (startsWith({"interest", "on"})) {
        drop(2);
        return {QuestionKind::interest, Frequency::total};
    }
    if (startsWith({"present", "value", "of"})) {
        drop(3);
        return {QuestionKind::presentValue, Frequency::total};
    }
    if (startsWith({"interest", "repayment", "on"})) {
        drop(3);
        return {QuestionKind::loanInterest, Frequency::total};
    }
    if (slice.size() > 3) {
        if (const auto f = frequencyWord(slice[0])) {
            if ((slice[1].isIdent("payment") || slice[1].isIdent("payments") || slice[1].isIdent("repayment")
                 || slice[1].isIdent("repayments"))
                && slice[2].isIdent("on")) {
                drop(3);
                return {QuestionKind::payment, *f};
            }
            if (slice[1].isIdent("interest")) {
                if (slice[2].isIdent("repayment") && slice[3].isIdent("on")) {
                    drop(4);
                    return {QuestionKind::loanInterest, *f};
                }
                if (slice[2].isIdent("on")) {
                    drop(3);
                    return {QuestionKind::loanInterest, *f};
                }
            }
        }
    }
    return {};
}

// Cuts a closing pair such as "compounded monthly" off slice and gives the periods per year. With
// an unlisted word or no such pair, slice is untouched and compounding is yearly.
double readCompounding(CalcTokens& slice)
{
    static constexpr std::pair<std::string_view, double> words[] = {
        {"daily", 365}, {"weekly", 52}, {"monthly", 12}, {"quarterly", 4}, {"yearly", 1}, {"annually", 1}};
    if (slice.size() > 2 && (slice[slice.size() - 2].isIdent("compounding") || slice[slice.size() - 2].isIdent("compounded"))) {
        for (const auto& [word, periods] : words) {
            if (slice.back().isIdent(word)) {
                slice.resize(slice.size() - 2);
                return periods;
            }
        }
    }
    return 1;
}

// Accepts the duration before or after the rate. The percent sign belongs to the pattern and is
// not captured, so the rate is evaluated as a bare 5 and divided by 100 at the end.
std::optional<Terms> readFinanceTerms(CalcTokens tokens)
{
    for (auto& t : tokens)
        if (t.isIdent("after") || t.isIdent("over"))
            t = CalcToken::makeIdent("for");
    CalcTokens principal, time, rate;
    if (auto c = matchTokenPattern(tokenPattern("_ for _ at _ %"), tokens)) {
        principal = (*c)[0];
        time = (*c)[1];
        rate = (*c)[2];
    } else if (auto d = matchTokenPattern(tokenPattern("_ at _ % for _"), tokens)) {
        principal = (*d)[0];
        rate = (*d)[1];
        time = (*d)[2];
    } else {
        return std::nullopt;
    }
    const auto p = evaluateTokens(principal);
    if (!p || p->isPercent)
        return std::nullopt;
    const auto y = durationInYears(time);
    if (!y || !(*y > 0) || *y > 1000)
        return std::nullopt;
    const auto r = evaluateTokens(rate);
    if (!r || !r->isPlain())
        return std::nullopt;
    return Terms{*p, *y, r->effective() / 100};
}

// Whole texts, one per period, so that each is a text of the catalogue.
std::string paymentBadge(Frequency f)
{
    switch (f) {
    case Frequency::monthly: return QT_TRANSLATE_NOOP("Kestrova", "Monthly Payment");
    case Frequency::annual: return QT_TRANSLATE_NOOP("Kestrova", "Annual Payment");
    case Frequency::total: break;
    }
    return QT_TRANSLATE_NOOP("Kestrova", "Total Payment");
}

std::string interestBadge(Frequency f)
{
    switch (f) {
    case Frequency::monthly: return QT_TRANSLATE_NOOP("Kestrova", "Monthly Interest");
    case Frequency::annual: return QT_TRANSLATE_NOOP("Kestrova", "Annual Interest");
    case Frequency::total: break;
    }
    return QT_TRANSLATE_NOOP("Kestrova", "Total Interest");
}

std::optional<CalcResult> answerFinanceQuestion(const CalcTokens& tokens, std::string_view query)
{
    CalcTokens slice = tokens;
    // Compounding words stand last, and left in place they would keep the terms from ending in a
    // percent sign or a duration, so they must go before the terms are read.
    const Question q = readFinanceQuestion(slice);
    const double periods = readCompounding(slice);
    const auto terms = readFinanceTerms(slice);
    if (!terms)
        return std::nullopt;
    const double principal = terms->principal.amount;
    double x = 0;
    std::string badge;
    if (q.kind == QuestionKind::payment || q.kind == QuestionKind::loanInterest) {
        // Loans are reckoned in months whatever compounding was named; periods plays no part in
        // this branch.
        const double n = terms->years * 12;
        if (!(n > 0))
            return std::nullopt;
        const double i = terms->rate / 12;
        // The level payment per unit borrowed. A zero rate would make the formula 0 / 0, so the
        // loan is then split evenly over n months. At 12 % for 1 year, i is 0.01, n is 12 and e is
        // about 0.08885, so 1000 costs 88.85 a month.
        const double e = i != 0 ? i / (1 - std::pow(1 + i, -n)) : 1 / n;
        const double f = q.frequency == Frequency::monthly ? 1 : q.frequency == Frequency::annual ? 12 : n;
        if (q.kind == QuestionKind::payment) {
            x = principal * e * f;
            badge = paymentBadge(q.frequency);
        } else {
            // The interest of the whole term, spread evenly over its months. For 1000 at 12 % over
            // 1 year it is 66.19 in total and 5.52 monthly, which is an average and not the
            // interest of a particular month.
            x = principal * (e * n - 1) * f / n;
            badge = interestBadge(q.frequency);
        }
    } else {
        // Growth of one unit over the term: 12 % for 1 year gives 1.12 compounded yearly, but 1.01
        // to the power 12, about 1.1268, compounded monthly.
        const double g = std::pow(1 + terms->rate / periods, terms->years * periods);
        if (q.kind == QuestionKind::presentValue) {
            x = principal / g;
            badge = QT_TRANSLATE_NOOP("Kestrova", "Present Value");
        } else if (q.kind == QuestionKind::interest) {
            x = principal * (g - 1);
            badge = QT_TRANSLATE_NOOP("Kestrova", "Interest");
        } else {
            x = principal * g;
            badge = QT_TRANSLATE_NOOP("Kestrova", "Future Value");
        }
    }
    if (!std::isfinite(x))
        return std::nullopt;
    return answer(query, badge, terms->principal, x);
}

} // namespace

std::optional<CalcResult> recogniseFinanceQuery(const CalcTokens& tokens, std::string_view query)
{
    if (auto r = recogniseInvestmentReturn(tokens, query))
        return r;
    const bool hasPercent = std::any_of(tokens.begin(), tokens.end(), [](const CalcToken& t) { return t.isOp(CalcOperator::percent); });
    // The patterns behind this test contain both "at" and a percent sign, so a query lacking
    // either can be turned away early.
    if (hasWord(tokens, "at") && hasPercent) {
        if (auto r = recogniseRequiredInvestment(tokens, query))
            return r;
        return answerFinanceQuestion(tokens, query);
    }
    return std::nullopt;
}

} // namespace kv::calc::CalcFinance
