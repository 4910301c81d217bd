/*
 * Splits code into coloured tokens in one forward pass over its UTF-16 units, with a separate
 * reader for program code, markup, stylesheets and diffs. The class for program code tries a fixed
 * series of small readers at the current position: one that recognises its piece emits a token and
 * moves the index past it, and one that does not returns false and leaves the index alone. Markup
 * hands the bodies of script and style elements to the code and stylesheet readers and shifts
 * their tokens into place. Text without a colour gets no token, and an unclosed construct ends at
 * the end of its line or of the text, so unfinished code can be read too.
 */
#include "ai/rendering/syntax/syntax_language.h"

namespace kv {

namespace {

using Units = std::u16string_view;
using G = SyntaxGrammar;

// Space, tab and carriage return. The line feed is left out because it ends a line and resets
// state, so callers treat it separately.
bool isBlankUnit(char16_t u) { return u == 32 || u == 9 || u == 13; }
bool isLetterUnit(char16_t u) { return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'); }
bool isDigitUnit(char16_t u) { return u >= u'0' && u <= u'9'; }
// Units from 128 up all count as part of a name, so accented letters and both halves of a
// surrogate pair stay in one word.
bool isNameUnit(char16_t u) { return isLetterUnit(u) || isDigitUnit(u) || u == u'_' || u >= 128; }

bool startsWithAt(Units text, size_t at, Units marker)
{
    // The bound is tested first because substr throws for a position past the end. A position
    // exactly at the end gives an empty view, which matches no marker.
    return at <= text.size() && text.substr(at).starts_with(marker);
}

// Reads one text once: run() leaves the index at the end and moves the tokens out, so another text
// needs a new object.
class CodeLexer {
public:
    // Keeps a view of the text and a reference to the grammar, so both have to outlive the lexer.
    CodeLexer(Units chars, const G& grammar)
        : m_c(chars), m_g(grammar)
    {
    }

    // Blanks keep the remembered word, while a line feed or another kind of token drops it. In
    // "func run" the second word sees "func"; in "func (x) run" it sees nothing, because the
    // parenthesis came between.
    std::vector<SyntaxToken> run()
    {
        while (m_index < m_c.size()) {
            const char16_t u = m_c[m_index];
            if (isBlankUnit(u)) {
                ++m_index;
            } else if (u == u'\n') {
                // Line feeds inside a multi-line string or comment are consumed with that token
                // and do not come through here, so what follows its end still counts as being on a
                // started line.
                ++m_index;
                m_lineHasToken = false;
                m_previousWord.reset();
            } else {
                // Taken out before the step because word() stores its own text for the next one.
                // Moving from an optional does not empty it, hence the reset.
                const std::optional<QString> previous = std::move(m_previousWord);
                m_previousWord.reset();
                step(u, previous);
                // Set after the step, so that lineKey() and statementCanBegin() can ask whether
                // something stood before the current piece on this line. Uncoloured punctuation
                // counts too.
                m_lineHasToken = true;
            }
        }
        return std::move(m_tokens);
    }

private:
    // Gives 0 past the end, so looking ahead needs no bounds check. Loops also ask inside(), which
    // tells the end from a zero unit in the text.
    char16_t at(size_t i) const { return i < m_c.size() ? m_c[i] : char16_t(0); }
    bool inside(size_t i) const { return i < m_c.size(); }

    void emit(size_t from, size_t to, SyntaxKind kind)
    {
        // Empty ranges are dropped here, so callers need not check for them.
        if (to > from)
            m_tokens.push_back({static_cast<std::int64_t>(from), static_cast<std::int64_t>(to - from), kind});
    }

    bool isWordUnit(char16_t u) const
    {
        // The dollar sign belongs to a word, as in $el, unless the grammar uses it to mark
        // variables; then variable() has to see it.
        return isLetterUnit(u) || isDigitUnit(u) || u == u'_' || u >= 128 || (u == u'$' && !m_g.has(G::dollarVariables));
    }
    bool isWordStart(char16_t u) const { return isWordUnit(u) && !isDigitUnit(u); }

    size_t lineEnd(size_t from) const
    {
        // Stops in front of the line feed, leaving it to run(), which resets the line state there.
        const size_t lf = m_c.find(u'\n', from);
        return lf == Units::npos ? m_c.size() : lf;
    }

    // The first unit from `from` on that is not a space, tab or carriage return (0 at the end).
    char16_t nextVisible(size_t from) const
    {
        while (from < m_c.size() && isBlankUnit(m_c[from]))
            ++from;
        return at(from);
    }

    // The order of the tests decides what a unit means. Whatever is tried first wins, so a comment
    // marker or quote is settled before names and numbers are considered.
    void step(char16_t u, const std::optional<QString>& previous)
    {
        // Keys come first, so a quoted key or a key spelled like a constant is coloured as a
        // property.
        if (m_g.lineKeys && !m_lineHasToken && lineKey(u))
            return;
        if (comment())
            return;
        // Has to precede strings: otherwise the quote of 'a would open a string running to the end
        // of the line.
        if (m_g.has(G::lifetimes) && u == u'\'' && lifetime())
            return;
        if (string(0))
            return;
        if (isDigitUnit(u)) {
            number();
            return;
        }
        // ".5" is a number, but after a word, ")" or "]" the dot is member access. In "t.0" the
        // dot is passed over and the 0 is read as a number in the next step.
        if (u == u'.' && isDigitUnit(at(m_index + 1))) {
            const char16_t before = m_index > 0 ? m_c[m_index - 1] : char16_t(0);
            if (m_index == 0 || !(isWordUnit(before) || before == u')' || before == u']')) {
                number();
                return;
            }
        }
        if (isWordStart(u)) {
            word(previous);
            return;
        }
        // The option is tested before its reader, so a sign means something only in grammars that
        // ask for it. If the reader refuses, the unit is passed over below.
        if ((u == u'#' && m_g.has(G::hashDirectives) && directive()) || (u == u'@' && m_g.has(G::atAttributes) && annotation()) ||
            (u == u'$' && m_g.has(G::dollarVariables) && variable()) || (u == u'-' && m_g.has(G::shellWords) && option()))
            return;
        // Moves past a unit that no reader took, which guarantees that run() makes progress.
        ++m_index;
    }

    // Recognises "key:" or "key =" at the start of a line and emits the key without its delimiter.
    // Returning false leaves the index untouched, so the same text is then read as ordinary code.
    bool lineKey(char16_t u)
    {
        const bool colon = *m_g.lineKeys == G::LineKeys::colon;
        // In the equals style a line that begins with "[" is a section header, coloured up to the
        // end of the line.
        if (!colon && u == u'[') {
            const size_t end = lineEnd(m_index);
            emit(m_index, end, SyntaxKind::type);
            m_index = end;
            return true;
        }
        size_t p = m_index;
        // Steps over list dashes, so that in "- name: x" the key is "name". A dash counts only
        // with a blank after it, which keeps "-x: 1" whole as a key.
        if (colon) {
            while (at(p) == u'-' && isBlankUnit(at(p + 1))) {
                ++p;
                while (isBlankUnit(at(p)))
                    ++p;
            }
        }
        const size_t keyStart = p;
        size_t keyEnd = p;
        const char16_t delimiter = colon ? u':' : u'=';
        // A quoted key may contain the delimiter and has to close on the same line. The quotes are
        // part of the token.
        if (at(p) == u'"' || at(p) == u'\'') {
            const char16_t quote = at(p);
            size_t q = p + 1;
            while (inside(q) && m_c[q] != quote && m_c[q] != u'\n')
                ++q;
            if (at(q) != quote)
                return false;
            keyEnd = q + 1;
        } else {
            // An unquoted key runs to the delimiter and may contain spaces; a "#" or line feed
            // before it means there is no key. Trailing blanks are trimmed, so "size  = 3" colours
            // just "size".
            size_t q = p;
            while (inside(q) && m_c[q] != delimiter && m_c[q] != u'\n' && m_c[q] != u'#')
                ++q;
            keyEnd = q;
            while (keyEnd > keyStart && isBlankUnit(m_c[keyEnd - 1]))
                --keyEnd;
        }
        if (keyEnd == keyStart)
            return false;
        size_t q = keyEnd;
        while (isBlankUnit(at(q)))
            ++q;
        if (at(q) != delimiter)
            return false;
        // A colon has to be followed by a blank, a line feed or the end of the text. In "12:30" it
        // is not, so the line does not begin with a key.
        if (colon && inside(q + 1) && !isBlankUnit(m_c[q + 1]) && m_c[q + 1] != u'\n')
            return false;
        emit(keyStart, keyEnd, SyntaxKind::property);
        // Goes on after the delimiter. The value is read by later steps, and as the line now has a
        // token, "a: b: c" yields one key.
        m_index = q + 1;
        return true;
    }

    bool comment()
    {
        if (m_g.blockComment && startsWithAt(m_c, m_index, m_g.blockComment->open)) {
            const size_t close = m_c.find(m_g.blockComment->close, m_index + m_g.blockComment->open.size());
            const size_t end = close == Units::npos ? m_c.size() : close + m_g.blockComment->close.size();
            emit(m_index, end, SyntaxKind::comment);
            m_index = end;
            return true;
        }
        for (const std::u16string& marker : m_g.lineComments) {
            if (!startsWithAt(m_c, m_index, marker))
                continue;
            // A marker of one unit, such as "#", often occurs inside words, so it needs the start
            // of the text, a blank, a line feed or one of these separators before it: "x #note"
            // has a comment, "a#b" has none. Longer markers count everywhere.
            if (marker.size() == 1 && m_index > 0) {
                const char16_t before = m_c[m_index - 1];
                if (!isBlankUnit(before) && before != u'\n' && before != u'&' && before != u'(' && before != u';' && before != u'|')
                    continue;
            }
            const size_t end = lineEnd(m_index);
            emit(m_index, end, SyntaxKind::comment);
            m_index = end;
            return true;
        }
        return false;
    }

    // Tells a lifetime from a character literal by what ends the name: 'a followed by a space is a
    // lifetime, while 'a' is refused here and left to string().
    bool lifetime()
    {
        if (!(isLetterUnit(at(m_index + 1)) || at(m_index + 1) == u'_' || at(m_index + 1) >= 128))
            return false;
        size_t end = m_index + 1;
        while (inside(end) && isNameUnit(m_c[end]))
            ++end;
        if (at(end) == u'\'')
            return false;
        emit(m_index, end, SyntaxKind::attribute);
        m_index = end;
        return true;
    }

    // The prefix is the number of units before the quote that belong to the string, such as 1 for
    // f"x". The token starts at the prefix, while the delimiter is looked for behind it.
    bool string(size_t prefix)
    {
        // The first rule that matches is final, which is why grammars list longer delimiters
        // first.
        for (const G::StringRule& rule : m_g.strings) {
            const Units delimiter = rule.delimiter;
            if (!startsWithAt(m_c, m_index + prefix, delimiter))
                continue;
            size_t j = m_index + prefix + delimiter.size();
            size_t end = m_c.size();
            while (j < m_c.size()) {
                const char16_t c = m_c[j];
                // Skips the backslash and the unit after it, so an escaped quote does not close
                // the string. This can carry j past the end, which the min() below corrects.
                if (rule.escapes && c == u'\\') {
                    j += 2;
                    continue;
                }
                if (startsWithAt(m_c, j, delimiter)) {
                    // In 'it''s' the quote after "it" is followed by another, so both are skipped
                    // and the last quote closes the string.
                    if (rule.doubling && startsWithAt(m_c, j + delimiter.size(), delimiter)) {
                        j += 2 * delimiter.size();
                        continue;
                    }
                    end = j + delimiter.size();
                    break;
                }
                // An unclosed one-line string stops before the line feed, so one stray quote does
                // not colour the lines below.
                if (c == u'\n' && !rule.multiline) {
                    end = j;
                    break;
                }
                ++j;
            }
            end = std::min(end, m_c.size());
            bool key = false;
            // Looks past blanks on the same line for a colon: in {"a" : 1} the string is a
            // property, while a string followed by a comma stays a string.
            if (m_g.has(G::quotedKeys)) {
                size_t q = end;
                while (inside(q) && (m_c[q] == u' ' || m_c[q] == u'\t' || m_c[q] == u'\r'))
                    ++q;
                key = at(q) == u':';
            }
            emit(m_index, end, key ? SyntaxKind::property : SyntaxKind::string);
            m_index = end;
            return true;
        }
        return false;
    }

    // Takes in word units freely, so digits, separators and suffixes as in 1_000 or 10u form one
    // token. In 1.5e-3 the dot is accepted because a digit follows, and the minus because it
    // stands between "e" and a digit. A second dot ends the number.
    void number()
    {
        const size_t s = m_index;
        // After 0x, 0b or 0o a sign or dot cannot belong to the number. In 0xE+1 the E is a digit,
        // so the plus must not be read as part of an exponent.
        const bool prefixed = m_c[s] == u'0' && (at(s + 1) == u'b' || at(s + 1) == u'B' || at(s + 1) == u'o' || at(s + 1) == u'O' ||
                                                 at(s + 1) == u'x' || at(s + 1) == u'X');
        const bool startedWithDot = m_c[s] == u'.';
        bool hasDot = startedWithDot;
        size_t j = s + 1;
        while (j < m_c.size()) {
            const char16_t u = m_c[j];
            if (isWordUnit(u)) {
                ++j;
            } else if ((u == u'+' || u == u'-') && !prefixed && (m_c[j - 1] == u'e' || m_c[j - 1] == u'E') && isDigitUnit(at(j + 1))) {
                ++j;
            } else if (u == u'.' && isDigitUnit(at(j + 1)) && !startedWithDot && !hasDot && !prefixed) {
                hasDot = true;
                ++j;
            } else {
                break;
            }
        }
        emit(s, j, SyntaxKind::number);
        m_index = j;
    }

    // Finds the whole word, colours it by the grammar and stores it for its successor.
    void word(const std::optional<QString>& previous)
    {
        const size_t start = m_index;
        size_t end = start;
        while (end < m_c.size() && isWordUnit(m_c[end]))
            ++end;
        const size_t length = end - start;
        // One or two letters out of r, b, u and f directly before a quote are a string prefix, as
        // in rb"x". The index still stands at the start of the word, as string() needs it.
        if (m_g.has(G::stringPrefixes) && length <= 2 && (at(end) == u'"' || at(end) == u'\'')) {
            bool prefix = true;
            for (size_t k = start; k < end; ++k) {
                const char16_t u = m_c[k];
                prefix = prefix && (u == u'r' || u == u'R' || u == u'b' || u == u'B' || u == u'u' || u == u'U' || u == u'f' || u == u'F');
            }
            if (prefix && string(length))
                return;
        }
        // A word after a single dot is a member name. After two dots it is the end of a range, as
        // in 0..count, and is treated as a plain word.
        const bool followsDot = start > 0 && m_c[start - 1] == u'.' && (start < 2 || m_c[start - 2] != u'.');
        std::optional<QString> text;
        // Words of more than 24 units are not looked up, which saves making a string; the listed
        // words are all shorter, and a longer one added to a grammar would not match. Long names
        // can still be coloured by their spelling or a following parenthesis.
        if (length <= 24) {
            text = QString::fromUtf16(m_c.data() + start, static_cast<qsizetype>(length));
            if (m_g.has(G::caseInsensitive))
                text = text->toLower();
        }
        m_index = end;
        const auto kind = m_g.has(G::shellWords) ? shellKind(text, previous, start, end) : generalKind(text, previous, followsDot, start, end);
        if (kind)
            emit(start, end, *kind);
        // Stored whether or not the word got a colour, since an introducer need not be a keyword.
        // It is in lowercase if the grammar ignores case.
        m_previousWord = text;
    }

    // Asks the word sets first and then judges by spelling and by what follows. Members skip the
    // sets, so "default" in "options.default" is no keyword, though it can still be a call.
    std::optional<SyntaxKind> generalKind(const std::optional<QString>& w, const std::optional<QString>& p, bool followsDot, size_t start,
                                          size_t end) const
    {
        if (w && !followsDot) {
            if (m_g.keywords.contains(*w))
                return SyntaxKind::keyword;
            if (m_g.softKeywords.contains(*w) && statementCanBegin(p, end))
                return SyntaxKind::keyword;
            // Stands before constants and types, so "def list" names a function even in a grammar
            // that has "list" as a type. Keywords were tested earlier and keep their colour.
            if (p && m_g.functionIntroducers.contains(*p))
                return SyntaxKind::function;
            if (p && m_g.typeIntroducers.contains(*p))
                return SyntaxKind::type;
            if (m_g.constants.contains(*w))
                return SyntaxKind::constant;
            if (m_g.types.contains(*w))
                return SyntaxKind::type;
        }
        const bool capital = m_c[start] >= u'A' && m_c[start] <= u'Z';
        if (!m_g.has(G::noCalls)) {
            const char16_t next = nextVisible(end);
            // Finds the position of the unit that nextVisible() returned, because the test for a
            // macro call has to look one unit further.
            size_t q = end;
            while (inside(q) && isBlankUnit(m_c[q]))
                ++q;
            // The bracket after the "!" is required: vec![ is a call, while in "a != b" the sign
            // belongs to an operator.
            const bool bang = m_g.has(G::bangCalls) && next == u'!' && (at(q + 1) == u'(' || at(q + 1) == u'[' || at(q + 1) == u'{');
            // A capital before a parenthesis suggests a constructor: Point( becomes a type and
            // run( a function.
            if (next == u'(' || bang)
                return capital && m_g.has(G::capitalizedTypes) ? SyntaxKind::type : SyntaxKind::function;
        }
        // Has to come before the test for capitalised types, as MAX_SIZE begins with a capital
        // too. The minimum of two units leaves a lone T to be a type.
        if (m_g.has(G::uppercaseConstants) && end - start >= 2) {
            bool upper = true;
            for (size_t k = start; k < end && upper; ++k)
                upper = (m_c[k] >= u'A' && m_c[k] <= u'Z') || isDigitUnit(m_c[k]) || m_c[k] == u'_';
            if (upper)
                return SyntaxKind::constant;
        }
        if (capital && m_g.has(G::capitalizedTypes))
            return SyntaxKind::type;
        return std::nullopt;
    }

    // Decides whether a soft keyword acts as a keyword: it has to open the line or follow one of
    // the starters, and the next visible unit has to be able to begin a name or value. "type Id"
    // passes; "type = 1" and "match(x)" fail on the second test.
    bool statementCanBegin(const std::optional<QString>& p, size_t end) const
    {
        static const QSet<QString> starters{QStringLiteral("export"), QStringLiteral("declare"), QStringLiteral("pub")};
        if (m_lineHasToken && !(p && starters.contains(*p)))
            return false;
        const char16_t next = nextVisible(end);
        return isLetterUnit(next) || isDigitUnit(next) || next == u'_' || next >= 128 || next == u'"' || next == u'\'' || next == u'-' ||
               next == u'[' || next == u'{';
    }

    // Colours keywords and words in command position and leaves arguments plain. In "sudo apt
    // install", "sudo" opens the line, "apt" follows a command word, and "install" gets no colour.
    std::optional<SyntaxKind> shellKind(const std::optional<QString>& w, const std::optional<QString>& p, size_t start, size_t end) const
    {
        static const QSet<QString> commandWords{QStringLiteral("if"),    QStringLiteral("then"),  QStringLiteral("else"),
                                                QStringLiteral("elif"),  QStringLiteral("do"),    QStringLiteral("while"),
                                                QStringLiteral("until"), QStringLiteral("time"),  QStringLiteral("sudo")};
        if (w && m_g.keywords.contains(*w))
            return SyntaxKind::keyword;
        bool command = p && commandWords.contains(*p);
        if (!command) {
            // Looks back over blanks: a command stands at the start of the text or line, or after
            // a separator or opening parenthesis.
            size_t q = start;
            while (q > 0 && isBlankUnit(m_c[q - 1]))
                --q;
            if (q == 0) {
                command = true;
            } else {
                const char16_t before = m_c[q - 1];
                // A dollar sign at the start of a line is taken for a prompt, so "ls" in "$ ls" is
                // a command.
                command = before == u'\n' || before == u'&' || before == u'(' || before == u';' || before == u'|' ||
                          (before == u'$' && (q - 1 == 0 || m_c[q - 2] == u'\n'));
            }
        }
        // An equals sign directly behind the word makes it an assignment, so PORT in PORT=80 is a
        // property.
        if (command)
            return at(end) == u'=' ? SyntaxKind::property : SyntaxKind::function;
        return std::nullopt;
    }

    // Handles the bracketed form #[...] or #![...] and the named form such as #include. Anything
    // else after the sign is refused and the sign passed over.
    bool directive()
    {
        size_t j = m_index + 1;
        const bool bang = at(j) == u'!';
        if (bang)
            ++j;
        if (at(j) == u'[') {
            // Counts brackets so that an inner pair does not end the attribute: #[a(b[0])] is one
            // token up to the last bracket. If they do not balance, it runs to the end of the
            // text.
            int depth = 0;
            size_t end = m_c.size();
            for (size_t q = j; q < m_c.size(); ++q) {
                if (m_c[q] == u'[') {
                    ++depth;
                } else if (m_c[q] == u']' && --depth == 0) {
                    end = q + 1;
                    break;
                }
            }
            emit(m_index, end, SyntaxKind::attribute);
            m_index = end;
            return true;
        }
        if (!(isLetterUnit(at(j)) || at(j) >= 128))
            return false;
        size_t end = j;
        while (inside(end) && isNameUnit(m_c[end]))
            ++end;
        emit(m_index, end, SyntaxKind::attribute);
        const Units name = m_c.substr(j, end - j);
        m_index = end;
        // The path in angle brackets is coloured here because no string rule knows that delimiter.
        // A quoted path is left to string() in a later step.
        if (!bang && (name == u"include" || name == u"import")) {
            size_t q = end;
            while (inside(q) && isBlankUnit(m_c[q]))
                ++q;
            if (at(q) == u'<') {
                size_t close = q + 1;
                while (close < m_c.size() && m_c[close] != u'>' && m_c[close] != u'\n')
                    ++close;
                close = std::min(close + 1, m_c.size());
                emit(q, close, SyntaxKind::string);
                m_index = close;
            }
        }
        return true;
    }

    // Dots belong to the name, so @app.route is one token, while arguments in parentheses are read
    // by later steps. Without a name after the sign it is refused.
    bool annotation()
    {
        const char16_t next = at(m_index + 1);
        if (!(isLetterUnit(next) || next == u'_' || next >= 128))
            return false;
        size_t end = m_index + 1;
        while (inside(end) && (isNameUnit(m_c[end]) || m_c[end] == u'.'))
            ++end;
        emit(m_index, end, SyntaxKind::attribute);
        m_index = end;
        return true;
    }

    // Covers three forms: ${name} with its braces, $name, and two-unit forms such as $1 or $?. In
    // $10 the variable is therefore $1, and the 0 is read separately.
    bool variable()
    {
        const char16_t next = at(m_index + 1);
        size_t end = 0;
        if (next == u'{') {
            end = m_index + 2;
            while (end < m_c.size() && m_c[end] != u'}' && m_c[end] != u'\n')
                ++end;
            end = std::min(end + 1, m_c.size());
        } else if (isLetterUnit(next) || next == u'_' || next >= 128) {
            end = m_index + 1;
            while (inside(end) && isNameUnit(m_c[end]))
                ++end;
        } else if (isDigitUnit(next) || (next != 0 && std::u16string_view(u"@*#?$!-").find(next) != Units::npos)) {
            end = m_index + 2;
        } else {
            return false;
        }
        emit(m_index, end, SyntaxKind::property);
        m_index = end;
        return true;
    }

    // The dash needs a blank or line feed before it, so "a-b" holds no option. In --color=auto the
    // token ends before the equals sign, and in -1 the dash is passed over because a digit
    // follows.
    bool option()
    {
        if (m_index == 0 || !(isBlankUnit(m_c[m_index - 1]) || m_c[m_index - 1] == u'\n'))
            return false;
        const char16_t next = at(m_index + 1);
        if (!(isLetterUnit(next) || next == u'-' || next >= 128))
            return false;
        size_t end = m_index + 1;
        while (inside(end) && (isNameUnit(m_c[end]) || m_c[end] == u'-'))
            ++end;
        emit(m_index, end, SyntaxKind::attribute);
        m_index = end;
        return true;
    }

    Units m_c;
    const G& m_g;
    std::vector<SyntaxToken> m_tokens;
    // Start of the unread text. Readers look ahead with positions of their own and move this one
    // when they accept.
    size_t m_index = 0;
    bool m_lineHasToken = false;
    std::optional<QString> m_previousWord;
};

// The body was lexed as a text of its own, counting from 0, so a token at 4 in a body that starts
// at 8 belongs at 12.
void appendShifted(std::vector<SyntaxToken>& tokens, const std::vector<SyntaxToken>& body, size_t offset)
{
    for (SyntaxToken token : body) {
        token.location += static_cast<std::int64_t>(offset);
        tokens.push_back(token);
    }
}

// Declared ahead because markupTokens() hands style bodies to it.
std::vector<SyntaxToken> stylesheetTokens(Units c);

// Plain text between tags gets no token. The outer loop looks for "&" and "<", and an inner loop
// then reads a tag's attributes up to its end.
std::vector<SyntaxToken> markupTokens(Units c)
{
    std::vector<SyntaxToken> tokens;
    auto emit = [&](size_t from, size_t to, SyntaxKind kind) {
        if (to > from)
            tokens.push_back({static_cast<std::int64_t>(from), static_cast<std::int64_t>(to - from), kind});
    };
    auto at = [&](size_t i) { return i < c.size() ? c[i] : char16_t(0); };
    // Returns the position behind the marker, or the end of the text if the marker is missing.
    auto untilAfter = [&](size_t from, Units marker) {
        const size_t found = c.find(marker, from);
        return found == Units::npos ? c.size() : found + marker.size();
    };
    size_t i = 0;
    while (i < c.size()) {
        const char16_t u = c[i];
        if (u == u'&') {
            size_t j = i + 1;
            while (j < c.size() && (isNameUnit(c[j]) || c[j] == u'#'))
                ++j;
            // An entity needs a name or number and the semicolon: &amp; and &#39; are constants,
            // while the sign in "a & b" is plain text.
            if (j == i + 1 || j >= c.size() || c[j] != u';') {
                ++i;
                continue;
            }
            emit(i, j + 1, SyntaxKind::constant);
            i = j + 1;
            continue;
        }
        if (u != u'<') {
            ++i;
            continue;
        }
        // Comments and CDATA sections begin with "<!" as well, so they are tested before the
        // general form below, which would end them at the first ">".
        if (startsWithAt(c, i, u"<!--")) {
            const size_t end = untilAfter(i, u"-->");
            emit(i, end, SyntaxKind::comment);
            i = end;
            continue;
        }
        if (startsWithAt(c, i, u"<![CDATA[")) {
            const size_t end = untilAfter(i, u"]]>");
            emit(i, end, SyntaxKind::string);
            i = end;
            continue;
        }
        if (startsWithAt(c, i, u"<!") || startsWithAt(c, i, u"<?")) {
            const size_t end = untilAfter(i, u">");
            emit(i, end, SyntaxKind::attribute);
            i = end;
            continue;
        }
        const bool closing = at(i + 1) == u'/';
        size_t j = i + 1 + (closing ? 1 : 0);
        // A "<" without a name after it, as in "a < b", is text and not a tag.
        if (!(isLetterUnit(at(j)) || at(j) >= 128)) {
            ++i;
            continue;
        }
        const size_t nameStart = j;
        while (j < c.size() && (isNameUnit(c[j]) || c[j] == u'-' || c[j] == u'.' || c[j] == u':'))
            ++j;
        // Lowercased so that the test for script and style further down ignores the case of the
        // tag.
        const QString name = QString::fromUtf16(c.data() + nameStart, static_cast<qsizetype>(j - nameStart)).toLower();
        // The token includes the opening bracket and the slash of a closing tag, as in </div.
        emit(i, j, SyntaxKind::keyword);
        i = j;
        while (i < c.size()) {
            const char16_t a = c[i];
            if (a == u' ' || a == u'\t' || a == u'\r' || a == u'\n') {
                ++i;
            } else if (a == u'"' || a == u'\'') {
                const size_t close = c.find(a, i + 1);
                const size_t end = close == Units::npos ? c.size() : close + 1;
                emit(i, end, SyntaxKind::string);
                i = end;
            } else if (a == u'/' && at(i + 1) == u'>') {
                emit(i, i + 2, SyntaxKind::keyword);
                i += 2;
                break;
            } else if (a == u'>') {
                emit(i, i + 1, SyntaxKind::keyword);
                ++i;
                break;
            } else if (a == u'<') {
                // Leaves the bracket to the outer loop, so a tag that was not closed does not
                // swallow the next one.
                break;
            } else if (a == u'=') {
                ++i;
                while (i < c.size() && isBlankUnit(c[i]))
                    ++i;
                // Reads an unquoted value, as in width=10. Before a quote the range is empty and
                // emits nothing, and the next round reads the quoted string.
                size_t end = i;
                while (end < c.size() && !std::u16string_view(u" \t\r\n\"'>").contains(c[end]))
                    ++end;
                emit(i, end, SyntaxKind::string);
                i = end;
            } else {
                size_t end = i;
                while (end < c.size() && !std::u16string_view(u" \t\r\n\"'/<=>").contains(c[end]))
                    ++end;
                // A slash that is not followed by ">" would give an empty range here and the loop
                // would stand still, so one unit is taken regardless.
                if (end == i)
                    end = i + 1;
                emit(i, end, SyntaxKind::property);
                i = end;
            }
        }
        if (closing || (name != u"script" && name != u"style"))
            continue;
        // The body ends where the closing tag begins, and the outer loop then reads that tag like
        // any other. If it is not found, the rest of the text is the body.
        const std::u16string closeTag = u"</" + name.toStdU16String();
        const size_t found = c.find(closeTag, i);
        const size_t bodyEnd = found == Units::npos ? c.size() : found;
        if (bodyEnd > i) {
            // The body is lexed apart from the markup, so a "<" in a script is an operator there
            // and does not start a tag.
            const Units body = c.substr(i, bodyEnd - i);
            if (name == u"script")
                appendShifted(tokens, CodeLexer(body, G::javascript()).run(), i);
            else
                appendShifted(tokens, stylesheetTokens(body), i);
            i = bodyEnd;
        }
    }
    return tokens;
}

// The same text means different things in a selector and in a declaration, so the context is
// settled anew for each statement. In "a:hover { color: red }" the first part is a selector, with
// "a" as keyword and ":hover" as attribute, and in the second "color" is a property.
std::vector<SyntaxToken> stylesheetTokens(Units c)
{
    enum class Context { undecided, selector, declarations };
    std::vector<SyntaxToken> tokens;
    Context context = Context::undecided;
    int depth = 0;
    auto emit = [&](size_t from, size_t to, SyntaxKind kind) {
        if (to > from)
            tokens.push_back({static_cast<std::int64_t>(from), static_cast<std::int64_t>(to - from), kind});
    };
    auto at = [&](size_t i) { return i < c.size() ? c[i] : char16_t(0); };
    auto isStyleWordUnit = [](char16_t u) { return isNameUnit(u) || u == u'-'; };
    auto wordEnd = [&](size_t from) {
        while (from < c.size() && isStyleWordUnit(c[from]))
            ++from;
        return from;
    };
    // Takes digits and dots, then a unit or percent sign, so 1.5em and 50% are single tokens.
    auto numberEnd = [&](size_t from) {
        while (from < c.size() && (isDigitUnit(c[from]) || c[from] == u'.'))
            ++from;
        while (from < c.size() && (isLetterUnit(c[from]) || c[from] == u'%' || c[from] >= 128))
            ++from;
        return from;
    };
    size_t i = 0;
    while (i < c.size()) {
        const char16_t u = c[i];
        if (u == u' ' || u == u'\t' || u == u'\r' || u == u'\n') {
            ++i;
            continue;
        }
        // Looks ahead to see which comes first: "{" means a selector, while ";", "}" or the end of
        // the text means declarations. These signs do not count inside parentheses, so a semicolon
        // within url(...) does not end the search.
        if (context == Context::undecided) {
            int look = 0;
            context = Context::declarations;
            for (size_t q = i; q < c.size(); ++q) {
                if (c[q] == u'(') {
                    ++look;
                } else if (c[q] == u')') {
                    // Held at zero so that a stray closing parenthesis does not upset the count.
                    look = std::max(0, look - 1);
                } else if (look == 0 && (c[q] == u';' || c[q] == u'}')) {
                    break;
                } else if (look == 0 && c[q] == u'{') {
                    context = Context::selector;
                    break;
                }
            }
        }
        if (u == u'"' || u == u'\'') {
            size_t j = i + 1;
            size_t end = c.size();
            while (j < c.size()) {
                if (c[j] == u'\\') {
                    // May step past the end of the text when a backslash comes last; the min()
                    // below brings the end back.
                    j += 2;
                    continue;
                }
                if (c[j] == u || c[j] == u'\n') {
                    end = j + 1;
                    break;
                }
                ++j;
            }
            end = std::min(end, c.size());
            emit(i, end, SyntaxKind::string);
            i = end;
        } else if (u == u'#') {
            const size_t end = wordEnd(i + 1);
            const size_t length = end - i - 1;
            // A hash with 3, 4, 6 or 8 hex digits is a colour if it stands in a declaration. In a
            // selector the same #add is an id and is coloured as a type.
            bool hex = length == 3 || length == 4 || length == 6 || length == 8;
            for (size_t k = i + 1; k < end && hex; ++k)
                hex = isDigitUnit(c[k]) || (c[k] >= u'a' && c[k] <= u'f') || (c[k] >= u'A' && c[k] <= u'F');
            emit(i, end, context == Context::declarations && hex ? SyntaxKind::number : SyntaxKind::type);
            i = end;
        } else if (u == u'(' || u == u')') {
            // The depth keeps names inside a selector's parentheses plain: in "@media (min-width:
            // 600px) {" the word "min-width" is neither an element nor a property.
            depth = u == u'(' ? depth + 1 : std::max(0, depth - 1);
            ++i;
        } else if (u == u'/' && at(i + 1) == u'/') {
            // Line comments are read because scss and less share this reader with css.
            const size_t lf = c.find(u'\n', i);
            const size_t end = lf == Units::npos ? c.size() : lf;
            emit(i, end, SyntaxKind::comment);
            i = end;
        } else if (u == u'/' && at(i + 1) == u'*') {
            const size_t close = c.find(u"*/", i + 2);
            const size_t end = close == Units::npos ? c.size() : close + 2;
            emit(i, end, SyntaxKind::comment);
            i = end;
        } else if (isDigitUnit(u) || (u == u'.' && isDigitUnit(at(i + 1)))) {
            const size_t end = numberEnd(i + (u == u'.' ? 1 : 0));
            emit(i, end, SyntaxKind::number);
            i = end;
        } else if (u == u'.' && context == Context::selector) {
            const size_t end = wordEnd(i + 1);
            emit(i, end, SyntaxKind::type);
            i = end;
        } else if (u == u':' && context == Context::selector && depth == 0) {
            // Takes one or more colons, so :hover and ::before are each one token.
            size_t j = i;
            while (at(j) == u':')
                ++j;
            const size_t end = wordEnd(j);
            emit(i, end, SyntaxKind::attribute);
            i = end;
        } else if (u == u';' || u == u'{' || u == u'}') {
            // These signs end a statement, so the next visible unit starts a new look ahead. That
            // is also how nested rules are handled, without a stack.
            context = Context::undecided;
            depth = 0;
            ++i;
        } else if (u == u'@' || u == u'!' || u == u'$') {
            // Gives @media and !important the keyword colour and $name the property colour.
            const size_t end = wordEnd(i + 1);
            emit(i, end, u == u'$' ? SyntaxKind::property : SyntaxKind::keyword);
            i = end;
        } else if (isLetterUnit(u) || u == u'_' || u >= 128 ||
                   (u == u'-' && (isLetterUnit(at(i + 1)) || at(i + 1) == u'-' || at(i + 1) == u'_' || at(i + 1) >= 128))) {
            // A leading dash gets here only before a letter, another dash, an underscore or a unit
            // from 128 up, as in --gap. In -1 the dash is passed over and the number read after
            // it.
            const size_t start = i;
            const size_t end = wordEnd(i);
            i = end;
            size_t q = end;
            while (q < c.size() && (c[q] == u' ' || c[q] == u'\t' || c[q] == u'\r'))
                ++q;
            const char16_t next = at(q);
            // A single colon after a word makes it a property in a declaration; a double one does
            // not.
            if (next == u':' && context == Context::declarations && at(q + 1) != u':') {
                emit(start, end, SyntaxKind::property);
            } else if (next == u'(') {
                emit(start, end, SyntaxKind::function);
                const QString name = QString::fromUtf16(c.data() + start, static_cast<qsizetype>(end - start)).toLower();
                // An unquoted address is skipped whole, as two slashes in it would otherwise open
                // a comment. The index stops at the closing parenthesis, which the main loop then
                // reads.
                if (name == u"url" && at(q + 1) != u'"' && at(q + 1) != u'\'') {
                    const size_t close = c.find(u')', q + 1);
                    i = close == Units::npos ? c.size() : close;
                }
            } else if (context == Context::selector && depth == 0) {
                // Outside parentheses a plain word in a selector is an element name. Words in a
                // value, such as "red", fall through without a token.
                emit(start, end, SyntaxKind::keyword);
            }
        } else {
            ++i;
        }
    }
    return tokens;
}

// Colours whole lines by how they begin, without the line feed. Lines of unchanged context get no
// token.
std::vector<SyntaxToken> diffTokens(Units c)
{
    std::vector<SyntaxToken> tokens;
    size_t start = 0;
    while (start < c.size()) {
        const size_t lf = c.find(u'\n', start);
        const size_t end = lf == Units::npos ? c.size() : lf;
        const Units line = c.substr(start, end - start);
        std::optional<SyntaxKind> kind;
        // The headers have to be tested before the single signs, because "+++" and "---" would
        // otherwise count as an inserted and a deleted line.
        if (line.starts_with(u"+++") || line.starts_with(u"---") || line.starts_with(u"diff") || line.starts_with(u"index"))
            kind = SyntaxKind::comment;
        else if (line.starts_with(u"@@"))
            kind = SyntaxKind::type;
        else if (!line.empty() && line[0] == u'+')
            kind = SyntaxKind::inserted;
        else if (!line.empty() && line[0] == u'-')
            kind = SyntaxKind::deleted;
        if (kind && !line.empty())
            tokens.push_back({static_cast<std::int64_t>(start), static_cast<std::int64_t>(line.size()), *kind});
        // Goes past the line feed, or past the end after the last line, which ends the loop.
        start = end + 1;
    }
    return tokens;
}

} // namespace

// Picks the reader by the language's kind. The tokens hold positions and no text, so the units
// need to live no longer than the call.
std::vector<SyntaxToken> syntaxTokens(std::u16string_view units, const SyntaxLanguage& language)
{
    if (units.empty())
        return {};
    switch (language.kind) {
    case SyntaxLanguage::Case::markup: return markupTokens(units);
    case SyntaxLanguage::Case::stylesheet: return stylesheetTokens(units);
    case SyntaxLanguage::Case::diff: return diffTokens(units);
    case SyntaxLanguage::Case::code: break;
    }
    // The grammar is a pointer that may be null, and without one there is nothing to colour by, so
    // the text stays plain.
    if (!language.grammar)
        return {};
    return CodeLexer(units, *language.grammar).run();
}

} // namespace kv
