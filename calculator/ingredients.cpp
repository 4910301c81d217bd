/*
 * Answers questions about an ingredient's density and converts kitchen amounts between weight and
 * volume. A query goes on only if it holds a word from some ingredient name; it is then tried as a
 * density question and after that as a conversion. Both look up a weight in grams per cup and
 * divide it by the millilitres in a cup to get grams per millilitre. The conversion leaves the
 * amount in front of the ingredient to the general evaluator, so it can be an expression that
 * yields a unit.
 */
#include "calculator/ingredients.h"

#include "calculator/answer_expression.h"
#include "calculator/currency.h"
#include "calculator/evaluator.h"
#include "calculator/number_text.h"
#include "calculator/units.h"

#include <cmath>
#include <unordered_set>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

constexpr double millilitresPerCup = 236.5882365;

// Grams in one cup of each ingredient. Names are lowercase with single spaces and at most three
// words, the longest run findIngredient tries; water's entry equals the cup's millilitres, making
// its density exactly 1.
const StringMap<double>& ingredientDensities()
{
    static const StringMap<double> table = {
        {"water", 236.5882365}, {"butter", 227}, {"milk", 244}, {"honey", 339}, {"buttermilk", 245},
        {"maple syrup", 315}, {"heavy cream", 238}, {"molasses", 337}, {"cream", 238}, {"corn syrup", 328},
        {"sour cream", 230}, {"oil", 218}, {"yogurt", 245}, {"vegetable oil", 218}, {"yoghurt", 245},
        {"olive oil", 216}, {"cream cheese", 232}, {"coconut oil", 218}, {"flour", 125}, {"shortening", 205},
        {"all purpose flour", 125}, {"lard", 205}, {"bread flour", 137}, {"salt", 292}, {"whole wheat flour", 120},
        {"baking soda", 220.8}, {"sugar", 200}, {"baking powder", 220.8}, {"granulated sugar", 200}, {"cocoa", 86},
        {"white sugar", 200}, {"cocoa powder", 86}, {"brown sugar", 220}, {"cornstarch", 128},
        {"powdered sugar", 120}, {"oats", 81}, {"icing sugar", 120}, {"rolled oats", 81}, {"rice", 185},
        {"peanut butter", 258}, {"white rice", 185}, {"chocolate chips", 168}, {"brown rice", 190}, {"raisins", 145},
        {"quinoa", 170}, {"almonds", 143}, {"lentils", 192}, {"walnuts", 117}, {"shredded cheese", 113},
        {"parmesan", 100}, {"mayonnaise", 220}, {"ketchup", 240},
    };
    return table;
}

// The single words of all names, used as a quick filter. A word such as "white" or "all" passes it
// without naming an ingredient, so the full name still has to be matched later.
const std::unordered_set<std::string>& ingredientWords()
{
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> set;
        for (const auto& [name, grams] : ingredientDensities()) {
            std::size_t start = 0;
            while (start < name.size()) {
                std::size_t end = name.find(' ', start);
                if (end == std::string::npos)
                    end = name.size();
                set.insert(name.substr(start, end - start));
                start = end + 1;
            }
        }
        return set;
    }();
    return words;
}

// first is the index of the token where the name begins, which tells callers what stands before
// it.
struct Found {
    std::string name;
    std::size_t first;
};

// Looks for a name that ends exactly at e and starts no earlier than a, which must not exceed e.
// Longer names are tried first, so "brown sugar" is not taken for "sugar".
std::optional<Found> findIngredient(const CalcTokens& t, std::size_t a, std::size_t e)
{
    for (std::size_t k = 3; k >= 1; --k) {
        if (k > e - a || e < k)
            continue;
        std::string name;
        bool words = true;
        for (std::size_t i = e - k; i < e; ++i) {
            words = words && t[i].kind == Kind::ident;
            if (!name.empty())
                name += ' ';
            name += t[i].text;
        }
        if (words && ingredientDensities().contains(name))
            return Found{name, e - k};
    }
    return std::nullopt;
}

