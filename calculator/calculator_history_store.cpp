/*
 * Keeps the calculator's list of past calculations in memory, mirrors it to a JSON file and
 * searches it. Decoding fills the observable list at construction and on reload; a change goes
 * through save, which advances the revision, sees to the folder, moves an unreadable file aside
 * and writes the list whole. Searching builds on state that outlives the call: a collator for one
 * locale, the entries' texts joined with their collation weights, and an ICU search opened over
 * both. Replacing the list drops the joined text, and a new collator drops everything derived from
 * the old one.
 */
#include "calculator/calculator_history_store.h"

#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>

#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/stsearch.h>

#include <algorithm>
#include <memory>

namespace kv::calc {

Q_LOGGING_CATEGORY(lcCalcHistory, "com.kestrova.calculator.history")

namespace {

// With no translation installed for the sentence, Qt hands back the English text itself, so the
// result can be shown either way.
QString historyText(const char* english) { return QCoreApplication::translate("CalculatorHistory", english); }

// The direct comparison settles identical texts cheaply; only texts that differ are decomposed. An
// é typed as one character and as e followed by U+0301 both decompose to the same pair, so they
// count as equal.
bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// Writes the text as a quoted JSON string in UTF-8. Quotes, backslashes and control characters
// below 0x20 are escaped, as JSON demands; other bytes pass through unchanged, which keeps
// multi-byte characters whole.
void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        // Plain char may be signed. Without the cast a UTF-8 byte such as 0xC3 would be negative,
        // pass the test for being below 0x20 and be escaped as if it were a control character.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Both string classes hold UTF-16, so the units are copied without conversion. Offsets and lengths
// therefore mean the same on either side.
icu::UnicodeString toICU(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// The collation weights a string search compares at secondary strength, in text order, with
// where each starts; false when the collator or the text does not allow it.
bool appendHistoryWeights(const icu::RuleBasedCollator& collator, const icu::UnicodeString& text,
                          std::vector<std::uint32_t>& weights, std::vector<int32_t>* starts)
{
    UErrorCode status = U_ZERO_ERROR;
    // With variable characters shifted the search weighs them by context; not worth following.
    if (collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE || U_FAILURE(status))
        return false;
    // The collator hands over a new iterator that the caller owns, so the smart pointer frees it
    // on every return below.
    std::unique_ptr<icu::CollationElementIterator> elements(collator.createCollationElementIterator(text));
    if (!elements)
        return false;
    for (;;) {
        // The offset has to be read before next() moves on; afterwards it would tell where the
        // element ends, not where it starts.
        const int32_t start = elements->getOffset();
        const int32_t element = elements->next(status);
        if (U_FAILURE(status))
            return false;
        if (element == icu::CollationElementIterator::NULLORDER)
            return true;
        // Primary and secondary weights; tertiary ones (case) do not count.
        const auto weight = (static_cast<std::uint32_t>(element) >> 8) & 0xFFFFFFu;
        // A weight of zero marks a character the comparison ignores at this strength. Leaving it
        // out of both vectors keeps them the same length, so weights[i] starts at starts[i].
        if (weight == 0)
            continue;
        weights.push_back(weight);
        if (starts)
            starts->push_back(start);
    }
}

} // namespace

// Identifier and time must match exactly, while the texts may differ in their Unicode form. Reload
// relies on this to tell a list that really changed from one that was merely read again.
bool CalcHistoryEntry::operator==(const CalcHistoryEntry& other) const
{
    return id == other.id && createdAt == other.createdAt && canonicallyEqual(expression, other.expression)
           && canonicallyEqual(result, other.result);
}

// Returns nothing only when the bytes are not JSON or the top level is not an array. A faulty
// element inside a good array is counted and left out instead, and an empty array is a valid empty
// history.
std::optional<DecodedCalcHistory> decodeCalcHistory(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    DecodedCalcHistory decoded;
    for (const QJsonValue& element : document.array()) {
        // For an element that is no object this gives an empty one, so the four lookups yield
        // undefined values and the element is turned away below instead of needing a branch of its
        // own.
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue expression = object.value(QStringLiteral("expression"));
        const QJsonValue result = object.value(QStringLiteral("result"));
        const QJsonValue createdAt = object.value(QStringLiteral("createdAt"));
        // A text that is not a UUID parses to the null UUID, which the test below refuses together
        // with a missing or non-string id.
        const QUuid uuid = QUuid::fromString(id.toString());
        if (!element.isObject() || !id.isString() || uuid.isNull() || !expression.isString() || !result.isString()
            || !createdAt.isDouble()) {
            ++decoded.skipped;
            continue;
        }
        decoded.entries.push_back({uuid, expression.toString(), result.toString(), createdAt.toDouble()});
    }
    return decoded;
}

QByteArray encodeCalcHistory(const std::vector<CalcHistoryEntry>& entries)
{
    // Members in the order the file format gives them; QJsonObject would sort them.
    QByteArray out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (i > 0)
            out += ',';
        out += "{\"id\":";
        // The default form of a QUuid is lower case in braces; the file holds it bare and in upper
        // case. Reading accepts either case.
        appendJsonString(out, entry.id.toString(QUuid::WithoutBraces).toUpper());
        out += ",\"expression\":";
        appendJsonString(out, entry.expression);
        out += ",\"result\":";
        appendJsonString(out, entry.result);
        out += ",\"createdAt\":";
        out += QByteArray::fromStdString(formatDouble(entry.createdAt));
        out += '}';
    }
    out += ']';
    return out;
}

// The list is loaded before the observer is attached, since there is no joined text to drop yet.
// Passing true lets an unreadable file be marked for setting aside at the first save.
CalculatorHistoryStore::CalculatorHistoryStore(QString filePath, const Clock& clock)
    : m_file(std::move(filePath)), m_clock(clock)
{
    m_entries.set(read(true));
    // The callback captures this, so it must not outlive the store. The subscription is the last
    // member declared and is therefore destroyed first, before the search state the callback
    // touches.
    m_entriesChanged = m_entries.observe([this](const std::vector<CalcHistoryEntry>&) { m_searchText.reset(); });
}

CalculatorHistoryStore::~CalculatorHistoryStore() = default;

QString CalculatorHistoryStore::defaultFilePath(const QString& applicationSupport)
{
    return applicationSupport + QStringLiteral("/calculator-history.json");
}

// A file that cannot be opened, as on the first run, gives an empty list without a warning. Only
// content that was read but does not decode can mark the file as unreadable.
std::vector<CalcHistoryEntry> CalculatorHistoryStore::read(bool setAsideUnreadable)
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    auto decoded = decodeCalcHistory(file.readAll());
    if (!decoded) {
        qCWarning(lcCalcHistory) << "the calculator history file does not read; it is kept aside at the next write";
        // The existing flag is part of the condition so that a later read passing false cannot
        // clear a mark that is still waiting for a save.
        m_unreadableOnDisk = setAsideUnreadable || m_unreadableOnDisk;
        return {};
    }
    if (decoded->skipped > 0)
        qCWarning(lcCalcHistory) << decoded->skipped << "calculator history entries do not read and were skipped";
    // The move is spelled out because a member reached through an optional is not moved by return
    // on its own; the whole list would be copied.
    return std::move(decoded->entries);
}

