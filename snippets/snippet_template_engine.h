#pragma once
// The placeholder language of snippet and quicklink templates, and its expansion. Placeholders
// in braces stand for the clipboard, the selection, dates, a new UUID, an argument the user
// types, another snippet or the caret; text that forms no valid placeholder is copied as it is,
// so a template never fails to expand. Pure functions; any thread.

#include "snippets/snippet.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kv {

namespace SnippetTemplateEngine {

struct ExpansionContext {
    std::vector<QString> clipboardHistory; // newest first
    QString selection;
    QDateTime now;
    QTimeZone timeZone;   // the calendar's zone too (Gregorian)
    QString localeName;   // "de_DE"; the formatter's locale when a placeholder names none
    std::function<QString()> makeUUID;
};

struct MissingArgument {
    QString name;
    QStringList options;
    friend bool operator==(const MissingArgument&, const MissingArgument&) = default;
};

struct DeclaredArgument {
    QString name;
    QStringList options;
    bool isOptional = false;
    friend bool operator==(const DeclaredArgument&, const DeclaredArgument&) = default;
};

// The most an expansion writes or weighs (characters out, placeholders met, snippets included
// counted together). A library whose snippets include each other many times over, or a
// placeholder repeated a million times, would otherwise hold the caller for as long as the
// computer has memory.
inline constexpr qsizetype kMaxExpansionCharacters = 4'000'000;

struct Expansion {
    QString text;
    // The expansion reached kMaxExpansionCharacters and stopped there: `text` is cut short and
    // is not to be delivered.
    bool tooLong = false;
    std::optional<int> cursorOffset; // characters (grapheme clusters) before the first cursor
    std::vector<MissingArgument> missingArguments;
    std::set<QString> missingArgumentNames;
    bool usesSelection = false;
};

Expansion expand(const QString& templateText, const std::vector<StoredSnippet>& library, const ExpansionContext& context,
                 const std::map<QString, QString>& arguments = {}, bool encode = false, int depth = 0,
                 const std::set<QString>& visited = {});

std::vector<DeclaredArgument> declaredArguments(const QString& templateText);

// The order callers sort the library in before expanding: by standardized file path.
bool libraryOrder(const StoredSnippet& a, const StoredSnippet& b);

// Characters as the user sees them (extended grapheme clusters).
int characterCount(const QString& text);

} // namespace SnippetTemplateEngine
} // namespace kv
