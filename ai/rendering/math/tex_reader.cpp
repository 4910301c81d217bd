/*
 * Reads TeX math source into a MathNode tree by recursive descent, or gives nothing when it meets
 * something it does not support. Tokens are made on demand from grapheme clusters: readRows splits
 * the source into rows and cells, readList collects the nodes of one cell or group, and
 * readArgument and readCommand take what a command needs, calling readList again for braces. They
 * share one position in the source, the current math alphabet and two depth counters. A failure
 * anywhere throws through all of them and is caught in parse. Symbol texts come from tables filled
 * once and shared by the trees.
 */
#include "ai/rendering/math/tex_reader.h"

#include "ai/rendering/markdown/markdown_math.h"
#include "ai/rendering/math/tex_vocabulary.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kv::TeXReader {

namespace {

using K = MathNode::Kind;
using S = MathNode::Style;
using A = MathNode::Alphabet;
using Align = MathNode::Table::Alignment;
namespace V = TeXVocabulary;

// Carries no reason, because callers of parse learn only that the formula was refused.
struct Unsupported {};

// Being noreturn, it can end a function that returns a value without a dummy return after it.
[[noreturn]] void fail()
{
    throw Unsupported{};
}

struct Token {
    enum class Type { command, character, beginGroup, endGroup, superscript, subscript, alignmentTab, end };
    Type type = Type::end;
    // Made with fromRawData, so it must not outlive the source. Anything that keeps a name has to
    // copy it.
    QString name;         // command: its name, as a view of the source
    QStringView character; // character: its cluster in the source
};

// What closes a list: a brace, a square bracket, \right, or the end of a table cell. The first
// three are consumed by readList; whatever ends a cell is left for readRows to read.
enum class ListEnd { group, bracket, right, cell };

// Counts one level of nesting for as long as it lives; past the limit the formula fails.
class DepthGuard {
public:
    DepthGuard(int& depth, int limit)
        : m_depth(depth)
    {
        if (++m_depth > limit) {
            // A constructor that throws gets no destructor call, so the count is taken back here.
            --m_depth;
            fail();
        }
    }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    // Refers to a counter of the reader, which has to outlive the guard.
    int& m_depth;
};

// Most formulas are one row of one cell: kept without allocating.
using Cells = QVarLengthArray<MathNode::List, 2>;
using Rows = QVarLengthArray<Cells, 1>;

// Whether the text is the literal, told apart by length first: most command names differ in it.
template <size_t N>
bool named(QStringView text, const char16_t (&literal)[N])
{
    // N counts the literal's terminating null, so the text itself has N - 1 units.
    return text.size() == static_cast<qsizetype>(N - 1) &&
           std::char_traits<char16_t>::compare(reinterpret_cast<const char16_t*>(text.data()), literal, N - 1) == 0;
}

// One UTF-16 unit, compared without measuring a literal.
bool isUnit(QStringView c, char16_t unit)
{
    return c.size() == 1 && c[0] == QChar(unit);
}

bool isLineEnd(QStringView c)
{
    if (c.isEmpty())
        return false;
    // Only the first unit is looked at, so a carriage return and line feed joined in one cluster
    // count as a line end too.
    const char16_t u = c.front().unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isAsciiLetter(QStringView c)
{
    // A letter with a combining mark forms a longer cluster and is not matched, so it ends a
    // command name.
    return c.size() == 1 && ((c[0] >= u'a' && c[0] <= u'z') || (c[0] >= u'A' && c[0] <= u'Z'));
}

bool isAsciiLetterOrDigit(QStringView c)
{
    return isAsciiLetter(c) || (c.size() == 1 && c[0] >= u'0' && c[0] <= u'9');
}

// The text as a string over characters that are never freed, interned once per process. A tree
// holds thousands of such texts (every symbol's), and copying or freeing a string over them
// counts no references; they outlive any tree, on any thread, since they are never freed.
QString immortalText(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // Formulas may be read on several threads, and all of them share this one set.
    static std::mutex guard;
    // Never destroyed: trees freed while the process ends may still hold texts of it.
    static auto* texts = new QSet<QString>;
    const std::lock_guard lock(guard);
    auto it = texts->constFind(text);
    // The set shares the buffer of the string it is given, so the text must own its characters;
    // one made with fromRawData over the source would leave the set pointing into memory that goes
    // away.
    if (it == texts->constEnd())
        it = texts->insert(text);
    // The set's string is null-terminated and never changes, so the alias is a whole string.
    return QString(QString::DataPointer(nullptr, const_cast<char16_t*>(reinterpret_cast<const char16_t*>(it->constData())), it->size()));
}

// Single ASCII characters as shared texts: tokens and nodes copy them without allocating.
const QString& asciiText(char16_t unit)
{
    // Filled on first use. The index is not checked, so callers pass only units below 128.
    static const std::array<QString, 128> texts = [] {
        std::array<QString, 128> t;
        for (char16_t u = 0; u < 128; ++u)
            t[u] = immortalText(QString(QChar(u)));
        return t;
    }();
    return texts[unit];
}

QString characterText(QStringView c)
{
    // Other characters, and clusters of several units, are copied out of the source.
    return c.size() == 1 && c[0].unicode() < 128 ? asciiText(c[0].unicode()) : c.toString();
}

// Letters and digits in each math alphabet, made once.
const QString& styledAscii(char16_t unit, A alphabet)
{
    // Relies on monospace being the last alphabet in the enumeration; one added after it would
    // fall outside the tables.
    static constexpr int alphabets = static_cast<int>(A::monospace) + 1;
    static const auto table = [] {
        std::array<std::array<QString, 128>, alphabets> t;
        for (int a = 0; a < alphabets; ++a) {
            for (char16_t u = 0; u < 128; ++u) {
                // The other slots stay empty strings, so callers must ask only for letters and
                // digits.
                if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
                    t[static_cast<size_t>(a)][u] = immortalText(V::styledCharacter(QStringView(&u, 1), static_cast<A>(a)));
            }
        }
        return t;
    }();
    return table[static_cast<size_t>(alphabet)][unit];
}

// Lower-case Greek letters, as symbol commands give them, in each math alphabet, made once.
constexpr char16_t firstGreek = 0x03B1;
// The range runs past omega to take in the variant letter forms; its 69 units are all tabled,
// whether or not they are letters.
constexpr char16_t lastGreek = 0x03F5;

const QString& styledGreek(char16_t unit, A alphabet)
{
    static constexpr int alphabets = static_cast<int>(A::monospace) + 1;
    static const auto table = [] {
        std::array<std::array<QString, lastGreek - firstGreek + 1>, alphabets> t;
        for (int a = 0; a < alphabets; ++a) {
            for (char16_t u = firstGreek; u <= lastGreek; ++u)
                t[static_cast<size_t>(a)][u - firstGreek] = immortalText(V::styledCharacter(QStringView(&u, 1), static_cast<A>(a)));
        }
        return t;
    }();
    // Beta, U+03B2, is at index 1. The caller checks the range first.
    return table[static_cast<size_t>(alphabet)][unit - firstGreek];
}

// The hyphen becomes a true minus sign, the asterisk an operator asterisk, and anything else a
// prime. It is called with only those two and the apostrophe.
const QString& fixedText(char16_t unit)
{
    static const QString minus = immortalText(QString(QChar(0x2212)));
    static const QString asterisk = immortalText(QString(QChar(0x2217)));
    static const QString prime = immortalText(QString(QChar(0x2032)));
    return unit == u'-' ? minus : unit == u'*' ? asterisk : prime;
}

std::optional<S> styleCommand(const QString& name)
{
    if (named(name, u"displaystyle"))
        return S::display;
    if (named(name, u"textstyle"))
        return S::text;
    if (named(name, u"scriptstyle"))
        return S::script;
    if (named(name, u"scriptscriptstyle"))
        return S::scriptScript;
    return std::nullopt;
}

// Widths are in mu, of which 18 make an em: \quad is one em, \qquad two, and \! steps back by 3.
std::optional<double> spacingCommand(const QString& name)
{
    static const QHash<QString, double> table{
        {QStringLiteral(","), 3},         {QStringLiteral("thinspace"), 3}, {QStringLiteral(":"), 4},
        {QStringLiteral(">"), 4},         {QStringLiteral("medspace"), 4},  {QStringLiteral(";"), 5},
        {QStringLiteral("thickspace"), 5}, {QStringLiteral("!"), -3},       {QStringLiteral("negthinspace"), -3},
        {QStringLiteral(" "), 6},         {QStringLiteral("quad"), 18},     {QStringLiteral("qquad"), 36},
        {QStringLiteral("enspace"), 9}};
    const auto it = table.constFind(name);
    return it == table.constEnd() ? std::nullopt : std::optional(*it);
}

// Must know each name that handlers() maps to alphabetArgument, which uses the result without a
// check.
std::optional<A> alphabetCommand(const QString& name)
{
    static const QHash<QString, A> table{
        {QStringLiteral("mathrm"), A::upright},     {QStringLiteral("mathup"), A::upright},   {QStringLiteral("mathit"), A::italic},
        {QStringLiteral("mathbf"), A::bold},        {QStringLiteral("boldsymbol"), A::boldItalic}, {QStringLiteral("bm"), A::boldItalic},
        {QStringLiteral("mathbb"), A::doubleStruck}, {QStringLiteral("mathcal"), A::script},  {QStringLiteral("mathscr"), A::script},
        {QStringLiteral("mathfrak"), A::fraktur},   {QStringLiteral("mathsf"), A::sansSerif}, {QStringLiteral("mathtt"), A::monospace}};
    const auto it = table.constFind(name);
    return it == table.constEnd() ? std::nullopt : std::optional(*it);
}

// Gives sixteen names a size from 1 to 4 and a spacing class. The plain form is ordinary, and the
// suffixes l, r and m make it opening, closing or a relation: \Biggl is size 4, opening.
std::optional<std::pair<int, K>> delimiterSize(const QString& name)
{
    static const QHash<QString, std::pair<int, K>> table = [] {
        QHash<QString, std::pair<int, K>> m;
        const char* bases[] = {"big", "Big", "bigg", "Bigg"};
        for (int size = 1; size <= 4; ++size) {
            const QString base = QString::fromLatin1(bases[size - 1]);
            m.insert(base, {size, K::ord});
            m.insert(base + u'l', {size, K::open});
            m.insert(base + u'r', {size, K::close});
            m.insert(base + u'm', {size, K::rel});
        }
        return m;
    }();
    const auto it = table.constFind(name);
    return it == table.constEnd() ? std::nullopt : std::optional(*it);
}

// Reads one formula once. The position only moves forward, except where a token is put back by
// restoring a saved position.
class Reader {
    // What a command name means (defined with the lookup).
    struct Command;

public:
    explicit Reader(QStringView source)
        : m_characters(source)
    {
    }

    MathNode parse()
    {
        // Stops at the end of the source or at an \end that no \begin opened; the latter leaves
        // characters over and is refused below.
        Rows rows = readRows();
        if (m_position < m_characters.size())
            fail();
        // The usual case, and the one for empty source too, which gives an empty row.
        if (rows.size() == 1 && rows[0].size() == 1)
            return MathNode::row(std::move(rows[0][0]));
        // A tab or row break outside an environment makes the whole formula a table. If some row
        // has two cells the columns are set right then left, so that they meet at the tab;
        // otherwise one centred column is enough.
        bool wide = false;
        for (const Cells& row : rows)
            wide = wide || row.size() >= 2;
        MathNode::Table table;
        for (Cells& row : rows) {
            std::vector<MathNode> cells;
            for (auto& cell : row)
                cells.push_back(MathNode::row(std::move(cell)));
            table.rows.push_back(std::move(cells));
        }
        table.style = S::display;
        table.alignments = wide ? std::vector{Align::trailing, Align::leading} : std::vector{Align::center};
        // One gap goes with each alignment, so the two lists must stay the same length.
        table.gaps = wide ? std::vector<double>{0, 36} : std::vector<double>{0};
        return MathNode::makeTable(std::move(table));
    }

private:
    bool atEnd() const { return m_position >= m_characters.size(); }
    QStringView peekRaw() const { return atEnd() ? QStringView() : m_characters[m_position]; }
    // Looks at the next cluster itself, without skipping spaces or comments as peekToken does. At
    // the end of the source the view is empty and nothing matches.
    bool rawIs(char16_t unit) const { return peekRaw().size() == 1 && peekRaw()[0] == QChar(unit); }

    void skipSpaceAndComments()
    {
        while (!atEnd()) {
            const QStringView c = m_characters[m_position];
            if (!c.isEmpty() && c.front().isSpace()) {
                ++m_position;
            } else if (isUnit(c, u'%')) {
                // Stops at the line end, which the next turn of the outer loop skips as white
                // space.
                while (!atEnd() && !isLineEnd(m_characters[m_position]))
                    ++m_position;
            } else {
                break;
            }
        }
    }

    QString readCommandName()
    {
        // The letters are consecutive clusters of one text: taken as one piece.
        const size_t first = m_position;
        // Only ASCII letters join into a name; without one, the next single cluster is the name,
        // as in \, or \{.
        while (!atEnd() && isAsciiLetter(m_characters[m_position]))
            ++m_position;
        if (m_position > first) {
            // Names are only looked up and compared, never kept: they can stay in the source.
            const QStringView last = m_characters[m_position - 1];
            // The name spans from the start of the first cluster to the end of the last, which
            // needs all of them to lie in one unbroken buffer.
            const QChar* begin = m_characters[first].data();
            return QString::fromRawData(begin, last.data() + last.size() - begin);
        }
        if (!atEnd()) {
            const QStringView c = m_characters[m_position++];
            return QString::fromRawData(c.data(), c.size());
        }
        // A backslash at the very end of the source gives an empty name.
        return {};
    }

    Token nextToken()
    {
        skipSpaceAndComments();
        if (atEnd())
            return {Token::Type::end, {}};
        const QStringView c = m_characters[m_position++];
        // Only a lone unit acts as syntax; a brace with a combining mark is a plain character.
        if (c.size() == 1) {
            switch (c[0].unicode()) {
            case u'{': return {Token::Type::beginGroup, {}};
            case u'}': return {Token::Type::endGroup, {}};
            case u'^': return {Token::Type::superscript, {}};
            case u'_': return {Token::Type::subscript, {}};
            case u'&': return {Token::Type::alignmentTab, {}};
            case u'\\': return {Token::Type::command, readCommandName()};
            default: break;
            }
        }
        // A view of the source, like a command's name: what is kept is copied where it is kept.
        return {Token::Type::character, {}, c};
    }

    Token peekToken()
    {
        // The position is all that reading a token changes, so restoring it undoes the read.
        const size_t saved = m_position;
        Token token = nextToken();
        m_position = saved;
        return token;
    }

    static bool isRowBreak(const Token& t) { return t.type == Token::Type::command && (isUnit(t.name, u'\\') || named(t.name, u"cr")); }

    // Called when the next token is the opening bracket, which the first read consumes. The rest
    // is dropped up to the first closing bracket, as in \\[2pt]; without one the formula fails.
    void skipOptionalArgument()
    {
        nextToken();
        while (!atEnd()) {
            if (m_characters[m_position++] == u"]")
                return;
        }
        fail();
    }

    Rows readRows()
    {
        Rows rows(1);
        while (true) {
            // The list ends before a tab, a row break, \end or the end of the source, so the token
            // read next is the one that ended it. Even an empty cell is added.
            rows.back().push_back(readList(ListEnd::cell));
            const size_t before = m_position;
            const Token token = nextToken();
            if (token.type == Token::Type::alignmentTab)
                continue;
            if (token.type == Token::Type::end)
                break;
            if (isRowBreak(token)) {
                const Token next = peekToken();
                if (next.type == Token::Type::character && isUnit(next.character, u'['))
                    skipOptionalArgument();
                rows.emplace_back();
                continue;
            }
            if (token.type == Token::Type::command && named(token.name, u"end")) {
                // Going back to `before` may land on the spaces or comments that nextToken
                // skipped.
                m_position = before;
                // Leave the position on the backslash, for the caller to read the command again.
                while (m_position < m_characters.size() && m_characters[m_position] != u"\\")
                    ++m_position;
                break;
            }
            fail();
        }
        if (rows.size() > 1) {
            bool empty = true;
            for (const auto& cell : rows.back())
                empty = empty && cell.empty();
            if (empty)
                rows.pop_back();
        }
        return rows;
    }

    MathNode::List readList(ListEnd end)
    {
        // Up to 40 lists may be open at once, counting groups, cells, fences and degrees; the next
        // one fails. This bounds the recursion that deep braces would cause.
        const DepthGuard guard(m_depth, 40);
        MathNode::List list;
        // Most lists are short: room for a few nodes saves the first moves.
        list.reserve(4);
        while (true) {
            // Lets a token that belongs to the caller be put back unread.
            const size_t before = m_position;
            Token token = nextToken();
            switch (token.type) {
            case Token::Type::character: {
                // Outside the degree of a root the bracket is an ordinary character.
                if (isUnit(token.character, u']') && end == ListEnd::bracket)
                    return list;
                if (isUnit(token.character, u'\'')) {
                    attachPrimes(list);
                    break;
                }
                appendCharacter(list, token.character);
                break;
            }
            case Token::Type::command: {
                // Rows can end only directly in a cell; inside braces, a fence or a degree these
                // commands fail.
                if (isRowBreak(token) || named(token.name, u"end")) {
                    if (end != ListEnd::cell)
                        fail();
                    m_position = before;
                    return list;
                }
                // Consumed here, so leftCommand finds the closing delimiter next.
                if (named(token.name, u"right")) {
                    if (end != ListEnd::right)
                        fail();
                    return list;
                }
                if (named(token.name, u"limits") || named(token.name, u"nolimits")) {
                    if (list.empty())
                        fail();
                    MathNode& last = list.back();
                    // The command must directly follow its operator. In \sum_i\limits the last
                    // node is already the scripts node, so it fails.
                    if (last.kind != MathNode::Case::operatorName && last.kind != MathNode::Case::largeOperator)
                        fail();
                    last.flag = named(token.name, u"limits");
                    break;
                }
                if (const auto style = styleCommand(token.name)) {
                    // A style holds to the end of the list it stands in. The rest is read with the
                    // same ending, so the inner call consumes or leaves the closing token as this
                    // one would: "a \scriptstyle b c" gives a and one styled node with b and c.
                    // Each style change also uses up a level of depth.
                    MathNode::List rest = readList(end);
                    list.push_back(MathNode::styled(*style, MathNode::row(std::move(rest))));
                    return list;
                }
                // A symbol, operator or space is made in its place at the end of the list.
                const Command* c = command(token.name);
                if (c && isVocabulary(*c)) {
                    // The check that readCommand makes with its guard, repeated here because this
                    // path goes around it.
                    if (m_commandDepth >= commandDepthLimit)
                        fail();
                    setVocabularyNode(list.emplace_back(), *c);
                    break;
                }
                list.push_back(readCommand(token.name, c));
                break;
            }
            case Token::Type::beginGroup: {
                // The group's row is made in its place at the end of the list, not moved there.
                MathNode::List items = readList(ListEnd::group);
                MathNode& row = list.emplace_back();
                row.kind = MathNode::Case::row;
                // The items were read before the row was added, so `list` is not touched while the
                // nested read is running.
                row.items = std::move(items);
                break;
            }
            case Token::Type::endGroup:
                // A closing brace with no opening one, or one that would cut off a cell, fence or
                // degree.
                if (end != ListEnd::group)
                    fail();
                return list;
            case Token::Type::superscript:
            case Token::Type::subscript: attachScript(list, token.type == Token::Type::superscript); break;
            case Token::Type::alignmentTab:
            case Token::Type::end:
                // An unclosed brace, bracket or \left meets the end of the source here and fails.
                if (end != ListEnd::cell)
                    fail();
                // Put back so that readRows can tell a tab from the end.
                m_position = before;
                return list;
            }
        }
    }

    // characterNode's node made in its place at the end of the list.
    void appendCharacter(MathNode::List& list, QStringView c) const
    {
        // Clusters of several units get 0, which matches no case, and are taken as symbols with
        // their whole text.
        const char16_t unit = c.size() == 1 ? c[0].unicode() : 0;
        switch (unit) {
        case u'~':
        case u'#':
        case u'$':
        case u'^':
        case u'_':
        // The tilde becomes a space and the others fail, both decided by characterNode. The
        // remaining branches must give the same node as it does, since readArgument uses it for
        // the same characters.
        case u'&': list.push_back(characterNode(c)); return;
        default: break;
        }
        MathNode& node = list.emplace_back();
        node.kind = MathNode::Case::symbol;
        if ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')) {
            // The alphabet is applied to the text at once; the node keeps no mark of it.
            node.text = styledAscii(unit, m_alphabet);
            node.atom = K::ord;
        } else if (unit == u'-' || unit == u'*' || unit == u'\'') {
            node.text = fixedText(unit);
            node.atom = V::characterKind(c);
        } else {
            node.text = characterText(c);
            node.atom = V::characterKind(c);
        }
    }

    MathNode characterNode(QStringView c) const
    {
        if (isUnit(c, u'~'))
            return MathNode::space(6);
        if (isUnit(c, u'#') || isUnit(c, u'$') || isUnit(c, u'^') || isUnit(c, u'_') || isUnit(c, u'&'))
            fail();
        if (isAsciiLetterOrDigit(c))
            return MathNode::symbol(styledAscii(c[0].unicode(), m_alphabet), K::ord);
        if (isUnit(c, u'-') || isUnit(c, u'*') || isUnit(c, u'\''))
            return MathNode::symbol(fixedText(c[0].unicode()), V::characterKind(c));
        return MathNode::symbol(characterText(c), V::characterKind(c));
    }

    void attachScript(MathNode::List& list, bool superscript)
    {
        // A script is one argument: in "x^12" only the 1 is raised.
        MathNode argument = readArgument();
        // A script with nothing before it gets an empty row as its base.
        if (list.empty()) {
            list.push_back(superscript ? MathNode::scripts(MathNode::row({}), std::move(argument), std::nullopt)
                                       : MathNode::scripts(MathNode::row({}), std::nullopt, std::move(argument)));
            return;
        }
        MathNode& last = list.back();
        if (last.kind == MathNode::Case::scripts) {
            // "x_i^2" fills the free slot of the same node, while "x^2^3" finds the slot taken and
            // fails.
            MathNodePtr& slot = superscript ? last.second : last.third;
            if (slot)
                fail();
            slot = shareNode(std::move(argument));
            return;
        }
        // The last node becomes the base where it stands: each node moves once, into its place.
        MathNode scripts;
        scripts.kind = MathNode::Case::scripts;
        // The old node is moved out before its place is overwritten below; `last` refers to the
        // same element throughout.
        scripts.first = shareNode(std::move(last));
        (superscript ? scripts.second : scripts.third) = shareNode(std::move(argument));
        last = std::move(scripts);
    }

    void attachPrimes(MathNode::List& list)
    {
        // Primes form a superscript, one symbol for each apostrophe: "x''" gets a row of two.
        MathNode::List primes{MathNode::symbol(fixedText(u'\''), K::ord)};
        while (rawIs(u'\'')) {
            ++m_position;
            primes.push_back(MathNode::symbol(fixedText(u'\''), K::ord));
        }
        // A superscript that follows joins the same row, so "x'^2" raises a prime and a 2. Left
        // alone, it would find the slot taken and fail.
        if (peekToken().type == Token::Type::superscript) {
            nextToken();
            primes.push_back(readArgument());
        }
        MathNode base = MathNode::row({});
        std::optional<MathNode> subscript;
        if (!list.empty()) {
            MathNode last = std::move(list.back());
            list.pop_back();
            // In "x_i'" the base and subscript are taken apart and rebuilt with the primes, so
            // both scripts belong to x. A node that already has a superscript becomes the base as
            // a whole.
            if (last.kind == MathNode::Case::scripts && !last.second) {
                // The child is shared and constant, so it is copied, not moved.
                base = *last.first;
                if (last.third)
                    subscript = *last.third;
            } else {
                base = std::move(last);
            }
        }
        list.push_back(MathNode::scripts(std::move(base), MathNode::row(std::move(primes)), std::move(subscript)));
    }

    // Reads one token or one braced group, so \frac12 gets 1 and 2. A command used as an argument
    // takes its own arguments with it.
    MathNode readArgument()
    {
        Token token = nextToken();
        switch (token.type) {
        case Token::Type::command:
            // These commands act on the list around them and cannot stand as an argument.
            if (isRowBreak(token) || named(token.name, u"end") || named(token.name, u"right") || named(token.name, u"limits") || named(token.name, u"nolimits") ||
                styleCommand(token.name))
                fail();
            return readCommand(token.name);
        case Token::Type::character: return characterNode(token.character);
        case Token::Type::beginGroup: return MathNode::row(readList(ListEnd::group));
        // A closing brace, a script sign, a tab or the end of the source means that the argument
        // is absent.
        default: fail();
        }
    }

    // Commands nest through arguments without braces (a chain of radicals), so the path from
    // one command to the next keeps small frames: each command's work is a function of its own.
    MathNode readCommand(const QString& name) { return readCommand(name, command(name)); }

    // `c` is what the name means, or null for a name that means nothing.
    MathNode readCommand(const QString& name, const Command* c)
    {
        // A chain such as \sqrt\sqrt x opens no list, so the depth of lists does not bound it and
        // commands are counted separately.
        const DepthGuard guard(m_commandDepth, commandDepthLimit);
        if (!c || !isVocabulary(*c))
            return structuralCommand(name, c);
        return vocabularyNode(*c);
    }

    using Handler = MathNode (Reader::*)(const QString&);

    // The name is passed on to the handler, because one function serves several commands and tells
    // them apart by it.
    [[gnu::noinline]] static const QHash<QString, Handler>& handlers()
    {
        static const QHash<QString, Handler> table = [] {
            QHash<QString, Handler> h;
            for (const char* n : {"frac", "dfrac", "tfrac", "cfrac", "binom", "dbinom", "tbinom"})
                h.insert(QString::fromLatin1(n), &Reader::fractionCommand);
            h.insert(QStringLiteral("sqrt"), &Reader::sqrtCommand);
            h.insert(QStringLiteral("left"), &Reader::leftCommand);
            for (const char* n : {"text", "textrm", "textnormal", "mbox", "textit", "textbf", "textsf", "texttt", "mathnormal", "operatorname"})
                h.insert(QString::fromLatin1(n), &Reader::textCommand);
            for (const char* n : {"overline", "underline", "boxed", "fbox", "overset", "stackrel", "underset", "not"})
                h.insert(QString::fromLatin1(n), &Reader::wrapCommand);
            for (const char* n : {"bmod", "pmod", "mod", "begin", "color", "textcolor", "colorbox", "nonumber", "notag", "label", "tag"})
                h.insert(QString::fromLatin1(n), &Reader::otherCommand);
            for (const char* n : {"hat", "widehat", "check", "tilde", "widetilde", "acute", "grave", "dot", "ddot", "dddot", "bar", "breve", "vec",
                                  "mathring", "overrightarrow", "overleftarrow"})
                h.insert(QString::fromLatin1(n), &Reader::accentCommand);
            // Each name here needs an entry in alphabetCommand.
            for (const char* n : {"mathrm", "mathup", "mathit", "mathbf", "boldsymbol", "bm", "mathbb", "mathcal", "mathscr", "mathfrak", "mathsf", "mathtt"})
                h.insert(QString::fromLatin1(n), &Reader::alphabetArgument);
            return h;
        }();
        return table;
    }

    // What a command name means, found once per thread: the vocabulary's tables are asked in
    // their order once per name, not at every use. Only known names are kept, so the table is
    // bounded by the vocabulary.
    struct Command {
        enum class Type { symbol, largeOperator, operatorName, space, structural, delimiter };
        Type type = Type::symbol;
        // Interned, so that nodes made from it share the characters.
        QString text;
        K kind = K::ord;
        bool limits = false;
        double mu = 0;
        // Set for structural commands only.
        Handler handler = nullptr;
        // From 1 to 4, for sized delimiters only.
        int size = 0;
    };

    // True for commands that are complete in themselves. The other two types read more of the
    // source.
    static bool isVocabulary(const Command& c) { return c.type != Command::Type::structural && c.type != Command::Type::delimiter; }

    // Known names by a hash of their units, open addressing: names are short and asked for at
    // every command, so the hash is a cheap one. Entries never move once made.
    class KnownCommands {
    public:
        static std::uint32_t hash(QStringView name)
        {
            std::uint32_t h = 2166136261u;
            // Unsigned arithmetic wraps on overflow, which the hash relies on.
            for (const QChar c : name)
                h = (h ^ c.unicode()) * 16777619u;
            return h;
        }

        const Command* find(QStringView name, std::uint32_t h) const
        {
            // Masking replaces a remainder and needs a slot count that is a power of two: 256 at
            // first, then doubled.
            const size_t mask = m_slots.size() - 1;
            for (size_t i = h & mask;; i = (i + 1) & mask) {
                const Slot& slot = m_slots[i];
                // Entries are never removed, so the first empty slot on the path proves that the
                // name is not there.
                if (!slot.entry)
                    return nullptr;
                // The full hash is compared first, as different names can meet in one slot; the
                // units then settle it.
                if (slot.hash == h && slot.entry->name.size() == name.size() &&
                    std::char_traits<char16_t>::compare(reinterpret_cast<const char16_t*>(slot.entry->name.utf16()), name.utf16(),
                                                        static_cast<size_t>(name.size())) == 0)
                    return &slot.entry->command;
            }
        }

        // To be called only after find has failed for the name, since duplicates are not looked
        // for.
        const Command* insert(QStringView name, std::uint32_t h, Command command)
        {
            // At most half full, so that a search ends soon at an empty slot.
            if ((m_entries.size() + 1) * 2 > m_slots.size())
                grow();
            // The name is copied because the one passed in may point into the source. With 256
            // slots, the 129th name makes the table grow.
            Entry& entry = m_entries.emplace_back(Entry{name.toString(), std::move(command)});
            place(h, &entry);
            return &entry.command;
        }

    private:
        struct Entry {
            QString name;
            Command command;
        };
        struct Slot {
            std::uint32_t hash = 0;
            const Entry* entry = nullptr;
        };

        void place(std::uint32_t h, const Entry* entry)
        {
            const size_t mask = m_slots.size() - 1;
            size_t i = h & mask;
            // Ends because at least half of the slots are free.
            while (m_slots[i].entry)
                i = (i + 1) & mask;
            m_slots[i] = {h, entry};
        }

        void grow()
        {
            std::vector<Slot> old(m_slots.size() * 2);
            // After the swap `old` holds the filled slots and m_slots the larger empty ones.
            old.swap(m_slots);
            for (const Slot& slot : old) {
                if (slot.entry)
                    place(slot.hash, slot.entry);
            }
        }

        std::vector<Slot> m_slots = std::vector<Slot>(256);
        // A deque does not move its elements when one is added at the end, so slots and callers
        // can keep pointers into it, even while nested commands add more names.
        std::deque<Entry> m_entries;
    };

    [[gnu::noinline]] static const Command* command(const QString& name)
    {
        // Each thread has its own table, so no lock is taken. The returned pointer is good for as
        // long as the thread lives.
        thread_local KnownCommands known;
        const std::uint32_t h = KnownCommands::hash(name);
        if (const Command* found = known.find(name, h))
            return found;
        Command c;
        // The first table that knows the name wins, so a name in two of them means what the
        // earlier one says.
        if (const auto symbol = V::symbolCommand(name)) {
            c = {Command::Type::symbol, immortalText(symbol->text), symbol->kind};
        } else if (const auto op = V::largeOperator(name)) {
            c = {Command::Type::largeOperator, immortalText(op->text), K::ord, op->limits};
        } else if (const auto operatorName = V::operatorName(name)) {
            c = {Command::Type::operatorName, immortalText(operatorName->text), K::ord, operatorName->limits};
        } else if (const auto mu = spacingCommand(name)) {
            c = {Command::Type::space, {}, K::ord, false, *mu};
        } else if (const auto handler = handlers().constFind(name); handler != handlers().constEnd()) {
            c = {Command::Type::structural, {}, K::ord, false, 0, *handler};
        } else if (const auto size = delimiterSize(name)) {
            c = {Command::Type::delimiter, {}, size->second, false, 0, nullptr, size->first};
        } else {
            return nullptr;
        }
        return known.insert(name, h, std::move(c));
    }

    // Runs a command that is no vocabulary node; `c` null: a name that means nothing.
    [[gnu::noinline]] MathNode structuralCommand(const QString& name, const Command* c)
    {
        if (!c)
            fail();
        if (c->type == Command::Type::structural)
            return (this->*(c->handler))(name);
        const int size = c->size;
        const K kind = c->kind;
        // Reads the delimiter that follows, so "\bigl(" gives an opening parenthesis of size 1.
        return MathNode::delimiter(readDelimiter(), size, kind);
    }

    // The node of a symbol, large operator, function name or space, set in place.
    void setVocabularyNode(MathNode& node, const Command& c) const
    {
        switch (c.type) {
        case Command::Type::symbol:
            // The alphabet is applied here and not in the stored command, because it changes while
            // the source is read: the same \alpha is bold inside \mathbf and italic outside it.
            // Texts outside the Greek range are taken as they are.
            node.kind = MathNode::Case::symbol;
            // Greek letters are single units of the basic plane.
            if (c.text.size() == 1 && c.text[0].unicode() >= firstGreek && c.text[0].unicode() <= lastGreek)
                node.text = styledGreek(c.text[0].unicode(), m_alphabet);
            else
                node.text = c.text;
            node.atom = c.kind;
            return;
        case Command::Type::largeOperator:
        case Command::Type::operatorName:
            node.kind = c.type == Command::Type::largeOperator ? MathNode::Case::largeOperator : MathNode::Case::operatorName;
            node.text = c.text;
            // The table's default, which a following \limits or \nolimits can still change while
            // the node is last in its list.
            node.flag = c.limits;
            return;
        case Command::Type::space:
            node.kind = MathNode::Case::space;
            node.mu = c.mu;
            return;
        case Command::Type::structural:
        // Callers test isVocabulary first, so these do not arrive here; the node would stay
        // unchanged.
        case Command::Type::delimiter: return;
        }
    }

    [[gnu::noinline]] MathNode vocabularyNode(const Command& c) const
    {
        MathNode node;
        setVocabularyNode(node, c);
        return node;
    }

    [[gnu::noinline]] MathNode accentCommand(const QString& name)
    {
        // The mark is used without a check, so the accent names listed in handlers() must all be
        // known to the vocabulary.
        const auto mark = V::accent(name);
        return MathNode::accent(readArgument(), mark->mark, mark->wide);
    }

    [[gnu::noinline]] MathNode alphabetArgument(const QString& name)
    {
        // Saved and put back, so that alphabets nest: in \mathbf{x\mathrm{y}z} the y is upright
        // and z is bold again. If the argument fails, the reader is given up and nothing needs
        // restoring.
        const A saved = m_alphabet;
        m_alphabet = *alphabetCommand(name);
        MathNode argument = readArgument();
        m_alphabet = saved;
        return argument;
    }

    [[gnu::noinline]] MathNode fractionCommand(const QString& name)
    {
        // Read in separate statements, because the order in which a call evaluates its arguments
        // is unspecified.
        MathNode numerator = readArgument();
        MathNode denominator = readArgument();
        const bool binomial = name.endsWith(u"binom");
        // \frac and \binom leave the style open, the t forms fix text style, and \dfrac, \cfrac
        // and \dbinom fix display style.
        const std::optional<S> style = (named(name, u"frac") || named(name, u"binom")) ? std::nullopt
                                       : (named(name, u"tfrac") || named(name, u"tbinom")) ? std::optional(S::text)
                                                                                 : std::optional(S::display);
        MathNode fraction;
        fraction.kind = MathNode::Case::fraction;
        fraction.first = shareNode(std::move(numerator));
        fraction.second = shareNode(std::move(denominator));
        fraction.flag = !binomial;
        fraction.style = style;
        // A binomial is a fraction without a rule, set between parentheses.
        if (binomial)
            return MathNode::fenced(QStringLiteral("("), std::move(fraction), QStringLiteral(")"));
        return fraction;
    }

    [[gnu::noinline]] MathNode sqrtCommand(const QString&)
    {
        // Only a bracket right after the command, spaces aside, starts a degree.
        if (peekIsBracket())
            return sqrtWithDegree();
        return MathNode::radical(readArgument(), std::nullopt);
    }

    [[gnu::noinline]] MathNode sqrtWithDegree()
    {
        nextToken();
        // The first read consumed the opening bracket, and this one runs to the matching end of
        // the degree. The radicand follows it, as in \sqrt[3]{x}.
        MathNode degree = MathNode::row(readList(ListEnd::bracket));
        return MathNode::radical(readArgument(), std::move(degree));
    }

    [[gnu::noinline]] bool peekIsBracket()
    {
        const Token next = peekToken();
        return next.type == Token::Type::character && isUnit(next.character, u'[');
    }

    [[gnu::noinline]] MathNode leftCommand(const QString&)
    {
        QString open = readDelimiter();
        // readList stops just after \right, so the two delimiters and the body have to be read in
        // this order. A dot gives an empty string for that side.
        MathNode body = MathNode::row(readList(ListEnd::right));
        QString close = readDelimiter();
        return MathNode::fenced(std::move(open), std::move(body), std::move(close));
    }

    [[gnu::noinline]] MathNode textCommand(const QString& name)
    {
        // The other names all give the same kind of text node, without a record of the font asked
        // for.
        if (!named(name, u"operatorname"))
            return MathNode::textNode(readTextArgument(), K::ord);
        bool limits = false;
        // The starred form takes limits. The star must touch the name, since spaces are not
        // skipped here.
        if (rawIs(u'*')) {
            ++m_position;
            limits = true;
        }
        return MathNode::operatorName(readTextArgument(), limits);
    }

    [[gnu::noinline]] MathNode wrapCommand(const QString& name)
    {
        if (named(name, u"overline"))
            return MathNode::wrap(MathNode::Case::overline, readArgument());
        if (named(name, u"underline"))
            return MathNode::wrap(MathNode::Case::underline, readArgument());
        if (named(name, u"boxed") || named(name, u"fbox"))
            return MathNode::wrap(MathNode::Case::boxed, readArgument());
        if (named(name, u"overset") || named(name, u"stackrel")) {
            // The source gives the upper part first and the base second, the reverse of the
            // factory's order.
            MathNode over = readArgument();
            return MathNode::stack(readArgument(), std::move(over), std::nullopt);
        }
        if (named(name, u"underset")) {
            MathNode under = readArgument();
            return MathNode::stack(readArgument(), std::nullopt, std::move(under));
        }
        const MathNode argument = readArgument();
        // A negated form is looked up by the symbol's text, so \not= works while a braced group,
        // being a row, fails. The result keeps the symbol's spacing class.
        if (argument.kind != MathNode::Case::symbol)
            fail();
        return MathNode::symbol(V::negation(argument.text), argument.atom);
    }

    [[gnu::noinline]] MathNode otherCommand(const QString& name)
    {
        if (named(name, u"bmod"))
            return MathNode::textNode(QStringLiteral("mod"), K::bin);
        if (named(name, u"pmod")) {
            MathNode argument = readArgument();
            // Gives a space of 18 mu, then "(mod", a space of 6 mu, the argument and the closing
            // parenthesis.
            return MathNode::row({MathNode::space(18), MathNode::symbol(QStringLiteral("("), K::open), MathNode::operatorName(QStringLiteral("mod"), false),
                                  MathNode::space(6), std::move(argument), MathNode::symbol(QStringLiteral(")"), K::close)});
        }
        if (named(name, u"mod"))
            return MathNode::row({MathNode::space(18), MathNode::operatorName(QStringLiteral("mod"), false), MathNode::space(6)});
        if (named(name, u"begin"))
            return readEnvironment();
        if (named(name, u"color")) {
            // The colour is read past and dropped. A command must yield a node, so a space of
            // width 0 stands for it.
            readTextArgument();
            return MathNode::space(0);
        }
        if (named(name, u"textcolor") || named(name, u"colorbox")) {
            // Here too the colour is dropped, and the content that follows is kept.
            readTextArgument();
            return readArgument();
        }
        if (named(name, u"label") || named(name, u"tag")) {
            if (rawIs(u'*'))
                ++m_position;
            // The label or tag is discarded; \nonumber and \notag have no argument and go straight
            // to the empty space.
            readTextArgument();
        }
        return MathNode::space(0);
    }

    QString readDelimiter()
    {
        const Token token = nextToken();
        if (token.type == Token::Type::command) {
            if (const auto text = V::delimiterName(token.name))
                return *text;
            fail();
        }
        if (token.type != Token::Type::character)
            fail();
        const QStringView c = token.character;
        // The dot means that this side has no delimiter.
        if (isUnit(c, u'.'))
            return {};
        // Less-than and greater-than signs stand for angle brackets here, not for relations.
        if (isUnit(c, u'<'))
            return QString(QChar(0x27E8));
        if (isUnit(c, u'>'))
            return QString(QChar(0x27E9));
        if (isUnit(c, u'(') || isUnit(c, u')') || isUnit(c, u'[') || isUnit(c, u']') || isUnit(c, u'|') || isUnit(c, u'/'))
            return characterText(c);
        fail();
    }

    QString readTextArgument()
    {
        // From the opening brace on, clusters are read directly and not as tokens, so spaces are
        // kept and a percent sign is plain text.
        if (nextToken().type != Token::Type::beginGroup)
            fail();
        QString text;
        int depth = 0;
        while (!atEnd()) {
            const QStringView c = m_characters[m_position++];
            if (isUnit(c, u'{')) {
                // Inner braces are balanced but left out of the text: {a{b}c} gives "abc".
                ++depth;
            } else if (isUnit(c, u'}')) {
                if (depth == 0)
                    return text;
                --depth;
            } else if (named(c, u"\\")) {
                if (atEnd())
                    fail();
                const QStringView e = m_characters[m_position++];
                static const QStringList escapes{QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("$"), QStringLiteral("&"),
                                                 QStringLiteral("%"), QStringLiteral("#"), QStringLiteral("_"), QStringLiteral(" ")};
                // Thin and thick spaces both become a plain space; besides the escapes listed
                // above, other commands in text fail.
                if (isUnit(e, u',') || isUnit(e, u';'))
                    text += u' ';
                else if (escapes.contains(e.toString()))
                    text += e;
                else
                    fail();
            } else if (isUnit(c, u'$')) {
                // Math inside text is not supported.
                fail();
            } else if (isLineEnd(c)) {
                text += u' ';
            } else {
                text += c;
            }
        }
        // The source ended before the closing brace.
        fail();
    }

    MathNode readEnvironment()
    {
        const QString name = readTextArgument();
        std::optional<std::vector<Align>> columns;
        if (named(name, u"array")) {
            std::vector<Align> spec;
            // Letters l, c and r each make a column and other characters are passed over: "c|c"
            // gives two centred columns.
            for (QChar c : readTextArgument()) {
                if (c == u'l')
                    spec.push_back(Align::leading);
                else if (c == u'c')
                    spec.push_back(Align::center);
                else if (c == u'r')
                    spec.push_back(Align::trailing);
            }
            if (spec.empty())
                fail();
            columns = std::move(spec);
        } else if (name.startsWith(u"alignat")) {
            // The column count of this environment is read and not used.
            readTextArgument();
        }
        const auto layout = V::environmentLayout(name, columns);
        if (!layout)
            fail();
        // Stops in front of \end, which is checked next. A nested environment has by then consumed
        // its own.
        Rows rows = readRows();
        const Token end = nextToken();
        // The name is read only once \end has been seen, and it must repeat the opening one
        // exactly, star included.
        if (end.type != Token::Type::command || !named(end.name, u"end") || readTextArgument() != name)
            fail();
        const bool pairs = layout->alignments == std::vector{Align::trailing, Align::leading};
        MathNode::Table table;
        for (Cells& row : rows) {
            std::vector<MathNode> cells;
            for (qsizetype c = 0; c < row.size(); ++c) {
                // In right-left pairs each second cell begins after a tab, often with a relation,
                // as in "a &= b". An empty row in front gives that sign an atom on its left to be
                // spaced from.
                if (pairs && c % 2 == 1)
                    row[c].insert(row[c].begin(), MathNode::row({}));
                cells.push_back(MathNode::row(std::move(row[c])));
            }
            table.rows.push_back(std::move(cells));
        }
        table.alignments = layout->alignments;
        table.gaps = layout->gaps;
        table.style = layout->style;
        MathNode node = MathNode::makeTable(std::move(table));
        // Environments with built-in delimiters are wrapped in them; the rest return the bare
        // table.
        if (const auto fence = V::environmentFence(name))
            return MathNode::fenced(fence->first, std::move(node), fence->second);
        return node;
    }

    // The source split into grapheme clusters, each a view, so the source must stay alive while
    // the reader works.
    GraphemeIndex m_characters;
    size_t m_position = 0;
    // Lists now open; see the limit in readList.
    int m_depth = 0;
    // Commands now waiting for their arguments.
    int m_commandDepth = 0;
    static constexpr int commandDepthLimit = 1000;
    // Letters are italic until an alphabet command says otherwise.
    A m_alphabet = A::italic;
};

} // namespace

std::optional<MathNode> parse(QStringView tex)
{
    // Only the reader's own refusal becomes an empty result; other exceptions, such as failed
    // allocations, pass through.
    try {
        return Reader(tex).parse();
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

} // namespace kv::TeXReader
