/*
 * Turns a typed word into a published lookup. DictionarySession lives on the main thread: a search
 * waits out the debounce, then a worker runs resolveDictionaryEntry, which asks the source for
 * databases and records and has the entry reader turn them into blocks. The dictd source wraps
 * plain-text replies as XHTML first, so the reader sees one format. A generation number ties the
 * steps together: a new term or a reset raises it, and a timer or result carrying an older number
 * is dropped. Failures travel as sentences ready for the user.
 */
#include "emoji/dictionary_session.h"

#include "emoji/dictd_client.h"
#include "platform/async.h"

#include <QCoreApplication>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace kv {
namespace {

// The entities this produces (&lt; &gt; &amp; &quot;) are all predefined in XML, so the result
// parses without a DTD.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Drops what XML cannot carry (control characters other than tab and line breaks, the
// non-characters U+FFFE and U+FFFF, unpaired surrogates): one such character in a plain-text
// record would otherwise make the whole definition unreadable.
QString withoutXmlInvalidCharacters(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Must come before the surrogate test below, which would otherwise drop both halves of a
        // valid pair. The extra ++i steps over the low half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            kept += c;
            kept += text[++i];
            continue;
        }
        const char16_t u = c.unicode();
        // A surrogate that gets this far has no partner, such as a high one at the very end of the
        // text.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF || c.isSurrogate())
            continue;
        kept += c;
    }
    return kept;
}

QString unavailableSentence()
{
    return QCoreApplication::translate("Dictionary",
                                       "No dictionary server is running on this computer. Install one with "
                                       "“apt install dictd dict-gcide dict-wn”.");
}

// The client is passed along because the noNetwork text comes from it; the other failures have
// fixed sentences.
QString failureSentence(const DictdClient& client, DictdClient::Failure failure)
{
    switch (failure) {
    case DictdClient::Failure::noNetwork: return client.networkProblem();
    case DictdClient::Failure::unreachable: return unavailableSentence();
    case DictdClient::Failure::timedOut: return QCoreApplication::translate("Dictionary", "The dictionary server didn’t answer in time.");
    case DictdClient::Failure::tooLarge: return QCoreApplication::translate("Dictionary", "The dictionary server’s answer was too large.");
    case DictdClient::Failure::protocol: return QCoreApplication::translate("Dictionary", "The dictionary server gave an answer that can’t be read.");
    case DictdClient::Failure::badWord: return QCoreApplication::translate("Dictionary", "That text can’t be looked up.");
    }
    return unavailableSentence();
}

} // namespace

QString dictionaryScopeTitle(DictionaryScope scope)
{
    return scope == DictionaryScope::thesaurus ? QCoreApplication::translate("Dictionary", "Thesaurus")
                                               : QCoreApplication::translate("Dictionary", "Dictionary");
}

quint16 DictdDictionarySource::portFromEnvironment()
{
    bool ok = false;
    // Parsed wider than a port so the range is checked before narrowing: 65537 would otherwise
    // wrap to 1. Unset, non-numeric, zero or too large all give 2628.
    const uint port = qEnvironmentVariable("KESTROVA_DICTD_PORT").toUInt(&ok);
    return ok && port > 0 && port < 65536 ? quint16(port) : quint16(2628);
}

std::expected<std::vector<DictionarySource::Database>, QString> DictdDictionarySource::databases()
{
    // A client per call: overlapping calls on different workers share only m_port, which is just
    // read.
    DictdClient client(QStringLiteral("127.0.0.1"), m_port);
    const auto found = client.showDatabases();
    if (!found)
        return std::unexpected(failureSentence(client, found.error()));
    std::vector<Database> databases;
    // Only the name decides, in any letter case: "moby-thesaurus" counts, while a description
    // mentioning a thesaurus does not.
    for (const DictdDatabase& database : *found)
        databases.push_back({database.name, database.name.contains(QLatin1String("thesaurus"), Qt::CaseInsensitive)});
    return databases;
}

std::expected<std::vector<QString>, QString> DictdDictionarySource::records(const QString& database, const QString& term)
{
    DictdClient client(QStringLiteral("127.0.0.1"), m_port);
    const auto found = client.define(database, term);
    if (!found)
        return std::unexpected(failureSentence(client, found.error()));
    std::vector<QString> records;
    for (const QString& text : *found)
        records.push_back(dictdRecordToXHTML(term, text));
    return records;
}