// Only the newest entry is compared, so the same calculation may appear again further down. A
// repeat of the newest leaves its time, the revision and the file as they were.
void CalculatorHistoryStore::record(const QString& expression, const QString& result)
{
    const auto& current = m_entries.value();
    if (!current.empty() && canonicallyEqual(current.front().expression, expression)
        && canonicallyEqual(current.front().result, result))
        return;
    std::vector<CalcHistoryEntry> next;
    // The file may have held more than the limit, so the reservation is capped: with 500 loaded
    // entries room is made for 200, not 501.
    next.reserve(std::min(current.size() + 1, kLimit));
    next.push_back({QUuid::createUuid(), expression, result, toReferenceSeconds(m_clock.now())});
    for (const auto& entry : current) {
        // The new entry already counts towards the limit, so at most 199 older ones follow it and
        // the oldest fall off the end.
        if (next.size() >= kLimit)
            break;
        next.push_back(entry);
    }
    m_entries.set(std::move(next));
    save();
}

// An id that is not in the list removes nothing, yet the list is still set and written and the
// revision still advances.
void CalculatorHistoryStore::remove(const QUuid& id)
{
    std::vector<CalcHistoryEntry> next = m_entries.value();
    std::erase_if(next, [&](const CalcHistoryEntry& entry) { return entry.id == id; });
    m_entries.set(std::move(next));
    save();
}

// Sorting has to come before the cut, or the newest entries could be among those dropped. The sort
// is stable, so entries with equal times keep the order they were given in.
void CalculatorHistoryStore::replaceAll(std::vector<CalcHistoryEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CalcHistoryEntry& a, const CalcHistoryEntry& b) { return a.createdAt > b.createdAt; });
    if (entries.size() > kLimit)
        entries.resize(kLimit);
    m_entries.set(std::move(entries));
    save();
}

