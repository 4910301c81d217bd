#include "platform/linux/webdav/webdav_cloud_database.h"

#include "platform/network/http_client.h"
#include "platform/network/loopback_address.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QEventLoop>
#include <QCoreApplication>
#include <QThread>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QXmlStreamReader>

#include <memory>

namespace kv {

namespace {

HttpClient& webdavSession()
{
    // One session a thread, gone when its thread finishes. Never left to the thread's exit
    // handlers: a worker of the global pool can end after the application object, and Qt's
    // network objects crash when destroyed then. The main thread's lives as long as the process.
    thread_local HttpClient* session = [] {
        auto* manager = new HttpClient;
        manager->setCookiesKept(false);
        manager->setRedirectPolicy(HttpRequest::ManualRedirectPolicy);
        QThread* thread = QThread::currentThread();
        if (QCoreApplication* app = QCoreApplication::instance(); app && thread != app->thread())
            // Once: a pool starts its expired thread objects again, and each run makes its own.
            QObject::connect(thread, &QThread::finished, thread, [manager] { delete manager; },
                             Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
        return manager;
    }();
    return *session;
}

CloudError webdavError(CloudError::Kind kind, QString message)
{
    return CloudError{kind, std::move(message), std::nullopt};
}

// The failure an HTTP status stands for, or nothing for the statuses each call reads itself.
std::optional<CloudError> statusError(int status)
{
    switch (status) {
    case 401:
        return webdavError(CloudError::Kind::accountNeedsAttention, QCoreApplication::translate("Kestrova", "The sync server refused the user name or password."));
    case 403:
        // Signed in but kept out (a folder shared read-only, rights taken away): entering the
        // password again would not help, so it is not told as a wrong one.
        return webdavError(CloudError::Kind::other,
                           QCoreApplication::translate("Kestrova", "The sync server refused access to the sync folder (HTTP 403). Check on "
                                                                   "the server that this account may read and write it, and the user name "
                                                                   "in Settings → Cloud Sync."));
    case 429:
    case 503:
        return webdavError(CloudError::Kind::busy, QCoreApplication::translate("Kestrova", "The sync server is busy."));
    case 507:
        return webdavError(CloudError::Kind::storageFull, QCoreApplication::translate("Kestrova", "The sync server has no room left."));
    default:
        break;
    }
    if (status >= 500)
        return webdavError(CloudError::Kind::other, QCoreApplication::translate("Kestrova", "The sync server failed (HTTP %1).").arg(status));
    return std::nullopt;
}

CloudError unexpectedStatus(int status)
{
    if (auto error = statusError(status))
        return *error;
    return webdavError(CloudError::Kind::other, QCoreApplication::translate("Kestrova", "The sync server answered HTTP %1.").arg(status));
}

// Milliseconds since 1970 of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", the one form
// servers send), whatever the locale. Its day and time are read apart and put together in UTC:
// read whole they would be a local time first, and one that falls in this computer's hour lost
// to summer time does not exist, so every answer of that hour would leave the server's clock
// where the last one before it had it.
std::optional<qint64> httpDate(const QByteArray& header)
{
    const QString text = QString::fromLatin1(header.trimmed());
    if (text.size() != 29 || !text.endsWith(QLatin1String(" GMT")))
        return std::nullopt;
    const QDate day = QLocale::c().toDate(text.left(16), QStringLiteral("ddd, dd MMM yyyy"));
    const QTime time = QTime::fromString(text.mid(17, 8), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch();
}

// Where the data lives on the server: the same for every computer, whatever its language.
const QString kZone = QStringLiteral("Kestrova/");
const QString kRecords = QStringLiteral("Kestrova/records/");
const QRegularExpression kRecordFile(QStringLiteral("^([a-zA-Z]+\\.[0-9a-f]{40})\\.json$"));

} // namespace

WebDAVCloudDatabase::WebDAVCloudDatabase(WebDAVAccount account, std::chrono::milliseconds timeout, qint64 maxAnswerBytes)
    : m_account(std::move(account)), m_timeout(timeout), m_maxAnswerBytes(maxAnswerBytes)
{
    const QString path = m_account.address.path();
    if (!m_account.address.isEmpty() && !path.endsWith(u'/'))
        m_account.address.setPath(path + u'/');
}

std::optional<QString> WebDAVCloudDatabase::addressProblem(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return QCoreApplication::translate("Kestrova", "The sync server's address isn't a web address.");
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https")
        return std::nullopt;
    if (scheme == u"http") {
        if (address.host() == u"localhost" || isLoopbackAddress(address.host()))
            return std::nullopt;
        return QCoreApplication::translate("Kestrova", "The sync server's address must begin with https:// (plain http:// is only for this computer).");
    }
    return QCoreApplication::translate("Kestrova", "The sync server's address must begin with https://.");
}

QUrl WebDAVCloudDatabase::url(const QString& path) const
{
    return m_account.address.resolved(QUrl(path));
}

CloudResult<WebDAVCloudDatabase::Reply> WebDAVCloudDatabase::send(const QByteArray& verb, const QString& path, const QByteArray& body,
                                                                   const std::vector<std::pair<QByteArray, QByteArray>>& headers)
{
    if (m_account.address.isEmpty())
        return std::unexpected(webdavError(CloudError::Kind::noAccount, QCoreApplication::translate("Kestrova", "No sync server is set.")));
    if (auto problem = addressProblem(m_account.address))
        return std::unexpected(webdavError(CloudError::Kind::other, *problem));
    HttpRequest request(url(path));
    request.setRawHeader("User-Agent", "Kestrova");
    if (!m_account.user.isEmpty() || !m_account.password.isEmpty())
        request.setRawHeader("Authorization", "Basic " + (m_account.user + u':' + m_account.password).toUtf8().toBase64());
    request.setAlwaysNetwork();
    request.setManualAuthentication();
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (!body.isEmpty() || verb == "PUT")
        request.setContentLength(body.size());

    auto* buffer = new QBuffer;
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    const ContinuousTime sentAt = SystemClock::instance().continuousNow();
    // A HEAD sent as a custom verb would wait for a body that never comes.
    HttpReply* reply = verb == "HEAD" ? webdavSession().head(request) : webdavSession().sendCustomRequest(request, verb, buffer);
    buffer->setParent(reply);
    QEventLoop loop;
    bool timedOut = false;
    // Whether the server took the whole request: silence after that is the server's, silence
    // before it (no connection made) is the way to it. A request with a body (a custom verb
    // always has one, if empty) tells so by its upload's end, one without by `requestSent`.
    bool sent = false;
    QObject::connect(reply, &HttpReply::requestSent, &loop, [&sent] { sent = true; });
    QObject::connect(reply, &HttpReply::uploadProgress, &loop, [&sent](qint64 done, qint64 total) {
        if (total >= 0 && done == total)
            sent = true;
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &HttpReply::finished, &loop, &QEventLoop::quit);
    // The limit is on silence, not on the whole exchange: a large record over a slow link can
    // take longer than it and still arrive, where a limit on the whole would cut it every pass.
    const auto moved = [&] { deadline.start(m_timeout); };
    QObject::connect(reply, &HttpReply::uploadProgress, &loop, moved);
    // The limit on silence never ends a body that keeps coming: its size is what bounds it.
    bool tooLarge = false;
    QObject::connect(reply, &HttpReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (tooLarge)
            return;
        if (received > m_maxAnswerBytes || total > m_maxAnswerBytes) {
            tooLarge = true;
            deadline.stop();
            reply->abort();
            return;
        }
        moved();
    });
    deadline.start(m_timeout);
    if (!reply->isFinished())
        loop.exec();
    const ContinuousTime receivedAt = SystemClock::instance().continuousNow();
    reply->deleteLater();
    // An aborted reply is closed: nothing of it is read.
    if (timedOut)
        return std::unexpected(webdavError(sent ? CloudError::Kind::busy : CloudError::Kind::network,
                                           QCoreApplication::translate("Kestrova", "The sync server did not answer in time.")));
    if (tooLarge)
        return std::unexpected(webdavError(
            CloudError::Kind::other,
            QCoreApplication::translate("Kestrova", "The sync server sent an answer larger than %1, more than any sync data, so it wasn't read. Check the server's address in Settings → Cloud Sync.")
                .arg(QLocale().formattedDataSize(m_maxAnswerBytes))));
    const QVariant statusAttribute = reply->statusCode();
    Reply answer;
    if (reply->isOpen())
        answer.body = reply->readAll();
    answer.etag = QString::fromLatin1(reply->rawHeader("ETag"));
    if (const auto date = httpDate(reply->rawHeader("Date")))
        noteServerDate(*date, sentAt, receivedAt);
    // A connection lost after the status line came (a reset halfway through the body) leaves a
    // status and part of a body: the answer is torn and counts as the network's failure, or a
    // cut record would be taken for one that cannot be read, and the head read with it kept.
    const int error = int(reply->error());
    const bool transportFailed = (error > HttpReply::NoError && error <= HttpReply::UnknownProxyError) || !statusAttribute.isValid();
    const QString transportError = reply->errorString();
    if (transportFailed)
        return std::unexpected(webdavError(CloudError::Kind::network, transportError));
    answer.status = statusAttribute.toInt();
    return answer;
}

void WebDAVCloudDatabase::noteServerDate(qint64 dateMSecs, ContinuousTime sent, ContinuousTime received)
{
    const qint64 date = dateMSecs * 1'000'000;
    const auto ns = [](ContinuousTime t) { return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count()); };
    // At some moment m between sending and receipt the server read [date, date + 1 s): its lead
    // on the continuous clock, date - m, is at least date - received and below date + 1 s - sent.
    const std::pair<qint64, qint64> bounds{date - ns(received), date + 1'000'000'000 - ns(sent)};
    std::lock_guard lock(m_serverLeadMutex);
    if (m_serverLead) {
        const std::pair<qint64, qint64> both{std::max(bounds.first, m_serverLead->first), std::min(bounds.second, m_serverLead->second)};
        // Bounds that exclude each other mean the server's clock was set meanwhile: from then on
        // only what it tells from now counts.
        if (both.first < both.second) {
            m_serverLead = both;
            return;
        }
    }
    m_serverLead = bounds;
}

std::optional<CloudDatabase::ServerTime> WebDAVCloudDatabase::serverTimeNow() const
{
    std::pair<qint64, qint64> lead;
    {
        std::lock_guard lock(m_serverLeadMutex);
        if (!m_serverLead)
            return std::nullopt;
        lead = *m_serverLead;
    }
    const auto now = SystemClock::instance().continuousNow().time_since_epoch();
    const auto at = [&](qint64 l) { return WallTime(std::chrono::duration_cast<WallTime::duration>(now + std::chrono::nanoseconds(l))); };
    return ServerTime{at(lead.first), at(lead.second)};
}

CloudResult<QString> WebDAVCloudDatabase::tagOf(const QString& path)
{
    auto head = send("HEAD", path);
    if (!head)
        return std::unexpected(head.error());
    if (head->status == 404)
        return std::unexpected(webdavError(CloudError::Kind::unknownItem, QCoreApplication::translate("Kestrova", "No such record.")));
    if (head->status < 200 || head->status > 299)
        return std::unexpected(unexpectedStatus(head->status));
    if (head->etag.isEmpty())
        return std::unexpected(webdavError(CloudError::Kind::notSupported, QCoreApplication::translate("Kestrova", "The sync server gives its files no ETag.")));
    return head->etag;
}

CloudResult<void> WebDAVCloudDatabase::probe()
{
    auto made = send("MKCOL", kZone);
    if (!made)
        return std::unexpected(made.error());
    if (made->status != 201 && made->status != 405 && made->status != 301) {
        if (made->status == 404 || made->status == 409)
            return std::unexpected(webdavError(CloudError::Kind::other, QCoreApplication::translate("Kestrova", "The sync server's folder doesn't exist. Create it on the server, or correct the Address in Settings → Cloud Sync.")));
        return std::unexpected(unexpectedStatus(made->status));
    }
    const QString scratch = kZone + QStringLiteral(".probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto put = send("PUT", scratch, "probe", {{"If-Match", "\"kestrova-no-such-tag\""}});
    if (!put)
        return std::unexpected(put.error());
    if (put->status >= 200 && put->status <= 299) {
        (void)send("DELETE", scratch);
        return std::unexpected(webdavError(CloudError::Kind::notSupported,
                                           QCoreApplication::translate("Kestrova", "The sync server ignores conditional writes, so two computers could overwrite each other's changes.")));
    }
    if (put->status != 412)
        return std::unexpected(unexpectedStatus(put->status));
    // Tags that change within a second are weak on some servers (Apache's default), and a weak
    // tag never satisfies If-Match: every other write would be refused as a conflict.
    auto created = send("PUT", scratch, "probe", {{"If-None-Match", "*"}});
    if (!created)
        return std::unexpected(created.error());
    if (created->status < 200 || created->status > 299)
        return std::unexpected(unexpectedStatus(created->status));
    auto tag = tagOf(scratch);
    (void)send("DELETE", scratch);
    if (!tag)
        return std::unexpected(tag.error());
    if (tag->startsWith(QLatin1String("W/")))
        return std::unexpected(webdavError(CloudError::Kind::notSupported,
                                           QCoreApplication::translate("WebDAVCloudDatabase",
                                                                       "The sync server gives weak ETags to new files, so it can't tell two "
                                                                       "computers' changes apart. With Apache, set \"FileETag Digest\".")));
    return {};
}

CloudResult<std::optional<QByteArray>> WebDAVCloudDatabase::fetchZone()
{
    auto reply = send("GET", kZone + QStringLiteral("zone.json"));
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status == 404)
        return std::optional<QByteArray>();
    if (reply->status != 200)
        return std::unexpected(unexpectedStatus(reply->status));
    return std::optional<QByteArray>(reply->body);
}