// Writes the class names blocksFromXHTML looks for. Record text is escaped on its way in; the
// sense number needs no escaping since the pattern admits digits only.
QString dictdRecordToXHTML(const QString& term, const QString& text)
{
    QStringList lines = withoutXmlInvalidCharacters(text).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.front().trimmed().isEmpty())
        lines.removeFirst();
    QString xhtml = QStringLiteral("<div class=\"entry\">");
    if (!lines.isEmpty()) {
        const QString first = lines.takeFirst().trimmed();
        // Splits at the first two backslashes: "Word \wurd\, n." gives "Word ", "wurd" and ", n.".
        // Without such a pair the whole line is the headword.
        static const QRegularExpression pronounced(QStringLiteral("^([^\\\\]*)\\\\([^\\\\]+)\\\\(.*)$"));
        const auto match = pronounced.match(first);
        QString headword = match.hasMatch() ? match.captured(1).trimmed() : first;
        // A line that opens with the pronunciation has nothing before it, so the looked-up term
        // stands in.
        if (headword.isEmpty())
            headword = term;
        xhtml += QStringLiteral("<div class=\"hg\"><span class=\"hw\">") + escaped(headword) + QStringLiteral("</span>");
        if (match.hasMatch())
            xhtml += QStringLiteral("<span class=\"pr\">") + escaped(match.captured(2)) + QStringLiteral("</span>");
        xhtml += QStringLiteral("</div>");
        if (match.hasMatch() && !match.captured(3).trimmed().isEmpty())
            xhtml += QStringLiteral("<p><span class=\"ps\">") + escaped(match.captured(3).trimmed()) + QStringLiteral("</span></p>");
    }
    // Accepts up to four lowercase letters before the number, which are matched but not captured:
    // "  n 1: good luck" gives "1" and "good luck". A four-digit year such as "1990. " does not
    // start a sense.
    static const QRegularExpression numbered(QStringLiteral("^\\s*(?:[a-z]{1,4}\\s+)?(\\d{1,3})[:.]\\s+(.*)$"));
    bool paragraphOpen = false;
    // Does nothing when no paragraph is open, so it can be called freely. Each <p> must be closed
    // exactly once, or the record would not parse and would give no blocks.
    auto close = [&] {
        if (paragraphOpen)
            xhtml += QStringLiteral("</p>");
        paragraphOpen = false;
    };
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            close();
            continue;
        }
        const auto match = numbered.match(line);
        if (match.hasMatch()) {
            close();
            // The trailing space keeps this text apart from a continuation line, which is appended
            // to the same paragraph.
            xhtml += QStringLiteral("<p><span class=\"sn\">") + match.captured(1) + QStringLiteral("</span>") +
                     escaped(match.captured(2)) + QLatin1Char(' ');
            paragraphOpen = true;
            continue;
        }
        if (!paragraphOpen) {
            xhtml += QStringLiteral("<p>");
            paragraphOpen = true;
        }
        xhtml += escaped(line.trimmed()) + QLatin1Char(' ');
    }
    close();
    xhtml += QStringLiteral("</div>");
    return xhtml;
}

// Three outcomes: an entry, an empty optional when no database asked gave blocks and none failed,
// or an error sentence. Failing to list the databases ends the lookup at once.
std::expected<std::optional<DictionaryEntry>, QString> resolveDictionaryEntry(DictionarySource& source, const QString& term,
                                                                             DictionaryScope scope)
{
    const auto databases = source.databases();
    if (!databases)
        return std::unexpected(databases.error());
    // A database that fails hands the word to the next one; its reason is given only when no
    // other database defined the word.
    std::optional<QString> firstFailure;
    for (const DictionarySource::Database& database : *databases) {
        // Only the thesaurus scope filters; the dictionary scope asks every database, thesauri
        // included, in the server's order.
        if (scope == DictionaryScope::thesaurus && !database.isThesaurus)
            continue;
        const auto records = source.records(database.name, term);
        if (!records) {
            if (!firstFailure)
                firstFailure = records.error();
            continue;
        }
        std::vector<DictionaryEntry::Block> blocks;
        for (const QString& record : *records) {
            auto recordBlocks = DictionaryEntry::blocksFromXHTML(record);
            // All records of one database go into a single entry, in order. One that does not
            // parse adds nothing, and if none adds blocks the next database is asked.
            blocks.insert(blocks.end(), std::make_move_iterator(recordBlocks.begin()), std::make_move_iterator(recordBlocks.end()));
        }
        if (!blocks.empty())
            return DictionaryEntry{term, std::move(blocks)};
    }
    if (firstFailure)
        return std::unexpected(*firstFailure);
    return std::optional<DictionaryEntry>{};
}

