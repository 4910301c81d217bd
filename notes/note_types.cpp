/*
 * Orders notes and scores them against a search. A query is split into terms, folded once into a
 * NoteSearchQuery, and that is held against each note's title as lists show it, then against its
 * text for the terms the title lacks. The scores feed noteSearchResultPrecedes, which falls back
 * on the plain list order for ties. Nothing here is shared between threads, as the one cached
 * object, the collator, exists per thread.
 */
#include "notes/note_types.h"

#include "launcher/matching/fuzzy_match.h"
#include "launcher/matching/text_folding.h"
#include "notes/note_markdown.h"

#include <QCollator>
#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kv {

namespace {

int compareDisplayNames(const QString& a, const QString& b)
{
    // Built on a thread's first comparison and then reused by it, so a sort does not build a
    // collator for each pair and no two threads touch the same one.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

bool isWordStartBefore(const QString& text, qsizetype at)
{
    return at == 0 || !text[at - 1].isLetterOrNumber();
}

// Characters as the reader sees them: a letter with its accents, an emoji, one each.
std::int64_t characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::int64_t count = 0;
    // toNextBoundary gives -1 past the end, so an empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

QString untitledDisplayName(const QString& title)
{
    // Cuts the eight letters of "Untitled" and keeps the rest, so "Untitled 3" keeps its " 3"
    // after the translated word. The title must start with that word; displayName checks this
    // first.
    return QCoreApplication::translate("Notes", "Untitled") + title.mid(8);
}

QString NoteSummary::displayName() const
{
    if (firstLine)
        return *firstLine;
    return isUntitledTitle(title) ? untitledDisplayName(title) : title;
}

bool noteSummaryPrecedes(const NoteSummary& a, const NoteSummary& b)
{
    // Equal times fall through to the names; when those compare equal too, neither note precedes
    // the other, as std::sort requires.
    if (a.modifiedAt != b.modifiedAt)
        return a.modifiedAt > b.modifiedAt;
    return compareDisplayNames(a.displayName(), b.displayName()) < 0;
}

QStringList noteSearchTerms(const QString& query)
{
    QStringList terms;
    QString current;
    for (QChar c : query) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                terms << std::exchange(current, {});
        } else {
            current += c;
        }
    }
    // The last term has no space after it to close it, so it is added here.
    if (!current.isEmpty())
        terms << current;
    return terms;
}

// The lists run in parallel: index i means the same term in each. The ASCII flag is taken from the
// term as typed, since that is the form the quick body search looks for.
NoteSearchQuery NoteSearchQuery::of(const QStringList& terms)
{
    NoteSearchQuery query;
    query.terms = terms;
    for (const QString& term : terms) {
        query.folded << foldForSearch(term);
        query.characters.push_back(FuzzyMatch::characters(query.folded.back()));
        query.ascii.push_back(isAscii(term));
    }
    return query;
}

std::optional<NoteSearchResult> noteSearchMatch(const QStringList& terms, const NoteSummary& summary,
                                                const std::optional<QString>& body)
{
    return noteSearchMatch(NoteSearchQuery::of(terms), summary, body);
}

// Every term must be found in the title or the body, else the note is no result. Title tiers are
// tried from best to weakest, and shorter titles win within a tier. "meet notes" on "Meeting
// notes" (13 characters) gives 90000 - 13 for the prefix and 80000 - 13 for the word start, plus
// 2000000 as both are in the title: 2169974.
std::optional<NoteSearchResult> noteSearchMatch(const NoteSearchQuery& query, const NoteSummary& summary,
                                                const std::optional<QString>& body)
{
    const QStringList& terms = query.terms;
    if (terms.isEmpty())
        return std::nullopt;
    const QString title = foldForSearch(summary.displayName());
    const std::int64_t length = isAscii(title) ? static_cast<std::int64_t>(title.size()) : characterCount(title);
    // Worked out at most once per note, and only when some term is missing from the title.
    std::optional<QString> foldedBody;
    std::optional<bool> bodyIsAscii;
    int titleMatches = 0;
    std::int64_t sum = 0;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const QString& term = terms[i];
        const QString& t = query.folded[i];
        if (t.isEmpty() || t == title) {
            sum += 100000;
        } else if (title.startsWith(t)) {
            sum += 90000 - length;
        } else if (const qsizetype at = title.indexOf(t); at >= 0) {
            sum += (isWordStartBefore(title, at) ? 80000 : 70000) - length;
        } else if (const auto fuzzy = FuzzyMatch::score(query.characters[static_cast<std::size_t>(i)], title)) {
            sum += *fuzzy;
        } else {
            if (!body)
                return std::nullopt;
            // Ignoring case and diacritics; plain ASCII text needs no folding for that.
            if (!bodyIsAscii)
                bodyIsAscii = isAscii(*body);
            if (*bodyIsAscii && query.ascii[static_cast<std::size_t>(i)]) {
                if (!body->contains(term, Qt::CaseInsensitive))
                    return std::nullopt;
                // Skips the count below: a term found only in the body adds no points and is no
                // title match, so a note matched by its body alone scores 0.
                continue;
            }
            if (!foldedBody)
                foldedBody = foldForSearch(*body);
            if (!foldedBody->contains(t))
                return std::nullopt;
            continue;
        }
        ++titleMatches;
    }
    std::int64_t score = sum;
    if (titleMatches == terms.size())
        score += 2000000;
    else if (titleMatches > 0)
        score += 1000000;
    return NoteSearchResult{summary, score};
}

bool noteSearchResultPrecedes(const NoteSearchResult& a, const NoteSearchResult& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    return noteSummaryPrecedes(a.summary, b.summary);
}

int noteWordCount(QStringView text)
{
    // The Unicode word segments of the text as stored, markup included, that hold a letter or a
    // digit: "don't", "3.14" and "e_mail" are one word each, punctuation and spaces none.
    const QString copy = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, copy);
    int words = 0;
    qsizetype start = 0;
    // Each segment runs from the previous boundary to this one; -1 ends the loop, at once for an
    // empty text.
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        const QStringView segment = QStringView(copy).sliced(start, end - start);
        if (std::any_of(segment.begin(), segment.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            ++words;
        start = end;
    }
    return words;
}

} // namespace kv