CloudResult<void> WebDAVCloudDatabase::createZone(const QByteArray& description)
{
    for (const QString& folder : {kZone, kRecords}) {
        auto made = send("MKCOL", folder);
        if (!made)
            return std::unexpected(made.error());
        if (made->status != 201 && made->status != 405 && made->status != 301)
            return std::unexpected(unexpectedStatus(made->status));
    }
    auto put = send("PUT", kZone + QStringLiteral("zone.json"), description, {{"If-None-Match", "*"}, {"Content-Type", "application/json"}});
    if (!put)
        return std::unexpected(put.error());
    if (put->status == 412)
        return std::unexpected(webdavError(CloudError::Kind::serverRecordChanged, QCoreApplication::translate("Kestrova", "Another computer made the zone first.")));
    if (put->status < 200 || put->status > 299)
        return std::unexpected(unexpectedStatus(put->status));
    return bumpHead();
}

CloudResult<void> WebDAVCloudDatabase::deleteZone()
{
    auto reply = send("DELETE", kZone);
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status == 404 || (reply->status >= 200 && reply->status <= 299))
        return {};
    return std::unexpected(unexpectedStatus(reply->status));
}

CloudResult<std::optional<QString>> WebDAVCloudDatabase::fetchHead(const std::optional<QString>& knownTag)
{
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    if (knownTag)
        headers.emplace_back("If-None-Match", knownTag->toLatin1());
    auto reply = send("GET", kZone + QStringLiteral("head.json"), {}, headers);
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status == 304)
        return std::optional<QString>();
    if (reply->status == 404) {
        // The zone is written before its head: a set-up whose last write failed (or a program
        // killed between the two) leaves a zone without a head. That zone is not gone; its head
        // is written anew, and it reads as moved, so every record is looked at.
        auto zone = tagOf(kZone + QStringLiteral("zone.json"));
        if (!zone && zone.error().kind == CloudError::Kind::unknownItem)
            return std::unexpected(webdavError(CloudError::Kind::zoneNotFound, QCoreApplication::translate("Kestrova", "The sync data is gone from the server.")));
        if (!zone)
            return std::unexpected(zone.error());
        if (auto bumped = bumpHead(); !bumped)
            return std::unexpected(bumped.error());
        reply = send("GET", kZone + QStringLiteral("head.json"));
        if (!reply)
            return std::unexpected(reply.error());
        if (reply->status == 404)
            return std::unexpected(webdavError(CloudError::Kind::zoneNotFound, QCoreApplication::translate("Kestrova", "The sync data is gone from the server.")));
    }
    if (reply->status != 200)
        return std::unexpected(unexpectedStatus(reply->status));
    if (reply->etag.isEmpty())
        return std::unexpected(webdavError(CloudError::Kind::notSupported, QCoreApplication::translate("Kestrova", "The sync server gives its files no ETag.")));
    if (knownTag && reply->etag == *knownTag)
        return std::optional<QString>();
    return std::optional<QString>(reply->etag);
}

