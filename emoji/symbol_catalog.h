#pragma once
// The browsable catalogue of icon names. Linux has no system glyph bundle to read, so the
// catalogue is the built-in one: the four images the program carries and the 88 suggested
// symbol names, each kept only when the symbol table can draw it. Searching splits the query at
// spaces and dots; every token must be in the name (dots read as spaces) or in a search term.

#include "core/user_directories.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace kv {

struct SymbolCatalog {
    QStringList symbols;
    std::vector<SymbolCategory> categories;
    std::map<QString, QStringList> byCategory;
    std::map<QString, QStringList> searchTerms;

    static const QStringList& appImageNames();
    static const QStringList& suggestedNames();
    static const std::map<QString, QStringList>& extraSearchTerms();
    // True when a component of the name marks a language or direction variant.
    static bool isLocalizedVariant(const QString& name);
    // The built-in catalogue, built once; `exists` is the drawing table's test.
    static const SymbolCatalog& fallback();
    static SymbolCatalog makeFallback(const std::function<bool(const QString&)>& exists);

    QStringList symbolsIn(const QString& categoryID) const;
    QStringList symbolsMatching(const QString& query, const QString& categoryID) const;
};

} // namespace kv
