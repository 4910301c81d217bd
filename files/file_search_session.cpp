/*
 * Queues searches so that one scheduled search runs at a time. search() and refresh() reach
 * schedule(), which raises the revision, overwrites the pending request and calls work() unless a
 * chain is already running. The callback of each answer calls work() again, so the chain goes on
 * until nothing is pending. run() starts searches beside that chain and leaves results, state and
 * request alone; a separate stamp decides which answer becomes the kept recent files.
 */
#include "files/file_search_session.h"

#include "platform/async.h"

#include <QPointer>

namespace kv::files {

namespace {

bool isRecentRequest(const QString& query, FileSearchFilter filter) { return query.isEmpty() && filter == FileSearchFilter::all; }

} // namespace

FileSearchSession::FileSearchSession(std::shared_ptr<FileIndex> index, QObject* parent)
    : QObject(parent)
{
    // The inner lambda holds its own shared_ptr, so the index stays alive during the search even
    // if the session goes first.
    m_searchOperation = [this, index](const QString& query, FileSearchFilter filter, Done done) {
        runOffMain(
            this,
            [index, query, filter] {
                if (auto parsed = FileSearchQuery::parse(query))
                    return index->search(*parsed, filter);
                return index->recentFiles(filter);
            },
            std::move(done));
    };
}

FileSearchSession::FileSearchSession(SearchOperation operation, QObject* parent)
    : QObject(parent)
    , m_searchOperation(std::move(operation))
{
}

void FileSearchSession::setResults(Results results)
{
    if (results == m_results)
        return;
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

void FileSearchSession::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void FileSearchSession::setRequest(std::optional<Request> request)
{
    if (request == m_request)
        return;
    m_request = std::move(request);
    Q_EMIT requestChanged();
}

void FileSearchSession::bumpRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

bool FileSearchSession::search(const QString& query, FileSearchFilter filter)
{
    const Request request {query.trimmed(), filter};
    if (m_request == request)
        return false;
    schedule(request);
    // This has to follow schedule(), which sets searching; the kept files then show as ready while
    // their renewal still runs.
    if (isRecentRequest(request.query, filter) && m_recent) {
        setResults(*m_recent);
        setState(State::ready);
    }
    return true;
}

void FileSearchSession::schedule(const Request& request)
{
    bumpRevision();
    setRequest(request);
    setState(State::searching);
    m_pending = std::make_pair(request, m_revision);
    if (!m_workerRunning) {
        // Set before work(): an operation that answers at once ends the chain inside that call,
        // and setting the flag afterwards would block later requests.
        m_workerRunning = true;
        work();
    }
}

void FileSearchSession::work()
{
    if (!m_pending) {
        m_workerRunning = false;
        return;
    }
    const auto [request, revision] = *m_pending;
    m_pending.reset();
    QPointer<FileSearchSession> self(this);
    auto publish = [self, request, revision](Results answer) {
        if (!self)
            return;
        // The revision tells a repeat by refresh() from the same request run earlier.
        if (revision == self->m_revision && self->m_request == request) {
            self->setResults(std::move(answer));
            self->setState(State::ready);
        }
        // Outside the check, because a dropped answer must still start the pending search.
        self->work();
    };
    if (isRecentRequest(request.query, request.filter)) {
        const std::int64_t stamp = m_recentStamp++;
        m_searchOperation(request.query, request.filter, [self, stamp, publish](Results answer) {
            // Two renewals take stamps 0 and 1 and leave m_recentStamp at 2, so answer 0 fails (2
            // against 1) and answer 1 is kept.
            if (self && self->m_recentStamp == stamp + 1)
                self->m_recent = answer;
            publish(std::move(answer));
        });
    } else {
        m_searchOperation(request.query, request.filter, publish);
    }
}

void FileSearchSession::cancel()
{
    if (!m_request)
        return;
    bumpRevision();
    // A search already running is not stopped; its answer fails the revision check and then ends
    // the chain.
    m_pending.reset();
    setRequest(std::nullopt);
    setResults({});
    setState(State::idle);
}

void FileSearchSession::refresh()
{
    if (m_request) {
        const Request request = *m_request;
        schedule(request);
        // Scheduling the empty query renews m_recent by itself, so a second search would be a
        // duplicate.
        if (isRecentRequest(request.query, request.filter))
            return;
    }
    run(QString(), FileSearchFilter::all);
}

void FileSearchSession::run(const QString& query, FileSearchFilter filter, Done done)
{
    QPointer<FileSearchSession> self(this);
    if (isRecentRequest(query, filter)) {
        const std::int64_t stamp = m_recentStamp++;
        m_searchOperation(query, filter, [self, stamp, done](Results answer) {
            if (self && self->m_recentStamp == stamp + 1)
                self->m_recent = answer;
            if (done)
                done(std::move(answer));
        });
        return;
    }
    m_searchOperation(query, filter, [done](Results answer) {
        if (done)
            done(std::move(answer));
    });
}

void FileSearchSession::remove(const FileSearchResult& result)
{
    // Edited as a copy, because setResults() compares with m_results and after an edit in place
    // would see no change and emit nothing.
    Results kept = m_results;
    std::erase_if(kept, [&](const FileSearchResult& r) { return r.id == result.id; });
    setResults(std::move(kept));
    if (m_recent)
        std::erase_if(*m_recent, [&](const FileSearchResult& r) { return r.id == result.id; });
}

} // namespace kv::files
