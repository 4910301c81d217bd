#pragma once
// A looked-up dictionary entry as typed blocks of styled runs, its plain-text form, the entry
// made from a plain-text definition, and the reader that turns one record's XHTML (structure
// carried by class names) into blocks. Pure data processing; runs on the lookup's worker.

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace kv {

struct DictionaryEntry {
    enum class Style { plain, example, label, strong, italic };
    struct Run {
        QString text;
        Style style = Style::plain;
        friend bool operator==(const Run&, const Run&) = default;
    };
    using Runs = std::vector<Run>;

    struct Headword {
        QString headword;
        std::optional<QString> homograph;
        std::optional<QString> pronunciation;
        friend bool operator==(const Headword&, const Headword&) = default;
    };
    struct Sense {
        std::optional<QString> number;
        Runs runs;
        friend bool operator==(const Sense&, const Sense&) = default;
    };
    struct Section {
        QString title;
        friend bool operator==(const Section&, const Section&) = default;
    };
    // Blocks that are runs and nothing else, told apart by their kind.
    struct RunsBlock {
        enum class Kind { partOfSpeech, subsense, note, phrase, example, paragraph };
        Kind kind = Kind::paragraph;
        Runs runs;
        friend bool operator==(const RunsBlock&, const RunsBlock&) = default;
    };
    using Block = std::variant<Headword, Sense, Section, RunsBlock>;

    QString term;
    std::vector<Block> blocks;

    friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;

    // Blocks joined by newlines.
    QString plainText() const;
    static QString plainText(const Block& block);
    // «headword | pronunciation | sense • sense…» as a headword and one paragraph per sense.
    static DictionaryEntry fromPlainDefinition(const QString& term, const QString& definition);
    // One record's XHTML as blocks; none when it does not parse.
    static std::vector<Block> blocksFromXHTML(const QString& xhtml);
};

} // namespace kv
