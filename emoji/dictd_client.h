#pragma once
// A client of a dictionary server speaking the DICT protocol (RFC 2229) on the loopback
// interface: the active databases (SHOW DB) and the definitions of a word in one database
// (DEFINE). Replies are outside input, so every read has a deadline and a reply has a size
// limit. Blocking: used on a worker thread, never on the main thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class TcpConnection;

struct DictdDatabase {
    QString name;
    QString description;
    friend bool operator==(const DictdDatabase&, const DictdDatabase&) = default;
};

struct DictdLimits {
    std::chrono::milliseconds connectTimeout{1500};
    // For a whole exchange (one command and its reply).
    std::chrono::milliseconds replyTimeout{5000};
    qsizetype maxReplyBytes = 1 << 20;
    qsizetype maxLineBytes = 64 * 1024;
};

// Reads a reply line by line: status lines and dot-terminated text blocks, with dot-stuffing
// undone. Fed bytes as they arrive; pure, so it can be tested on stored replies.
class DictdReplyReader {
public:
    explicit DictdReplyReader(DictdLimits limits = {}) : m_limits(limits) {}
    // False when a limit was passed.
    bool feed(const QByteArray& bytes);
    // The next complete line without its CR LF, if one has arrived.
    std::optional<QByteArray> nextLine();
    // The lines of a text block up to the line holding a single ".", if it has arrived whole.
    std::optional<QStringList> nextTextBlock();

private:
    DictdLimits m_limits;
    QByteArray m_buffer;
    qsizetype m_total = 0;
};

// The status code at the start of a reply line; none when it has none.
std::optional<int> dictdStatus(const QByteArray& line);
// A word or database name as one protocol argument, quoted; none when it holds a line break or
// another control character (which could end the command early).
std::optional<QByteArray> dictdQuoted(const QString& text);

class DictdClient {
public:
    // `noNetwork`: nothing could connect at all (the network module could not be loaded);
    // `networkProblem` says why.
    enum class Failure { unreachable, timedOut, tooLarge, protocol, badWord, noNetwork };

    DictdClient(QString host, quint16 port, DictdLimits limits = {});
    ~DictdClient();

    std::expected<std::vector<DictdDatabase>, Failure> showDatabases();
    // The texts of the definitions; empty when the server knows no such word (552).
    std::expected<std::vector<QString>, Failure> define(const QString& database, const QString& word);
    // Why nothing could connect, after a `noNetwork` failure.
    const QString& networkProblem() const { return m_networkProblem; }

private:
    std::expected<void, Failure> connectIfNeeded();
    std::expected<void, Failure> send(const QByteArray& command);
    std::expected<QByteArray, Failure> readLine();
    std::expected<QStringList, Failure> readTextBlock();
    std::expected<void, Failure> fill();

    QString m_host;
    quint16 m_port;
    DictdLimits m_limits;
    std::unique_ptr<TcpConnection> m_socket;
    QString m_networkProblem;
    DictdReplyReader m_reader;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_bannerPending = false;
};

} // namespace kv
