#pragma once
// The vocabulary of code colouring: token kinds, tokens, the grammars of the code languages and
// the lookup from a code fence's language word to a language.

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

enum class SyntaxKind { keyword, string, number, comment, type, function, constant, attribute, property, inserted, deleted };

struct SyntaxToken {
    std::int64_t location = 0; // UTF-16 units
    std::int64_t length = 0;
    SyntaxKind kind = SyntaxKind::keyword;
    bool operator==(const SyntaxToken&) const = default;
};

struct SyntaxGrammar {
    struct BlockComment {
        std::u16string open;
        std::u16string close;
    };
    struct StringRule {
        std::u16string delimiter;
        bool multiline = false;
        bool escapes = false;
        bool doubling = false;
    };
    enum class LineKeys { colon, equals };
    enum Option : std::int64_t {
        caseInsensitive = 1,
        capitalizedTypes = 2,
        uppercaseConstants = 4,
        atAttributes = 8,
        hashDirectives = 16,
        lifetimes = 32,
        bangCalls = 64,
        dollarVariables = 128,
        quotedKeys = 256,
        stringPrefixes = 512,
        shellWords = 1024,
        noCalls = 2048,
    };

    QSet<QString> keywords;
    QSet<QString> constants;
    QSet<QString> types;
    QSet<QString> softKeywords;
    QSet<QString> functionIntroducers;
    QSet<QString> typeIntroducers;
    std::vector<std::u16string> lineComments;
    std::optional<BlockComment> blockComment;
    std::vector<StringRule> strings;
    std::optional<LineKeys> lineKeys;
    std::int64_t options = 0;

    bool has(Option option) const { return (options & option) != 0; }

    static const SyntaxGrammar& swiftLanguage();
    static const SyntaxGrammar& javascript();
    static const SyntaxGrammar& typescript();
    static const SyntaxGrammar& python();
    static const SyntaxGrammar& java();
    static const SyntaxGrammar& kotlin();
    static const SyntaxGrammar& c();
    static const SyntaxGrammar& cpp();
    static const SyntaxGrammar& objectiveC();
    static const SyntaxGrammar& csharp();
    static const SyntaxGrammar& go();
    static const SyntaxGrammar& rust();
    static const SyntaxGrammar& ruby();
    static const SyntaxGrammar& php();
    static const SyntaxGrammar& lua();
    static const SyntaxGrammar& sql();
    static const SyntaxGrammar& shell();
    static const SyntaxGrammar& dockerfile();
    static const SyntaxGrammar& json();
    static const SyntaxGrammar& yaml();
    static const SyntaxGrammar& toml();
    static const SyntaxGrammar& ini();
};

struct SyntaxLanguage {
    enum class Case { code, markup, stylesheet, diff };
    Case kind = Case::code;
    const SyntaxGrammar* grammar = nullptr; // code only

    // A fence's info string to a language; none for an unknown or missing word.
    static std::optional<SyntaxLanguage> lookup(const std::optional<QString>& info);
    bool operator==(const SyntaxLanguage&) const = default;
};

// A string's UTF-16 units as the lexer reads them.
inline std::u16string_view syntaxUnits(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

// The tokens of a text in UTF-16 units, ascending and never overlapping.
std::vector<SyntaxToken> syntaxTokens(std::u16string_view units, const SyntaxLanguage& language);

} // namespace kv