void CalculatorHistoryStore::save()
{
    // The revision advances before the write is tried, so it moves even when the write fails and
    // the change lives only in memory.
    m_revision.set(m_revision.value() + 1);
    QString problem;
    if (auto folder = ensurePrivateDirectory(QFileInfo(m_file).absolutePath()); !folder) {
        problem = folder.error();
    } else {
        if (m_unreadableOnDisk && QFile::exists(m_file)) {
            // Nothing is lost: the unreadable file stays beside the new one.
            const QString aside = m_file + QStringLiteral(".unreadable-")
                                  + QString::number(static_cast<qint64>(toReferenceSeconds(m_clock.now())));
            // The rename comes before the save file is committed, because the commit puts the new
            // content at this very path. The time is cut to whole seconds for the name:
            // 787654321.25 ends it in 787654321.
            if (QFile::rename(m_file, aside))
                m_unreadableOnDisk = false;
        }
        // The conditions stop at the first failure, so the commit is reached only after a
        // successful open and write.
        WholeSaveFile file(m_file);
        if (!file.open(QIODevice::WriteOnly) || file.write(encodeCalcHistory(m_entries.value())) < 0 || !file.commit())
            problem = file.errorString();
        else
            QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A successful save rearms the report, so a failure after it is told to the user again.
    if (problem.isEmpty()) {
        m_reportedWriteFailure = false;
        return;
    }
    qCWarning(lcCalcHistory) << "could not write the calculator history";
    // The flag is raised before the callback runs, so a save made from inside the callback cannot
    // report again. With no callback set it stays down, and one attached later still hears of the
    // next failure.
    if (!m_reportedWriteFailure && onWriteFailed) {
        m_reportedWriteFailure = true;
        onWriteFailed(historyText("Could not save the calculator history: %1").arg(problem));
    }
}

void CalculatorHistoryStore::reload()
{
    // Comparing before setting means that a reload finding the same list wakes no observer and
    // leaves the revision alone. Nothing is written here, so two stores on one file do not answer
    // each other's writes.
    std::vector<CalcHistoryEntry> fresh = read(false);
    if (fresh == m_entries.value())
        return;
    m_entries.set(std::move(fresh));
    m_revision.set(m_revision.value() + 1);
}

std::vector<CalcHistoryEntry> CalculatorHistoryStore::search(const QString& query)
{
    // Spaces and tabs at either end go; line breaks stay, the vertical tab, form feed and next
    // line among them.
    qsizetype start = 0, end = query.size();
    // Tab needs its own test because Unicode classes it as a control character. The separator
    // category takes in the no-break space and the ideographic space U+3000, but not the line
    // separator U+2028.
    auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && isBlank(query[start]))
        ++start;
    while (end > start && isBlank(query[end - 1]))
        --end;
    const QString q = query.mid(start, end - start);
    if (q.isEmpty())
        return m_entries.value();
    // The memo is keyed by the trimmed query, so adding a space at the end while typing gets the
    // stored results back.
    if (m_searchMemo && m_searchMemo->query == q && m_searchMemo->revision == m_revision.value())
        return m_searchMemo->results;

    std::vector<CalcHistoryEntry> results;
    // The user's locale; the C locale has no collation of its own (ICU's POSIX one counts case
    // as a primary difference), so it gets the root collation. Made once per locale.
    const QString localeName = QLocale::system().name();
    UErrorCode status = U_ZERO_ERROR;
    if (!m_collator || m_collatorLocale != localeName) {
        // The temporary byte array lives until the end of this statement, long enough for the
        // locale to copy the name out of it.
        const icu::Locale locale(localeName == QStringLiteral("C") ? "" : localeName.toUtf8().constData());
        m_collator.reset(icu::Collator::createInstance(locale, status));
        m_collatorLocale = localeName;
        if (U_SUCCESS(status) && m_collator) {
            // Secondary strength counts accents but not case. Normalization makes an e with a
            // combining accent weigh the same as the single character é.
            m_collator->setStrength(icu::Collator::SECONDARY);
            m_collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
        }
        // Without a collator the search below compares entry by entry, and the next call tries to
        // create one again.
        if (U_FAILURE(status))
            m_collator.reset();
        m_searcher.reset(); // it was opened on the old collator
        m_searchText.reset(); // and the weights are the old collator's
    }
    const auto& entries = m_entries.value();
    // The ICU string search takes a rule-based collator; a null collator, or one of another kind,
    // gives null here and leads to the plain comparison.
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(m_collator.get());
    if (entries.empty()) {
        // Nothing to look through.
    } else if (!rules || q.contains(QChar(0xFFFD))) {
        // Without a collator (or with the separator in the query), entry by entry.
        for (const auto& entry : entries)
            if (entry.expression.contains(q, Qt::CaseInsensitive) || entry.result.contains(q, Qt::CaseInsensitive)
                || QString(entry.result).remove(u',').contains(q, Qt::CaseInsensitive))
                results.push_back(entry);
    } else {
        // One pass over all the texts joined by U+FFFD, which has a weight of its own, so no
        // match spans two texts; each match is mapped back to its entry.
        if (!m_searchText) {
            SearchText joined;
            joined.ends.reserve(entries.size());
            const auto append = [&joined](const QString& text) {
                joined.text.append(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
                joined.text.append(static_cast<UChar>(0xFFFD));
            };
            for (const auto& entry : entries) {
                append(entry.expression);
                append(entry.result);
                if (entry.result.contains(u','))
                    append(QString(entry.result).remove(u','));
                // Each end lies just past the entry's last separator. An entry "2+2" with answer
                // "4" takes 3 + 1 + 1 + 1 units, so its end is 6 and the next entry starts at
                // offset 6.
                joined.ends.push_back(joined.text.length());
            }
            std::vector<int32_t> starts;
            joined.weighed = appendHistoryWeights(*rules, joined.text, joined.weights, &starts);
            if (joined.weighed) {
                joined.weightEntry.reserve(starts.size());
                // The first end greater than an offset names its entry: with ends 6 and 12, offset
                // 5 belongs to entry 0 and offset 6 to entry 1.
                for (const int32_t offset : starts)
                    joined.weightEntry.push_back(static_cast<std::uint32_t>(
                        std::upper_bound(joined.ends.begin(), joined.ends.end(), offset) - joined.ends.begin()));
            } else {
                joined.weights.clear();
            }
            m_searchText = std::move(joined);
            m_searcher.reset(); // it holds the old text
        }
        const icu::UnicodeString& haystack = m_searchText->text;
        const std::vector<int32_t>& ends = m_searchText->ends;
        // The entries the search has to look at, in order: those where the query's weights
        // start a run of the text's, or all of them when the weights do not tell.
        const icu::UnicodeString pattern = toICU(q);
        std::vector<std::uint32_t> candidates;
        std::vector<std::uint32_t> queryWeights;
        // A query made only of ignorable characters has no weights to look for, so it takes the
        // other branch and every entry stays a candidate.
        if (m_searchText->weighed && appendHistoryWeights(*rules, pattern, queryWeights, nullptr) && !queryWeights.empty()) {
            const auto& weights = m_searchText->weights;
            // Moving on by one weight after a hit also finds overlapping runs. Weights lie in text
            // order, so the candidates come out ascending and a repeat can only equal the last one
            // added.
            for (auto it = weights.begin();
                 (it = std::search(it, weights.end(), queryWeights.begin(), queryWeights.end())) != weights.end(); ++it) {
                const std::uint32_t entry = m_searchText->weightEntry[static_cast<std::size_t>(it - weights.begin())];
                if (candidates.empty() || candidates.back() != entry)
                    candidates.push_back(entry);
            }
        } else {
            candidates.resize(entries.size());
            for (std::size_t i = 0; i < candidates.size(); ++i)
                candidates[i] = static_cast<std::uint32_t>(i);
        }
        const auto startOf = [&ends](std::uint32_t entry) { return entry == 0 ? 0 : ends[entry - 1]; };
        icu::StringSearch* searcher = nullptr;
        if (!candidates.empty()) {
            if (!m_searcher) {
                m_searcher = std::make_unique<icu::StringSearch>(pattern, haystack, rules, nullptr, status);
                if (U_FAILURE(status))
                    m_searcher.reset();
            } else {
                m_searcher->setPattern(pattern, status);
                m_searcher->reset();
            }
            // With no candidates the searcher stays null, the loop below does not start and the
            // result is empty.
            searcher = U_SUCCESS(status) ? m_searcher.get() : nullptr;
            if (searcher)
                searcher->setOffset(startOf(candidates.front()), status);
        }
        std::size_t next = 0; // the next candidate not yet decided
        for (int32_t at = searcher && U_SUCCESS(status) ? searcher->next(status) : USEARCH_DONE;
             at != USEARCH_DONE && U_SUCCESS(status);) {
            const auto entry = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
            if (entry >= entries.size())
                break;
            results.push_back(entries[entry]);
            // Passing over candidates up to the entry just found adds it once, however many
            // matches it holds. A match may also lie beyond the current candidate, when that one
            // shared the weights but did not match.
            while (next < candidates.size() && candidates[next] <= entry)
                ++next;
            if (next == candidates.size())
                break;
            searcher->setOffset(startOf(candidates[next]), status); // on to the next entry that may match
            at = searcher->next(status);
        }
        // After an error the state of the search is not relied on again; the results found before
        // it are still returned.
        if (U_FAILURE(status))
            m_searcher.reset(); // opened afresh next time
    }
    m_searchMemo = SearchMemo{q, m_revision.value(), results};
    return results;
}

} // namespace kv::calc