std::string capitalised(std::string name)
{
    bool start = true;
    for (char& c : name) {
        if (start && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        start = c == ' ';
    }
    return name;
}

// Accepts "density of honey" and "honey density". The name must fill all the remaining tokens, so
// extra words before it reject the query. Honey gives 339 / 236.588, about 1.43.
std::optional<CalcResult> densityAnswer(const CalcTokens& t, std::string_view query)
{
    std::optional<Found> found;
    if (t.size() > 2 && t[0].isIdent("density") && t[1].isIdent("of")) {
        found = findIngredient(t, 2, t.size());
        if (found && found->first != 2)
            found.reset();
    } else if (!t.empty() && t.back().isIdent("density")) {
        found = findIngredient(t, 0, t.size() - 1);
        if (found && found->first != 0)
            found.reset();
    }
    if (!found)
        return std::nullopt;
    const double density = ingredientDensities().at(found->name) / millilitresPerCup;
    CalcResult r;
    r.expression = std::string(query);
    r.sourceBadge = capitalised(found->name);
    r.targetBadge = calcText("Density");
    const std::string text = groupThousands(formatNumber(density)) + " g/cm\u00B3";
    r.payload = CalcResult::Value{text, text};
    return r;
}

// Expects an amount, an optional "of", an ingredient, a conversion word and a target unit, so four
// tokens are the minimum.
std::optional<CalcResult> conversionAnswer(const CalcTokens& t, std::string_view)
{
    const std::size_t n = t.size();
    if (n <= 3 || t[n - 1].kind != Kind::ident || !isConversionWord(t[n - 2]))
        return std::nullopt;
    const UnitRef target = unitNamed(t[n - 1].text);
    if (!target)
        return std::nullopt;
    const auto found = findIngredient(t, 0, n - 2);
    if (!found)
        return std::nullopt;
    // What precedes the ingredient is the amount; a trailing "of", as in "2 cups of flour", is
    // dropped before evaluation.
    CalcTokens amountTokens(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(found->first));
    if (!amountTokens.empty() && amountTokens.back().isIdent("of"))
        amountTokens.pop_back();
    const auto amount = evaluateTokens(amountTokens);
    if (!amount || amount->kind != CalcValue::Kind::unit)
        return std::nullopt;
    const UnitDef& source = *amount->unit;
    const double k = amount->amount;
    const double d = ingredientDensities().at(found->name) / millilitresPerCup;
    // The base is kilograms for weight and cubic metres for volume, hence the steps through grams
    // and millilitres. Two cups of flour at 236.588 ml each are 473.18 ml, times 0.5283 is 250 g,
    // so base is 0.25.
    double base = 0;
    // Within one category the ingredient's density plays no part.
    if (source.category == target->category && (source.category == UnitCategory::weight || source.category == UnitCategory::volume))
        base = source.factor * k + source.offset - target->offset;
    else if (source.category == UnitCategory::weight && target->category == UnitCategory::volume)
        base = source.factor * k * 1000 / d / 1000000;
    else if (source.category == UnitCategory::volume && target->category == UnitCategory::weight)
        base = d * (source.factor * k * 1000000) / 1000;
    else
        return std::nullopt;
    const double result = base / target->factor;
    if (!std::isfinite(result))
        return std::nullopt;
    CalcResult r;
    r.expression = groupThousands(formatNumber(k)) + " " + source.symbol + " " + found->name;
    r.sourceBadge = capitalised(found->name);
    r.targetBadge = target->name;
    r.payload = unitValuePayload(*target, result);
    r.canChain = true;
    return r;
}

} // namespace

std::optional<CalcResult> recogniseIngredientQuery(const CalcTokens& tokens, std::string_view query)
{
    for (const CalcToken& t : tokens) {
        if (t.kind == Kind::ident && ingredientWords().contains(t.text)) {
            // The first ingredient word settles the outcome, since both attempts read the whole
            // token list and another word could not change their result.
            if (auto r = densityAnswer(tokens, query))
                return r;
            return conversionAnswer(tokens, query);
        }
    }
    return std::nullopt;
}

} // namespace kv::calc
