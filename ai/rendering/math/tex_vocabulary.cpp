/*
 * Answers the reader's questions about names and characters from constant tables, which are turned
 * into hash maps the first time each is needed. The maps are function-local statics: C++
 * initialises them once even when threads race, and afterwards they are only read, so threads can
 * share them without a lock. Lookups by command name return none for an unknown name, which lets
 * the reader reject the formula. Questions about a character's text have a fallback instead: ord
 * as the class, the text unchanged as its styled form, a combining stroke as the negation.
 */
#include "ai/rendering/math/tex_vocabulary.h"

#include <QHash>

namespace kv::TeXVocabulary {

namespace {

using K = MathNode::Kind;
using A = MathNode::Alphabet;
using Align = MathNode::Table::Alignment;

// The row types hold only pointers to literals and plain values. They must stand before the
// include below, whose tables are made of them.
struct SymbolRow {
    const char16_t* name;
    const char16_t* text;
    K kind;
};
// Serves both the large operators and the named operators. The text may differ from the name:
// liminf is set as "lim inf".
struct OperatorRow {
    const char16_t* name;
    const char16_t* text;
    bool limits;
};
struct AccentRow {
    const char16_t* name;
    const char16_t* mark;
    bool wide;
};
struct DelimiterRow {
    const char16_t* name;
    const char16_t* text;
};
// Keyed by the symbol's text, not its command, so a typed character and a command that yields the
// same text are negated alike.
struct NegationRow {
    const char16_t* text;
    const char16_t* negated;
};

#include "ai/rendering/math/tex_tables.inc"

// Builds a lookup map from one table, with make turning a row into its value. Value cannot be
// deduced from the arguments, so callers spell out the template arguments before Make.
template <typename Row, size_t N, typename Value, typename Make>
QHash<QString, Value> index(const Row (&rows)[N], Make make)
{
    QHash<QString, Value> map;
    for (const Row& row : rows) {
        // The first entry of a name wins, as the lookup order of the tables says.
        const QString name = QString::fromUtf16(row.name);
        if (!map.contains(name))
            map.insert(name, make(row));
    }
    return map;
}

// Returns a copy of the value, so a caller never holds a reference into the map.
template <typename Value>
std::optional<Value> find(const QHash<QString, Value>& map, const QString& name)
{
    const auto it = map.constFind(name);
    return it == map.constEnd() ? std::nullopt : std::optional(*it);
}

const QHash<QString, Symbol>& symbols()
{
    static const auto map = index<SymbolRow, std::size(kSymbolRows), Symbol>(kSymbolRows, [](const SymbolRow& r) {
        return Symbol{QString::fromUtf16(r.text), r.kind};
    });
    return map;
}

QString fromCodePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

} // namespace

// Names come without the backslash, as in "vartheta".
std::optional<Symbol> symbolCommand(const QString& name)
{
    return find(symbols(), name);
}

std::optional<Operator> largeOperator(const QString& name)
{
    static const auto map = index<OperatorRow, std::size(kLargeOperators), Operator>(kLargeOperators, [](const OperatorRow& r) {
        return Operator{QString::fromUtf16(r.text), r.limits};
    });
    return find(map, name);
}

std::optional<Operator> operatorName(const QString& name)
{
    static const auto map = index<OperatorRow, std::size(kOperatorNames), Operator>(kOperatorNames, [](const OperatorRow& r) {
        return Operator{QString::fromUtf16(r.text), r.limits};
    });
    return find(map, name);
}

std::optional<Accent> accent(const QString& name)
{
    static const auto map = index<AccentRow, std::size(kAccents), Accent>(kAccents, [](const AccentRow& r) {
        return Accent{QString::fromUtf16(r.mark), r.wide};
    });
    return find(map, name);
}

std::optional<QString> delimiterName(const QString& name)
{
    static const auto map = index<DelimiterRow, std::size(kDelimiterNames), QString>(kDelimiterNames, [](const DelimiterRow& r) {
        return QString::fromUtf16(r.text);
    });
    return find(map, name);
}

// Unlike index(), insert() replaces an earlier entry, so the last row of a repeated text wins
// here.
QString negation(const QString& text)
{
    static const QHash<QString, QString> byText = [] {
        QHash<QString, QString> m;
        for (const NegationRow& row : kNegations)
            m.insert(QString::fromUtf16(row.text), QString::fromUtf16(row.negated));
        return m;
    }();
    const auto it = byText.constFind(text);
    return it == byText.constEnd() ? text + QChar(0x0338) : *it;
}

// Typed ASCII characters are settled by the switch before the map is consulted, so the tables
// cannot change their class. Everything else is looked up by text, and what is not found is ord,
// as "|" is.
MathNode::Kind characterKind(QStringView character)
{
    if (character.size() == 1) {
        switch (character[0].unicode()) {
        case u'+':
        case u'-':
        case u'*': return K::bin;
        case u'=':
        case u'<':
        case u'>':
        case u':': return K::rel;
        case u',':
        case u';': return K::punct;
        case u'(':
        case u'[': return K::open;
        case u')':
        case u']':
        case u'!':
        case u'?': return K::close;
        default: break;
        }
    }
    // The order of the passes sets the precedence, because each insert overwrites: a text listed
    // both as binary operator and as relation ends as a relation, and a large operator beats both.
    // Symbol rows of other kinds add nothing.
    static const QHash<QString, K> classes = [] {
        QHash<QString, K> m;
        for (const SymbolRow& row : kSymbolRows) {
            if (row.kind == K::bin)
                m.insert(QString::fromUtf16(row.text), K::bin);
        }
        for (const SymbolRow& row : kSymbolRows) {
            if (row.kind == K::rel)
                m.insert(QString::fromUtf16(row.text), K::rel);
        }
        for (const OperatorRow& row : kLargeOperators)
            m.insert(QString::fromUtf16(row.text), K::op);
        // Inserted last, so the minus sign is binary whatever the tables hold.
        m.insert(QString(QChar(0x2212)), K::bin);
        return m;
    }();
    // Looked up in place: the text is not kept.
    return classes.value(QString::fromRawData(character.data(), character.size()), K::ord);
}

// Tries the exceptions first, then adds the character's offset in its range to the start of that
// range in the alphabet. Anything without a styled form comes back as it was.
QString styledCharacter(QStringView character, MathNode::Alphabet alphabet)
{
    if (alphabet == A::upright)
        return character.toString();
    char32_t c = 0;
    // One scalar, the common case, is read without converting the whole text.
    if (character.size() == 1 && !character[0].isSurrogate()) {
        c = character[0].unicode();
    } else if (character.size() == 2 && character[0].isHighSurrogate() && character[1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(character[0], character[1]);
    } else {
        // Empty text and text of several scalars have no single styled form and are returned
        // unchanged.
        const QList<uint> scalars = character.toUcs4();
        if (scalars.size() != 1)
            return character.toString();
        c = scalars.front();
    }
    // Letters whose place in the alphabet's block is unassigned, because Unicode had encoded them
    // elsewhere, and Greek variants outside alpha to omega. These must be tried before the
    // arithmetic below: italic h would otherwise become 0x1D44E + 7 = 0x1D455, which is no
    // character.
    static const QHash<int, QHash<char32_t, char32_t>> exceptions{
        {static_cast<int>(A::italic), {{U'h', 0x210E}, {0x03F5, 0x1D716}, {0x03D1, 0x1D717}, {0x03F0, 0x1D718}, {0x03D5, 0x1D719}, {0x03F1, 0x1D71A}, {0x03D6, 0x1D71B}}},
        {static_cast<int>(A::doubleStruck), {{U'C', 0x2102}, {U'H', 0x210D}, {U'N', 0x2115}, {U'P', 0x2119}, {U'Q', 0x211A}, {U'R', 0x211D}, {U'Z', 0x2124}}},
        {static_cast<int>(A::script),
         {{U'B', 0x212C}, {U'E', 0x2130}, {U'F', 0x2131}, {U'H', 0x210B}, {U'I', 0x2110}, {U'L', 0x2112}, {U'M', 0x2133}, {U'R', 0x211B}, {U'e', 0x212F}, {U'g', 0x210A}, {U'o', 0x2134}}},
        {static_cast<int>(A::fraktur), {{U'C', 0x212D}, {U'H', 0x210C}, {U'I', 0x2111}, {U'R', 0x211C}, {U'Z', 0x2128}}},
    };
    if (const auto table = exceptions.constFind(static_cast<int>(alphabet)); table != exceptions.constEnd()) {
        if (const auto hit = table->constFind(c); hit != table->constEnd())
            return fromCodePoint(*hit);
    }
    // First code point of each range in one alphabet; greek is the place of small alpha.
    struct Starts {
        char32_t upper, lower, digit, greek;
    };
    // Zero: the alphabet keeps that range as typed.
    static const Starts starts[] = {
        {0x1D434, 0x1D44E, 0, 0x1D6FC}, // italic
        {0, 0, 0, 0},                   // upright
        {0x1D400, 0x1D41A, 0x1D7CE, 0x1D6C2},
        {0x1D468, 0x1D482, 0x1D7CE, 0x1D736},
        {0x1D538, 0x1D552, 0x1D7D8, 0},
        {0x1D49C, 0x1D4B6, 0, 0},
        {0x1D504, 0x1D51E, 0, 0},
        {0x1D5A0, 0x1D5BA, 0x1D7E2, 0},
        {0x1D670, 0x1D68A, 0x1D7F6, 0},
    };
    // The table is indexed by the enum's value, so its rows must keep the order of
    // MathNode::Alphabet. That is why upright has a row although it returned at the top.
    const Starts& s = starts[static_cast<int>(alphabet)];
    char32_t start = 0;
    char32_t offset = 0;
    // Italic x is 23 past a, so 0x1D44E + 23 = 0x1D465; bold 2 is 0x1D7CE + 2 = 0x1D7D0. Capital
    // Greek falls in none of the ranges and stays as typed.
    if (c >= U'A' && c <= U'Z')
        start = s.upper, offset = c - U'A';
    else if (c >= U'a' && c <= U'z')
        start = s.lower, offset = c - U'a';
    else if (c >= U'0' && c <= U'9')
        start = s.digit, offset = c - U'0';
    else if (c >= 0x03B1 && c <= 0x03C9)
        start = s.greek, offset = c - 0x03B1;
    // A start of zero means either that no range matched or that the alphabet lacks it, as italic
    // lacks digits.
    return start ? fromCodePoint(start + offset) : character.toString();
}

std::optional<EnvironmentLayout> environmentLayout(const QString& name, const std::optional<std::vector<Align>>& columns)
{
    using S = MathNode::Style;
    // Layouts that depend on the name alone; the columns argument is ignored for them. The aligned
    // family pairs a trailing with a leading column, with no gap inside the pair and 36 between
    // pairs.
    static const QHash<QString, EnvironmentLayout> fixed = [] {
        QHash<QString, EnvironmentLayout> m;
        for (const char* n : {"matrix", "pmatrix", "bmatrix", "Bmatrix", "vmatrix", "Vmatrix"})
            m.insert(QString::fromLatin1(n), {{Align::center}, {18}, S::text});
        m.insert(QStringLiteral("smallmatrix"), {{Align::center}, {9}, S::script});
        for (const char* n : {"cases", "rcases"})
            m.insert(QString::fromLatin1(n), {{Align::leading}, {18}, S::text});
        m.insert(QStringLiteral("dcases"), {{Align::leading}, {18}, S::display});
        for (const char* n : {"aligned", "align", "align*", "split", "alignat", "alignat*", "flalign", "flalign*"})
            m.insert(QString::fromLatin1(n), {{Align::trailing, Align::leading}, {0, 36}, S::display});
        for (const char* n : {"gathered", "gather", "gather*", "equation", "equation*", "multline", "multline*"})
            m.insert(QString::fromLatin1(n), {{Align::center}, {0}, S::display});
        return m;
    }();
    // The only environment whose alignments come from the formula. It is answered before the map,
    // and an empty column list counts as unsupported.
    if (name == u"array") {
        if (!columns || columns->empty())
            return std::nullopt;
        return EnvironmentLayout{*columns, {18}, S::text};
    }
    const auto it = fixed.constFind(name);
    return it == fixed.constEnd() ? std::nullopt : std::optional(*it);
}

// An empty string on one side means no delimiter there: cases is fenced only on the left, rcases
// only on the right. Names with a layout but no fence, such as matrix, give none.
std::optional<std::pair<QString, QString>> environmentFence(const QString& name)
{
    static const QHash<QString, std::pair<QString, QString>> fences{
        {QStringLiteral("pmatrix"), {QStringLiteral("("), QStringLiteral(")")}},
        {QStringLiteral("bmatrix"), {QStringLiteral("["), QStringLiteral("]")}},
        {QStringLiteral("Bmatrix"), {QStringLiteral("{"), QStringLiteral("}")}},
        {QStringLiteral("vmatrix"), {QStringLiteral("|"), QStringLiteral("|")}},
        {QStringLiteral("Vmatrix"), {QString(QChar(0x2016)), QString(QChar(0x2016))}},
        {QStringLiteral("cases"), {QStringLiteral("{"), QString()}},
        {QStringLiteral("dcases"), {QStringLiteral("{"), QString()}},
        {QStringLiteral("rcases"), {QString(), QStringLiteral("}")}},
    };
    const auto it = fences.constFind(name);
    return it == fences.constEnd() ? std::nullopt : std::optional(*it);
}

} // namespace kv::TeXVocabulary