CloudResult<void> WebDAVCloudDatabase::bumpHead()
{
    const QByteArray body = "{\"change\":\"" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "\"}";
    auto put = send("PUT", kZone + QStringLiteral("head.json"), body, {{"Content-Type", "application/json"}});
    if (!put)
        return std::unexpected(put.error());
    if (put->status == 404 || put->status == 409)
        return std::unexpected(webdavError(CloudError::Kind::zoneNotFound, QCoreApplication::translate("Kestrova", "The sync data is gone from the server.")));
    if (put->status < 200 || put->status > 299)
        return std::unexpected(unexpectedStatus(put->status));
    return {};
}

CloudResult<std::map<QString, QString>> WebDAVCloudDatabase::listRecords()
{
    const QByteArray query = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                             "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/></D:prop></D:propfind>";
    auto reply = send("PROPFIND", kRecords, query, {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}});
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status == 404)
        return std::unexpected(webdavError(CloudError::Kind::zoneNotFound, QCoreApplication::translate("Kestrova", "The sync data is gone from the server.")));
    if (reply->status != 207)
        return std::unexpected(unexpectedStatus(reply->status));
    std::map<QString, QString> tags;
    QXmlStreamReader xml(reply->body);
    QString href;
    QString etag;
    QString* text = nullptr;
    // A listing is a few levels deep (multistatus, response, propstat, prop, getetag); the
    // reader keeps every open element, so a body nested without end would cost many times its
    // size in memory before it ended.
    constexpr int kMaxListingDepth = 64;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (++depth > kMaxListingDepth) {
                xml.raiseError(QStringLiteral("nested too deeply"));
                break;
            }
            const auto name = xml.name();
            if (name == u"response") {
                href.clear();
                etag.clear();
            } else if (name == u"href") {
                text = &href;
            } else if (name == u"getetag") {
                text = &etag;
            }
        } else if (xml.isCharacters() && text) {
            *text += xml.text();
        } else if (xml.isEndElement()) {
            --depth;
            const auto name = xml.name();
            if (name == u"href" || name == u"getetag")
                text = nullptr;
            if (name == u"response") {
                const QString file = QUrl::fromPercentEncoding(href.section(u'/', -1).toLatin1());
                const auto match = kRecordFile.match(file);
                if (match.hasMatch() && !etag.isEmpty())
                    tags[match.captured(1)] = etag.trimmed();
            }
        }
    }
    if (xml.hasError())
        return std::unexpected(webdavError(CloudError::Kind::other, QCoreApplication::translate("Kestrova", "The sync server's folder listing could not be read.")));
    return tags;
}

