/*
 * Recognises queries for the molar mass of a chemical formula and queries that name a physical
 * constant. Whole words of the query are first compared with a short keyword list, and a query
 * without a hit leaves at once. Formula queries are parsed by a small recursive reader that sums
 * atomic weights. Constant queries either show the stored value directly or put its text in place
 * of the name and pass the line to the caller's evaluate function. The outcome separates a query
 * that was not recognised from one that was recognised but has no answer. Lookup maps are built
 * from the text tables on first use and only read afterwards.
 */
#include "calculator/science.h"

#include "calculator/currency.h"
#include "calculator/number_text.h"
#include "calculator/text_util.h"
#include "calculator/tokenizer.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

namespace kv::calc {

namespace {

// Symbols and weights alternate, separated by spaces, and the parser relies on that pairing. A
// symbol that is not listed makes the whole formula unreadable.
constexpr std::string_view periodicTableText = "H 1.008 He 4.0026 Li 6.94 Be 9.0122 B 10.81 C 12.011 N 14.007 O 15.999 F 18.998 Ne 20.18 Na 22.99 Mg 24.305 Al 26.982 Si 28.085 P 30.974 S 32.06 Cl 35.45 Ar 39.95 K 39.098 Ca 40.078 Sc 44.956 Ti 47.867 V 50.942 Cr 51.996 Mn 54.938 Fe 55.845 Co 58.933 Ni 58.693 Cu 63.546 Zn 65.38 Ga 69.723 Ge 72.63 As 74.922 Se 78.971 Br 79.904 Kr 83.798 Rb 85.468 Sr 87.62 Y 88.906 Zr 91.224 Nb 92.906 Mo 95.95 Tc 98 Ru 101.07 Rh 102.91 Pd 106.42 Ag 107.87 Cd 112.41 In 114.82 Sn 118.71 Sb 121.76 Te 127.6 I 126.9 Xe 131.29 Cs 132.91 Ba 137.33 La 138.91 Ce 140.12 Pr 140.91 Nd 144.24 Pm 145 Sm 150.36 Eu 151.96 Gd 157.25 Tb 158.93 Dy 162.5 Ho 164.93 Er 167.26 Tm 168.93 Yb 173.05 Lu 174.97 Hf 178.49 Ta 180.95 W 183.84 Re 186.21 Os 190.23 Ir 192.22 Pt 195.08 Au 196.97 Hg 200.59 Tl 204.38 Pb 207.2 Bi 208.98 Po 209 At 210 Rn 222 Fr 223 Ra 226 Ac 227 Th 232.04 Pa 231.04 U 238.03 Np 237 Pu 244 Am 243 Cm 247 Bk 247 Cf 251 Es 252 Fm 257 Md 258 No 259 Lr 266";

// A constant can be reached only if its name contains one of these as a whole word. Entries must
// be lower-case ASCII letters, 3 to 13 of them ("sun" to "gravitational"), because the query scan
// skips shorter and longer words.
constexpr std::string_view scienceKeywords[] = {"molar", "molecular", "light", "sound", "gravity", "gravitational",
                                                "planck", "boltzmann", "avogadro", "gas", "elementary", "electron",
                                                "proton", "neutron", "earth", "solar", "sun", "absolute"};

// The value is text in the form a user could type: a number, then optionally a space and a unit.
// The first space is where the two are split, so the number itself must not contain one.
struct Constant {
    std::string_view name;
    std::string_view value;
};

// Order matters among names that share a keyword, since the first match wins. "standard gravity"
// has to stand before "gravity", or the shorter name would match inside it and leave "standard" in
// the expression.
constexpr Constant physicalConstants[] = {
    {"speed of light", "299792458 m/s"},
    {"light speed", "299792458 m/s"},
    {"speed of sound", "343 m/s"},
    {"standard gravity", "9.80665 m/s2"},
    {"gravity", "9.80665 m/s2"},
    {"gravitational constant", "6.6743e-11 m\u00B3/(kg\u00B7s\u00B2)"},
    {"planck constant", "6.62607015e-34 J*s"},
    {"planck's constant", "6.62607015e-34 J*s"},
    {"boltzmann constant", "1.380649e-23 J/K"},
    {"avogadro constant", "6.02214076e23 /mol"},
    {"avogadro number", "6.02214076e23"},
    {"avogadro's number", "6.02214076e23"},
    {"gas constant", "8.314462618 J/(mol\u00B7K)"},
    {"elementary charge", "1.602176634e-19 coulomb"},
    {"electron mass", "9.1093837015e-31 kg"},
    {"proton mass", "1.67262192369e-27 kg"},
    {"neutron mass", "1.67492749804e-27 kg"},
    {"earth mass", "5.9722e24 kg"},
    {"mass of earth", "5.9722e24 kg"},
    {"earth radius", "6371 km"},
    {"radius of earth", "6371 km"},
    {"solar mass", "1.98847e30 kg"},
    {"mass of the sun", "1.98847e30 kg"},
    {"absolute zero", "-273.15 \u00B0C"},
};

bool isAsciiLetter(char c)
{
    // Setting this bit maps upper-case ASCII letters onto lower case and moves no other character
    // into the range a to z.
    const char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'z';
}

const StringMap<double>& atomicWeights()
{
    static const StringMap<double> table = [] {
        StringMap<double> map;
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        while (start < periodicTableText.size()) {
            std::size_t end = periodicTableText.find(' ', start);
            if (end == std::string_view::npos)
                end = periodicTableText.size();
            if (end > start)
                parts.push_back(periodicTableText.substr(start, end - start));
            start = end + 1;
        }
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
            map[std::string(parts[i])] = parseDouble(parts[i + 1]).value_or(0);
        return map;
    }();
    return table;
}

// Indexes the constants by the keywords in their names. "planck's constant" splits into "planck",
// "s" and "constant", and only the first is a keyword. The stored pointers stay valid because they
// point into a constant table with static lifetime.
const StringMap<std::vector<const Constant*>>& constantsByKeyword()
{
    static const StringMap<std::vector<const Constant*>> table = [] {
        StringMap<std::vector<const Constant*>> map;
        for (const auto& constant : physicalConstants) {
            std::string run;
            const auto flush = [&] {
                if (!run.empty() && std::find(std::begin(scienceKeywords), std::end(scienceKeywords), run) != std::end(scienceKeywords))
                    map[run].push_back(&constant);
                run.clear();
            };
            for (char c : constant.name) {
                if (isAsciiLetter(c))
                    run += c;
                else
                    flush();
            }
            // A name ends without a separator, so its last word needs this extra call; without it
            // "speed of light" would never be filed under "light".
            flush();
        }
        return map;
    }();
    return table;
}

// Matches whole runs of letters, so "sunday" does not count as "sun". Hits come back in query
// order, and a repeated word is returned again.
std::vector<std::string> scienceKeywordsInQuery(std::string_view text)
{
    std::vector<std::string> found;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isAsciiLetter(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isAsciiLetter(text[end]))
            ++end;
        const std::size_t length = end - i;
        if (length >= 3 && length <= 13) {
            const std::string word = toLower(text.substr(i, length));
            if (std::find(std::begin(scienceKeywords), std::end(scienceKeywords), word) != std::end(scienceKeywords))
                found.push_back(word);
        }
        i = end;
    }
    return found;
}

bool isUpper(char32_t c)
{
    // Outside ASCII, a letter counts as upper case when lower-casing changes it.
    return c < 0x80 ? (c >= 'A' && c <= 'Z') : isLetter(c) && static_cast<char32_t>(toScalars(toLower(toUtf8(std::u32string(1, c))))[0]) != c;
}

bool isLower(char32_t c)
{
    return c >= 'a' && c <= 'z';
}

// Sums one run of elements and bracketed groups, leaving position on the first character it cannot
// use. The text must end in a zero character: that stops the loop and is why the reads need no
// bounds check. Brackets recurse with the same position, and the depth limit bounds the recursion.
// An empty group gives no value instead of 0.
std::optional<double> groupMass(const std::u32string& s, std::size_t& position, int depth)
{
    if (depth > 7)
        return std::nullopt;
    double sum = 0;
    while (true) {
        const char32_t c = s[position];
        double unit = 0;
        if (c == '(' || c == '[') {
            ++position;
            const auto inner = groupMass(s, position, depth + 1);
            if (!inner || (s[position] != ')' && s[position] != ']'))
                return std::nullopt;
            ++position;
            unit = *inner;
        } else if (!(c >= 'A' && c <= 'Z')) {
            if (sum > 0)
                return sum;
            return std::nullopt;
        } else {
            std::string symbol(1, static_cast<char>(c));
            ++position;
            // A lower-case letter always joins the capital before it, so "Co" is one symbol and
            // "CO" is two.
            if (isLower(s[position])) {
                symbol += static_cast<char>(s[position]);
                ++position;
            }
            const auto& weights = atomicWeights();
            auto it = weights.find(symbol);
            if (it == weights.end())
                return std::nullopt;
            unit = it->second;
        }
        std::int64_t n = 0;
        while (isAsciiDigit(s[position])) {
            // Checked before the next digit is added, so a count has at most six digits and n
            // cannot overflow.
            if (n > 99999)
                return std::nullopt;
            n = n * 10 + static_cast<std::int64_t>(s[position] - '0');
            ++position;
        }
        // A missing count means 1, and the count applies to an element or a whole group alike.
        // Ca(OH)2 adds 40.078 and then 17.007 * 2, giving 74.092.
        sum += unit * static_cast<double>(std::max<std::int64_t>(n, 1));
    }
}

// Splits a lower-case run into element symbols and succeeds only if there is exactly one way to do
// it. "nacl" can only be Na and Cl, while "co" could be Co or C and O and is refused. The run must
// hold only a to z, because capitals are made by arithmetic on the letter.
std::optional<std::string> segmentElementSymbols(const std::string& run)
{
    const std::size_t n = run.size();
    std::vector<std::optional<std::string>> best(n + 1);
    std::vector<int> ways(n + 1, 0);
    best[n] = std::string();
    ways[n] = 1;
    // Works from the end, so best and ways for the rest of the run are already known when position
    // i is tried with one or two letters.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t k = 1; k <= 2 && i + k <= n; ++k) {
            std::string candidate = run.substr(i, k);
            candidate[0] = static_cast<char>(candidate[0] - 'a' + 'A');
            if (atomicWeights().contains(candidate) && best[i + k]) {
                best[i] = candidate + *best[i + k];
                // Capped at 2 because only none, one or several matters; without the cap a long
                // run could overflow the count.
                ways[i] = std::min(ways[i] + ways[i + k], 2);
            }
        }
    }
    if (ways[0] != 1)
        return std::nullopt;
    return best[0];
}

