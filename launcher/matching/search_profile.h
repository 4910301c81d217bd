#pragma once
// The prepared search texts of one launcher entry, built once per catalogue rebuild so that a
// keystroke only compares precomputed units.

#include "launcher/matching/search_text.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kv {

struct SearchProfile {
    SearchText title;
    QList<SearchText> alternateTitles;
    std::optional<SearchText> subtitle;
    QList<SearchText> keywords;

    SearchProfile() = default;
    SearchProfile(const QString& title, const QStringList& alternateTitles,
                  const std::optional<QString>& subtitle, const QStringList& keywords);

    // The shared profile of an entry that has not been prepared yet.
    static const SearchProfile& empty();
    // Candidates kept (trimmed, in order) after dropping empties, duplicates under folding
    // (ignoring a trailing ".app"), excluded texts and constant-like TEXT_IN_CAPITALS.
    static QStringList distinctTerms(const QStringList& candidates, const QStringList& excluded);

    friend bool operator==(const SearchProfile&, const SearchProfile&) = default;
};

} // namespace kv