CloudResult<WebDAVCloudDatabase::Reply> WebDAVCloudDatabase::fetch(const QString& path, const QString& missing)
{
    auto reply = send("GET", path);
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status == 404)
        return std::unexpected(webdavError(CloudError::Kind::unknownItem, missing));
    if (reply->status != 200)
        return std::unexpected(unexpectedStatus(reply->status));
    return reply;
}

CloudResult<CloudRecord> WebDAVCloudDatabase::fetchRecord(const QString& name)
{
    auto reply = fetch(kRecords + name + QStringLiteral(".json"), QCoreApplication::translate("Kestrova", "No such record."));
    if (!reply)
        return std::unexpected(reply.error());
    return CloudRecord{name, reply->body, std::nullopt, reply->etag};
}

CloudResult<QByteArray> WebDAVCloudDatabase::fetchAsset(const QString& name)
{
    auto reply = fetch(kRecords + name + QStringLiteral(".asset"), QCoreApplication::translate("Kestrova", "No such asset."));
    if (!reply)
        return std::unexpected(reply.error());
    return reply->body;
}

CloudResult<QString> WebDAVCloudDatabase::saveRecord(const CloudRecord& record, const std::optional<QString>& ifMatch)
{
    const QString path = kRecords + record.name + QStringLiteral(".json");
    const QByteArray condition = ifMatch ? QByteArray("If-Match") : QByteArray("If-None-Match");
    const QByteArray value = ifMatch ? ifMatch->toLatin1() : QByteArray("*");
    auto put = send("PUT", path, record.body, {{condition, value}, {"Content-Type", "application/json"}});
    if (!put)
        return std::unexpected(put.error());
    if (put->status == 412) {
        auto server = fetchRecord(record.name);
        if (!server)
            return std::unexpected(server.error());
        return std::unexpected(CloudError{CloudError::Kind::serverRecordChanged, QCoreApplication::translate("Kestrova", "The record changed on the server."), *server});
    }
    if (put->status == 404 || put->status == 409)
        return std::unexpected(webdavError(CloudError::Kind::zoneNotFound, QCoreApplication::translate("Kestrova", "The sync data is gone from the server.")));
    if (put->status < 200 || put->status > 299)
        return std::unexpected(unexpectedStatus(put->status));
    // The asset goes only once the condition has held: put first, a refused save would already
    // have replaced the other computer's asset, leaving its record naming bytes that are gone.
    // Until it is in place the record reads as unreadable and is fetched again later.
    if (record.asset) {
        auto asset = send("PUT", kRecords + record.name + QStringLiteral(".asset"), *record.asset, {{"Content-Type", "application/octet-stream"}});
        if (!asset)
            return std::unexpected(asset.error());
        if (asset->status == 404 || asset->status == 409)
            return std::unexpected(webdavError(CloudError::Kind::zoneNotFound, QCoreApplication::translate("Kestrova", "The sync data is gone from the server.")));
        if (asset->status < 200 || asset->status > 299)
            return std::unexpected(unexpectedStatus(asset->status));
    }
    if (!put->etag.isEmpty())
        return put->etag;
    return tagOf(path);
}

CloudResult<void> WebDAVCloudDatabase::deleteRecord(const QString& name, const std::optional<QString>& ifMatch)
{
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    if (ifMatch)
        headers.emplace_back("If-Match", ifMatch->toLatin1());
    auto reply = send("DELETE", kRecords + name + QStringLiteral(".json"), {}, headers);
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status == 404)
        return std::unexpected(webdavError(CloudError::Kind::unknownItem, QCoreApplication::translate("Kestrova", "No such record.")));
    if (reply->status == 412) {
        auto server = fetchRecord(name);
        if (!server)
            return std::unexpected(server.error());
        return std::unexpected(CloudError{CloudError::Kind::serverRecordChanged, QCoreApplication::translate("Kestrova", "The record changed on the server."), *server});
    }
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected(unexpectedStatus(reply->status));
    (void)send("DELETE", kRecords + name + QStringLiteral(".asset"));
    return {};
}

} // namespace kv
