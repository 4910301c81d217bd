#pragma once
// Makes a transcript fit the text around the insertion point: trims it, adapts the case of its
// first letter to whether a sentence starts there, and separates it from neighbouring
// characters with a space where they would otherwise run together. Characters are grapheme
// clusters. Pure functions.

#include <QString>

#include <optional>

namespace kv::DictationTextFormatter {

struct Context {
    // `before`: the field's text up to the selection; `after`: its text from the selection's end.
    Context(const QString& before, const QString& after);

    std::optional<QString> trailing;
    std::optional<QString> lastNonWhitespace;
    bool newParagraph = false;
    std::optional<QString> following;
};

QString format(const QString& text, const std::optional<Context>& context, bool adaptsCapitalization);

// Drops the words at the start of `text` that repeat the end of `delivered` (the text already
// inserted in this recording), since a live chunk's audio overlaps the previous chunk.
QString dropRepeatedWords(const QString& text, const QString& delivered);

} // namespace kv::DictationTextFormatter