std::optional<std::string> restoreElementCase(std::string_view text)
{
    std::string out;
    std::string run;
    // The added space ends a run at the end of the text, so the last symbols are converted as
    // well. It is removed again after the loop.
    for (char c : std::string(text) + " ") {
        if (c >= 'a' && c <= 'z') {
            run += c;
            continue;
        }
        if (!run.empty()) {
            const auto segmented = segmentElementSymbols(run);
            if (!segmented)
                return std::nullopt;
            out += *segmented;
            run.clear();
        }
        out += c;
    }
    out.pop_back();
    return out;
}

std::string_view trimHorizontal(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Marks a query that belongs here but cannot be answered, as opposed to the empty outcome for one
// that does not.
ScienceOutcome claimed()
{
    return ScienceOutcome{ScienceOutcome::Kind::claimed, std::nullopt};
}

ScienceOutcome molarMassAnswer(std::string_view query)
{
    const std::string lower = toLower(query);
    std::optional<std::string_view> formula;
    // "molar mass of " must be tried before "molar mass ", or "of" would become part of the
    // formula. Matching uses the lower-case copy, but the formula is cut from the original query
    // because its capitals separate the symbols.
    for (std::string_view prefix : {"molar mass of ", "molar mass ", "molecular weight of ", "molecular mass of "}) {
        if (lower.starts_with(prefix)) {
            formula = query.substr(prefix.size());
            break;
        }
    }
    // 11 is the length of " molar mass". The size is checked on query itself because lower-casing
    // can change the byte length.
    if (!formula && lower.ends_with(" molar mass") && query.size() >= 11)
        formula = query.substr(0, query.size() - 11);
    if (!formula)
        return {};
    const std::string_view f = trimHorizontal(*formula);
    // "molar mass of" with nothing after it matches the shorter prefix and leaves "of" as the
    // formula, which this test catches.
    if (f.empty() || toScalars(f).size() > 64 || f.starts_with("of"))
        return claimed();
    const auto mass = formulaMass(f);
    if (!mass)
        return claimed();
    // Rounds to three decimals; adding a half and truncating is enough because the mass is
    // positive.
    const double m = std::trunc(*mass * 1000 + 0.5) / 1000;
    CalcResult r;
    r.expression = std::string(query);
    r.sourceBadge = std::string(f);
    r.targetBadge = calcText("Molar Mass");
    r.payload = CalcResult::Value{groupThousands(formatNumber(m)) + " g/mol", formatNumber(m) + " g/mol"};
    return ScienceOutcome{ScienceOutcome::Kind::answer, r};
}

std::string capitalisedName(std::string_view name)
{
    std::string out(name);
    bool start = true;
    for (char& c : out) {
        if (start && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        start = c == ' ';
    }
    return out;
}

// Units per kelvin (the gas and Boltzmann constants) have no dimension the evaluator can
// carry, so "2 * gas constant" would find no answer. A constant that is only scaled by plain
// numbers keeps its unit as text instead; such an answer cannot be calculated on.
std::optional<CalcResult> scaledConstant(const std::string& before, const std::string& after, std::string_view value,
                                         const EvaluateText& evaluate)
{
    // Without a space the value has no unit to carry along, so there is nothing to gain from this
    // route.
    const std::size_t space = value.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto beforeTokens = tokenize(before);
    const auto afterTokens = tokenize(after);
    if (!beforeTokens || !afterTokens)
        return std::nullopt;
    using K = CalcToken::Kind;
    // Allows nothing, a number, or a number and a multiply sign before the name, and nothing or "*
    // n" or "/ n" after it. "2 / gas constant" is refused because the unit would have to be
    // inverted, which appended text cannot do.
    const bool scaledBefore = beforeTokens->empty() || (beforeTokens->size() == 1 && beforeTokens->front().isNumber())
        || (beforeTokens->size() == 2 && (*beforeTokens)[0].isNumber() && (*beforeTokens)[1].isOp(CalcOperator::multiply));
    const bool scaledAfter = afterTokens->empty()
        || (afterTokens->size() == 2 && (*afterTokens)[0].kind == K::op
            && ((*afterTokens)[0].op == CalcOperator::multiply || (*afterTokens)[0].op == CalcOperator::divide)
            && (*afterTokens)[1].isNumber());
    if (!scaledBefore || !scaledAfter)
        return std::nullopt;
    // Only the number is evaluated. For "2 * gas constant" that is "2 * 8.314462618", and the unit
    // text, with its leading space, is added to the result.
    auto r = evaluate(before + std::string(value.substr(0, space)) + after);
    if (!r || !r->isValue() || r->targetBadge != calcText("Result"))
        return std::nullopt;
    const std::string unit(value.substr(space));
    auto& payload = *r->payload.value();
    payload.display += unit;
    payload.copyText += unit;
    r->canChain = false;
    return r;
}

// Answers with the first candidate whose name occurs as whole words; later candidates are not
// tried after that, even if the evaluation fails.
ScienceOutcome physicalConstantAnswer(std::string_view query, const std::vector<const Constant*>& candidates, const EvaluateText& evaluate)
{
    const std::string lower = toLower(query);
    for (const Constant* constant : candidates) {
        // Lower-casing keeps ASCII offsets; a non-ASCII query may shift them, so only an
        // occurrence whose bytes match the name as typed in any case is taken.
        const std::size_t at = lower.find(constant->name);
        if (at == std::string::npos || lower.size() != query.size())
            continue;
        const std::size_t end = at + constant->name.size();
        // A letter touching either end means the name is part of a longer word, as in "light
        // speeds".
        if ((at > 0 && isAsciiLetter(query[at - 1])) || (end < query.size() && isAsciiLetter(query[end])))
            continue;
        const std::string rest = std::string(query.substr(0, at)) + std::string(query.substr(end));
        const std::string badge = capitalisedName(constant->name);
        // With only spaces or "the" left over, the stored value is shown without the evaluator, so
        // units it cannot handle still display.
        const bool alone = std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' '; })
            || toLower(trimHorizontal(rest)) == "the";
        if (alone) {
            const std::size_t space = constant->value.find(' ');
            const std::string_view numberText = constant->value.substr(0, space);
            const std::string unitText = space == std::string_view::npos ? "" : std::string(constant->value.substr(space));
            const auto x = parseDouble(numberText);
            if (!x)
                return claimed();
            CalcResult r;
            r.expression = std::string(query);
            r.sourceBadge = badge;
            r.targetBadge = calcText("Value");
            r.payload = CalcResult::Value{groupThousands(formatNumber(*x)) + unitText, formatNumber(*x) + unitText};
            r.canChain = true;
            return ScienceOutcome{ScienceOutcome::Kind::answer, r};
        }
        const std::string before(query.substr(0, at));
        const std::string after(query.substr(end));
        // The line is evaluated as if the value had been typed: "speed of light in km/h" becomes
        // "299792458 m/s in km/h".
        auto r = evaluate(before + std::string(constant->value) + after);
        if (!r || !r->isValue())
            r = scaledConstant(before, after, constant->value, evaluate);
        if (!r || !r->isValue())
            return claimed();
        r->expression = std::string(query);
        r->sourceBadge = badge;
        r->isCurrency = false;
        return ScienceOutcome{ScienceOutcome::Kind::answer, r};
    }
    return {};
}

} // namespace

