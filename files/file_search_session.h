#pragma once
// Runs file searches for the interface and publishes their answers: one search at a time, the
// newest request next, answers overtaken by a newer request or a cancellation dropped, and the
// answer to the empty query (the recent files) kept for an instant display.
//
// Threads: main thread only; the search itself runs off it.

#include "files/file_index.h"
#include "files/file_search_query.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv::files {

class FileSearchSession : public QObject {
    Q_OBJECT

public:
    enum class State { idle, searching, ready };
    struct Request {
        QString query;
        FileSearchFilter filter = FileSearchFilter::all;
        bool operator==(const Request&) const = default;
    };
    using Results = std::vector<FileSearchResult>;
    using Done = std::function<void(Results)>;
    // Runs one search and calls `done` on the main thread with its answer.
    using SearchOperation = std::function<void(const QString& query, FileSearchFilter filter, Done done)>;

    explicit FileSearchSession(std::shared_ptr<FileIndex> index, QObject* parent = nullptr);
    FileSearchSession(SearchOperation operation, QObject* parent);

    const Results& results() const { return m_results; }
    State state() const { return m_state; }
    const std::optional<Request>& request() const { return m_request; }
    std::int64_t revision() const { return m_revision; }
    const std::optional<Results>& recent() const { return m_recent; }

    // False when the request is unchanged and nothing was scheduled.
    bool search(const QString& query, FileSearchFilter filter);
    void cancel();
    void refresh();
    void run(const QString& query, FileSearchFilter filter, Done done = {});
    void remove(const FileSearchResult& result);

Q_SIGNALS:
    void resultsChanged();
    void stateChanged();
    void requestChanged();
    void revisionChanged();

private:
    void schedule(const Request& request);
    void work();
    void setResults(Results results);
    void setState(State state);
    void setRequest(std::optional<Request> request);
    void bumpRevision();

    SearchOperation m_searchOperation;
    Results m_results;
    State m_state = State::idle;
    std::optional<Request> m_request;
    std::int64_t m_revision = 0;
    std::optional<std::pair<Request, std::int64_t>> m_pending;
    bool m_workerRunning = false;
    std::optional<Results> m_recent;
    std::int64_t m_recentStamp = 0;
};

} // namespace kv::files
