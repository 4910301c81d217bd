#pragma once
// The note values the store, the views and sync pass around, and the rules of note search:
// how a query becomes terms, how one note is scored against them and how results are ordered.
// Pure functions; any thread.

#include "platform/clock.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

struct NoteID {
    QString rawValue; // the file name in the notes folder, extension included
    friend bool operator==(const NoteID&, const NoteID&) = default;
    friend auto operator<=>(const NoteID& a, const NoteID& b) { return a.rawValue.compare(b.rawValue) <=> 0; }
};

struct NoteSummary {
    NoteID id;
    QString title;
    std::optional<QString> firstLine;
    WallTime modifiedAt{};
    friend bool operator==(const NoteSummary&, const NoteSummary&) = default;
    // What lists show: the preview line, else the title with the placeholder word translated.
    QString displayName() const;
};

struct NoteSearchResult {
    NoteSummary summary;
    std::int64_t score = 0;
    friend bool operator==(const NoteSearchResult&, const NoteSearchResult&) = default;
};

struct NoteDocument {
    NoteID id;
    QString source;
    friend bool operator==(const NoteDocument&, const NoteDocument&) = default;
};

struct NoteEditorInput {
    std::optional<NoteID> id;
    QString source;
    std::uint64_t epoch = 0;
    friend bool operator==(const NoteEditorInput&, const NoteEditorInput&) = default;
};

// "Untitled" in the user's language followed by the rest of a placeholder title.
QString untitledDisplayName(const QString& title);
// Summaries newest first, then by display name ignoring case.
bool noteSummaryPrecedes(const NoteSummary& a, const NoteSummary& b);

QStringList noteSearchTerms(const QString& query);
// The terms folded and split into characters once, for a search over many notes.
struct NoteSearchQuery {
    QStringList terms;
    QStringList folded;
    std::vector<QStringList> characters;
    std::vector<bool> ascii;
    static NoteSearchQuery of(const QStringList& terms);
};
std::optional<NoteSearchResult> noteSearchMatch(const QStringList& terms, const NoteSummary& summary,
                                                const std::optional<QString>& body);
std::optional<NoteSearchResult> noteSearchMatch(const NoteSearchQuery& query, const NoteSummary& summary,
                                                const std::optional<QString>& body);
bool noteSearchResultPrecedes(const NoteSearchResult& a, const NoteSearchResult& b);

// The words of a note as stored, markup included: runs of letters and digits between spaces and
// punctuation. Linear in the text; run it off the main thread for long notes.
int noteWordCount(QStringView text);

} // namespace kv