// Returns the mass of a formula, or no value if any part cannot be read. CuSO4·5H2O is split at
// the dot into 159.602 and 5 * 18.015, which makes 249.677.
std::optional<double> formulaMass(std::string_view input)
{
    std::string f(input);
    const std::u32string scalars = toScalars(f);
    const bool anyUpper = std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return c >= 'A' && c <= 'Z'; })
        || std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return c >= 0x80 && isUpper(c); });
    if (!anyUpper) {
        // An all-lower-case text needs at least one digit or other numeric character to count as a
        // formula, so an ordinary word is not taken apart into symbols. "h2so4" passes and becomes
        // H2SO4.
        if (std::none_of(scalars.begin(), scalars.end(), hasNumericType))
            return std::nullopt;
        auto restored = restoreElementCase(f);
        if (!restored)
            return std::nullopt;
        f = *restored;
    }
    std::vector<std::u32string> parts(1);
    for (char32_t c : toScalars(f)) {
        // A full stop also separates parts, so it is not read as a decimal point.
        if (c == U'\u00B7' || c == '*' || c == U'\u2022' || c == '.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    double total = 0;
    bool any = false;
    for (const auto& part : parts) {
        if (part.empty())
            continue;
        any = true;
        std::size_t i = 0;
        // Digits in front of a part multiply all of it, unlike the counts after a symbol, which
        // groupMass reads.
        while (i < part.size() && hasNumericType(part[i]))
            ++i;
        double coefficient = 1;
        if (i > 0)
            coefficient = parseDouble(toUtf8(part.substr(0, i))).value_or(1);
        std::u32string rest = part.substr(i);
        // This is the end mark groupMass depends on.
        rest += U'\0';
        std::size_t position = 0;
        const auto mass = groupMass(rest, position, 0);
        // Stopping before the end mark means something was left unread, such as a stray closing
        // bracket or a charge sign, and the formula is rejected as a whole.
        if (!mass || rest[position] != U'\0')
            return std::nullopt;
        total += *mass * coefficient;
    }
    if (!any || !(total > 0))
        return std::nullopt;
    return total;
}

// The molar mass reading comes first, and its answer or claim is final. If the wording does not
// fit it, the constants are still tried.
ScienceOutcome recogniseScienceQuery(std::string_view query, const EvaluateText& evaluate)
{
    const auto keywords = scienceKeywordsInQuery(query);
    if (keywords.empty())
        return {};
    if (std::find(keywords.begin(), keywords.end(), "molar") != keywords.end()
        || std::find(keywords.begin(), keywords.end(), "molecular") != keywords.end()) {
        auto outcome = molarMassAnswer(query);
        if (outcome.kind != ScienceOutcome::Kind::notRecognised)
            return outcome;
    }
    // Candidates follow the order of keywords in the query, then table order. A constant may
    // appear twice, which does no harm because the first match returns.
    std::vector<const Constant*> candidates;
    const auto& byKeyword = constantsByKeyword();
    for (const auto& keyword : keywords)
        if (auto it = byKeyword.find(keyword); it != byKeyword.end())
            candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    return physicalConstantAnswer(query, candidates, evaluate);
}

} // namespace kv::calc
