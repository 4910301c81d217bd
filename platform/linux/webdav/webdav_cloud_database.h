#pragma once
// The sync zone as a folder on a WebDAV server (Nextcloud, ownCloud, Apache mod_dav):
// "Kestrova/zone.json", "Kestrova/head.json" and "Kestrova/records/<record name>.json" with
// "<record name>.asset" beside a record whose payload is large. Writes are conditional on ETags
// (If-Match, If-None-Match: *); a server that does not refuse a write whose condition fails
// cannot keep two computers apart and is refused at the probe. Credentials go as HTTP basic
// authentication, so only HTTPS is used, or plain HTTP to this computer. TLS errors are never
// ignored. Blocking: one network session per calling thread.

#include "platform/cloud_database.h"

#include <QUrl>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace kv {

struct WebDAVAccount {
    QUrl address; // the folder that holds "Kestrova/"
    QString user;
    QString password;
    friend bool operator==(const WebDAVAccount&, const WebDAVAccount&) = default;
};

class WebDAVCloudDatabase final : public CloudDatabase {
public:
    // Far past any record, asset or listing sync writes; an answer that grows past it (a server
    // or a proxy that never ends its body) is cut there rather than held in memory.
    static constexpr qint64 kMaxAnswerBytes = kCloudMaxTransferBytes;

    // `timeout`: how long a request may go without a byte moving either way before it fails.
    // `maxAnswerBytes`: the largest answer body read.
    explicit WebDAVCloudDatabase(WebDAVAccount account, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                 qint64 maxAnswerBytes = kMaxAnswerBytes);

    // Why the address cannot be used (not HTTPS and not this computer), or nothing.
    static std::optional<QString> addressProblem(const QUrl& address);

    CloudResult<void> probe() override;
    CloudResult<std::optional<QByteArray>> fetchZone() override;
    CloudResult<void> createZone(const QByteArray& description) override;
    CloudResult<void> deleteZone() override;
    CloudResult<std::optional<QString>> fetchHead(const std::optional<QString>& knownTag) override;
    CloudResult<void> bumpHead() override;
    CloudResult<std::map<QString, QString>> listRecords() override;
    CloudResult<CloudRecord> fetchRecord(const QString& name) override;
    CloudResult<QByteArray> fetchAsset(const QString& name) override;
    CloudResult<QString> saveRecord(const CloudRecord& record, const std::optional<QString>& ifMatch) override;
    CloudResult<void> deleteRecord(const QString& name, const std::optional<QString>& ifMatch) override;
    // From the Date headers of this object's answers, each read against the moments its
    // request left and its answer came; none before an answer told one.
    std::optional<ServerTime> serverTimeNow() const override;

    struct Reply {
        int status = 0;
        QByteArray body;
        QString etag;
    };

private:
    CloudResult<Reply> send(const QByteArray& verb, const QString& path, const QByteArray& body = {},
                            const std::vector<std::pair<QByteArray, QByteArray>>& headers = {});
    // A GET that wants 200; 404 is the unknown item `missing` names.
    CloudResult<Reply> fetch(const QString& path, const QString& missing);
    QUrl url(const QString& path) const;
    CloudResult<QString> tagOf(const QString& path);

    WebDAVAccount m_account;
    std::chrono::milliseconds m_timeout;
    qint64 m_maxAnswerBytes;
    // Notes that the server's clock read `date` (whole seconds, so up to a second more) at a
    // moment between `sent` and `received`.
    void noteServerDate(qint64 dateMSecs, ContinuousTime sent, ContinuousTime received);

    // The server's clock less this computer's continuous one (which counts a suspend, so the
    // lead still holds after one), in nanoseconds: at least
    // `m_serverLead.first` and below `.second`. Every answer with a Date bounds it; together
    // they narrow it to the quickest round trip's width, whatever this computer's calendar clock
    // does meanwhile. Calls run on pool threads, one at a time, and are read from another.
    mutable std::mutex m_serverLeadMutex;
    std::optional<std::pair<qint64, qint64>> m_serverLead;
};

} // namespace kv