// The scheduler is held by reference and must outlive the session. The source must not be null:
// the workers dereference it.
DictionarySession::DictionarySession(Scheduler& scheduler, std::shared_ptr<DictionarySource> source)
    : m_scheduler(scheduler), m_source(std::move(source)), m_debounce(scheduler)
{
}

// An equal lookup is not announced again. The new value is stored before observers run, so they
// read it through lookup().
void DictionarySession::publish(std::optional<Lookup> lookup)
{
    if (lookup == m_lookup)
        return;
    m_lookup = std::move(lookup);
    m_observers.notify();
}

// Compares trimmed text, so a space typed after "run" neither restarts the pause nor asks again.
// The previous lookup stays visible until the new result arrives; callers can tell by comparing
// its term with term().
void DictionarySession::search(const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed == m_term)
        return;
    m_term = trimmed;
    ++m_generation;
    m_debounce.cancel();
    if (trimmed.isEmpty()) {
        publish(std::nullopt);
        return;
    }
    const DictionaryScope scope = m_scope;
    const std::uint64_t generation = m_generation;
    m_debounce.arm(90ms, [this, trimmed, scope, generation] {
        if (generation != m_generation)
            return;
        // The worker holds its own reference and copies of term and scope, so it never touches the
        // session and the source outlives it even if the session is destroyed.
        std::shared_ptr<DictionarySource> source = m_source;
        runOffMain(
            this, [source, trimmed, scope] { return resolveDictionaryEntry(*source, trimmed, scope); },
            [this, trimmed, scope, generation](std::expected<std::optional<DictionaryEntry>, QString> result) {
                // Checked again because another search, a scope change or a reset may have come
                // while the worker ran; that worker is not stopped, its result is just ignored.
                if (generation != m_generation)
                    return;
                // Success may still hold no entry: an unknown word is published with neither entry
                // nor failure.
                if (result)
                    publish(Lookup{trimmed, scope, std::move(*result), std::nullopt});
                else
                    publish(Lookup{trimmed, scope, std::nullopt, result.error()});
            });
    });
}

void DictionarySession::setScope(DictionaryScope scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    m_observers.notify();
    const QString term = m_term;
    // Without clearing, search would see the same term and return early. With no term there is
    // nothing to repeat.
    m_term.clear();
    search(term);
}

// Not tied to the generation, so searching or resetting meanwhile does not discard the answer. A
// server that cannot be asked counts as having no thesaurus.
void DictionarySession::refreshThesaurus()
{
    std::shared_ptr<DictionarySource> source = m_source;
    runOffMain(
        this,
        [source] {
            const auto databases = source->databases();
            return databases && std::any_of(databases->begin(), databases->end(), [](const auto& d) { return d.isThesaurus; });
        },
        [this](bool hasThesaurus) {
            const bool changed = hasThesaurus != m_hasThesaurus;
            // Stored before setScope, which notifies, so observers see the flag and the new scope
            // together and need no second notification.
            m_hasThesaurus = hasThesaurus;
            if (!hasThesaurus && m_scope == DictionaryScope::thesaurus) {
                // The answer comes after the mode's first search, which asked the thesaurus that
                // is gone: ask the dictionaries instead, or the word would stay undefined.
                setScope(DictionaryScope::dictionary);
                return;
            }
            if (changed)
                m_observers.notify();
        });
}

// Keeps the scope and the thesaurus flag. Clearing the term lets the same word be searched again
// afterwards.
void DictionarySession::reset()
{
    ++m_generation;
    m_debounce.cancel();
    m_term.clear();
    publish(std::nullopt);
}

} // namespace kv
