#pragma once
// The dictionary mode's state: the last finished lookup, the scope (dictionary or thesaurus)
// and whether a thesaurus is installed. A search waits 90 ms for the typing to settle, then
// asks the dictionaries off the main thread; only the newest request publishes its result.
// Main thread only.

#include "emoji/dictionary_entry.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

enum class DictionaryScope { dictionary, thesaurus };
QString dictionaryScopeTitle(DictionaryScope scope);

// Where definitions come from; called on a worker thread.
class DictionarySource {
public:
    struct Database {
        QString name;
        bool isThesaurus = false;
    };
    virtual ~DictionarySource() = default;
    // The active databases in the server's order; a sentence for the user when there is none
    // to ask.
    virtual std::expected<std::vector<Database>, QString> databases() = 0;
    // One record's XHTML per definition; empty when the database does not know the word.
    virtual std::expected<std::vector<QString>, QString> records(const QString& database, const QString& term) = 0;
};

// A dictd server on the loopback interface. Its records are plain text, which this turns into
// the XHTML the entry reader reads.
class DictdDictionarySource final : public DictionarySource {
public:
    explicit DictdDictionarySource(quint16 port = 2628) : m_port(port) {}
    std::expected<std::vector<Database>, QString> databases() override;
    std::expected<std::vector<QString>, QString> records(const QString& database, const QString& term) override;
    // The port from KESTROVA_DICTD_PORT, else the standard 2628.
    static quint16 portFromEnvironment();

private:
    quint16 m_port;
};

// A dictd record as XHTML: its first line as the head group (a "\pronunciation\" in it as the
// pronunciation), then its paragraphs; "1:" / "2." lines start numbered senses.
QString dictdRecordToXHTML(const QString& term, const QString& text);

// The entry for a term in a scope: the first database in order that gives blocks.
std::expected<std::optional<DictionaryEntry>, QString> resolveDictionaryEntry(DictionarySource& source, const QString& term,
                                                                             DictionaryScope scope);

class DictionarySession : public QObject {
public:
    struct Lookup {
        QString term;
        DictionaryScope scope = DictionaryScope::dictionary;
        std::optional<DictionaryEntry> entry;
        // Why nothing could be looked up (no dictionary server), when that is the reason.
        std::optional<QString> failure;
        friend bool operator==(const Lookup&, const Lookup&) = default;
    };

    DictionarySession(Scheduler& scheduler, std::shared_ptr<DictionarySource> source);

    const std::optional<Lookup>& lookup() const { return m_lookup; }
    DictionaryScope scope() const { return m_scope; }
    bool hasThesaurus() const { return m_hasThesaurus; }
    const QString& term() const { return m_term; }
    [[nodiscard]] Subscription observe(std::function<void()> changed) { return m_observers.add(std::move(changed)); }

    void search(const QString& query);
    void setScope(DictionaryScope scope);
    // Asks the server which databases are thesauri (off the main thread).
    void refreshThesaurus();
    void reset();

private:
    void publish(std::optional<Lookup> lookup);

    Scheduler& m_scheduler;
    std::shared_ptr<DictionarySource> m_source;
    std::optional<Lookup> m_lookup;
    DictionaryScope m_scope = DictionaryScope::dictionary;
    bool m_hasThesaurus = false;
    QString m_term;
    ScheduledTask m_debounce;
    std::uint64_t m_generation = 0;
    ObserverList<> m_observers;
};

} // namespace kv
