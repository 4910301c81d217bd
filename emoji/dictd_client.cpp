#include "emoji/dictd_client.h"

#include "platform/network/tcp_sockets.h"

namespace kv {

bool DictdReplyReader::feed(const QByteArray& bytes)
{
    m_total += bytes.size();
    m_buffer += bytes;
    if (m_total > m_limits.maxReplyBytes)
        return false;
    // A line that never ends is refused rather than buffered without end.
    const qsizetype lastBreak = m_buffer.lastIndexOf('\n');
    return m_buffer.size() - (lastBreak + 1) <= m_limits.maxLineBytes;
}

std::optional<QByteArray> DictdReplyReader::nextLine()
{
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<QStringList> DictdReplyReader::nextTextBlock()
{
    // Whole blocks only: find the terminating "." line before taking anything.
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', from);
        if (end < 0)
            return std::nullopt;
        QByteArray line = m_buffer.mid(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == ".")
            break;
        from = end + 1;
    }
    QStringList lines;
    for (;;) {
        QByteArray line = *nextLine();
        if (line == ".")
            return lines;
        if (line.startsWith(".."))
            line.remove(0, 1);
        lines.append(QString::fromUtf8(line));
    }
}

std::optional<int> dictdStatus(const QByteArray& line)
{
    if (line.size() < 3)
        return std::nullopt;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return std::nullopt;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > 3 && line[3] != ' ')
        return std::nullopt;
    return code;
}

std::optional<QByteArray> dictdQuoted(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QByteArray quoted = "\"";
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return std::nullopt;
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += '\\';
        quoted += QString(c).toUtf8();
    }
    quoted += '"';
    return quoted;
}

DictdClient::DictdClient(QString host, quint16 port, DictdLimits limits)
    : m_host(std::move(host)), m_port(port), m_limits(limits), m_reader(limits)
{
}

DictdClient::~DictdClient()
{
    if (m_socket && m_socket->isConnected()) {
        m_socket->write("QUIT\r\n");
        m_socket->waitForBytesWritten(200);
    }
}

std::expected<void, DictdClient::Failure> DictdClient::connectIfNeeded()
{
    if (m_socket)
        return {};
    auto made = makeTcpConnection();
    if (!made) {
        m_networkProblem = made.error();
        return std::unexpected(Failure::noNetwork);
    }
    m_socket = std::move(*made);
    m_socket->connectToHost(m_host, m_port);
    if (!m_socket->waitForConnected(int(m_limits.connectTimeout.count())))
        return std::unexpected(Failure::unreachable);
    // Commands are short and each waits for its answer: no coalescing delay.
    m_socket->setLowDelay(true);
    m_bannerPending = true;
    return {};
}

std::expected<void, DictdClient::Failure> DictdClient::fill()
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !m_socket->waitForReadyRead(int(left.count())))
        return std::unexpected(m_socket->isConnected() ? Failure::timedOut : Failure::protocol);
    if (!m_reader.feed(m_socket->readAll()))
        return std::unexpected(Failure::tooLarge);
    return {};
}

std::expected<QByteArray, DictdClient::Failure> DictdClient::readLine()
{
    for (;;) {
        if (auto line = m_reader.nextLine())
            return *line;
        if (const auto filled = fill(); !filled)
            return std::unexpected(filled.error());
    }
}

std::expected<QStringList, DictdClient::Failure> DictdClient::readTextBlock()
{
    for (;;) {
        if (auto block = m_reader.nextTextBlock())
            return *block;
        if (const auto filled = fill(); !filled)
            return std::unexpected(filled.error());
    }
}

std::expected<void, DictdClient::Failure> DictdClient::send(const QByteArray& command)
{
    if (const auto connected = connectIfNeeded(); !connected)
        return connected;
    m_deadline = std::chrono::steady_clock::now() + m_limits.replyTimeout;
    // The command goes out before the greeting is read: the server's greeting comes in pieces,
    // and waiting for it would leave the connection idle for a delayed acknowledgement.
    m_socket->write(command + "\r\n");
    if (!m_socket->waitForBytesWritten(int(m_limits.replyTimeout.count())))
        return std::unexpected(Failure::timedOut);
    if (m_bannerPending) {
        m_bannerPending = false;
        const auto banner = readLine();
        if (!banner)
            return std::unexpected(banner.error());
        if (dictdStatus(*banner) != 220)
            return std::unexpected(Failure::unreachable);
    }
    return {};
}

std::expected<std::vector<DictdDatabase>, DictdClient::Failure> DictdClient::showDatabases()
{
    if (const auto sent = send("SHOW DB"); !sent)
        return std::unexpected(sent.error());
    const auto status = readLine();
    if (!status)
        return std::unexpected(status.error());
    const auto code = dictdStatus(*status);
    if (code == 554) // no databases present
        return std::vector<DictdDatabase>{};
    if (code != 110)
        return std::unexpected(Failure::protocol);
    const auto lines = readTextBlock();
    if (!lines)
        return std::unexpected(lines.error());
    std::vector<DictdDatabase> databases;
    for (const QString& line : *lines) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString name = space < 0 ? line : line.left(space);
        if (name.isEmpty())
            continue;
        QString description = space < 0 ? QString() : line.mid(space + 1).trimmed();
        if (description.size() >= 2 && description.startsWith(QLatin1Char('"')) && description.endsWith(QLatin1Char('"')))
            description = description.mid(1, description.size() - 2);
        databases.push_back({name, description});
    }
    if (const auto done = readLine(); !done || dictdStatus(*done) != 250)
        return std::unexpected(done ? Failure::protocol : done.error());
    return databases;
}

std::expected<std::vector<QString>, DictdClient::Failure> DictdClient::define(const QString& database, const QString& word)
{
    const auto quotedWord = dictdQuoted(word);
    const auto quotedDatabase = dictdQuoted(database);
    if (!quotedWord || !quotedDatabase)
        return std::unexpected(Failure::badWord);
    if (const auto sent = send("DEFINE " + *quotedDatabase + ' ' + *quotedWord); !sent)
        return std::unexpected(sent.error());
    const auto status = readLine();
    if (!status)
        return std::unexpected(status.error());
    const auto code = dictdStatus(*status);
    if (code == 552 || code == 550) // no match; a database that went away
        return std::vector<QString>{};
    if (code != 150)
        return std::unexpected(Failure::protocol);
    std::vector<QString> definitions;
    for (;;) {
        const auto line = readLine();
        if (!line)
            return std::unexpected(line.error());
        const auto lineCode = dictdStatus(*line);
        if (lineCode == 250)
            return definitions;
        if (lineCode != 151)
            return std::unexpected(Failure::protocol);
        const auto text = readTextBlock();
        if (!text)
            return std::unexpected(text.error());
        definitions.push_back(text->join(QLatin1Char('\n')));
    }
}

} // namespace kv
