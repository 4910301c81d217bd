#include "dictation/dictation_model_downloader.h"

#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_failure.h"
#include "dictation/dictation_wire.h"
#include "platform/file_lock.h"
#include "platform/folder_lock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>

namespace kv::DictationModelDownloader {
namespace {

namespace fs = std::filesystem;

QString tr(const char* text)
{
    return QCoreApplication::translate("Dictation", text);
}

Error failure(Error::Kind kind, QString detail = {}, int posixError = 0)
{
    return Error{kind, std::move(detail), posixError};
}

fs::path nativePath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString systemSentence(const std::error_code& error)
{
    return QString::fromStdString(error.message());
}

bool isRepository(const QString& repository)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return form.match(repository).hasMatch() && !repository.contains(QLatin1String(".."));
}

bool isRevision(const QString& revision)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{40}$"));
    return form.match(revision).hasMatch();
}

std::expected<void, Error> checkSource(const DictationHub::Source& source)
{
    if (source.repository.isEmpty() || source.revision.isEmpty())
        return std::unexpected(failure(Error::Kind::sourceNotSet));
    if (!isRepository(source.repository))
        return std::unexpected(failure(Error::Kind::sourceInvalid, tr("The repository must read owner/name.")));
    if (!isRevision(source.revision))
        return std::unexpected(failure(Error::Kind::sourceInvalid, tr("The revision must be a 40-digit commit.")));
    return {};
}

// One GET on this thread's own event loop. `sink` receives the body as it arrives and returns
// false to stop the transfer (the answer is then a bad server response).
class Fetcher {
public:
    std::expected<void, Error> get(const QUrl& url, const std::function<bool(const QByteArray&)>& sink, const CancellationToken& cancel)
    {
        if (cancel.isCancelled())
            return std::unexpected(failure(Error::Kind::cancelled));
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        QNetworkReply* reply = m_manager.get(request);
        enum class Stop { none, cancelled, rejected, unsafeRedirect } stop = Stop::none;
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& to) {
            if (isAllowedAddress(to)) {
                Q_EMIT reply->redirectAllowed();
            } else {
                stop = Stop::unsafeRedirect;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
            if (stop == Stop::none && !sink(reply->readAll())) {
                stop = Stop::rejected;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer poll;
        poll.setInterval(25);
        QObject::connect(&poll, &QTimer::timeout, reply, [&] {
            if (stop == Stop::none && cancel.isCancelled()) {
                stop = Stop::cancelled;
                reply->abort();
            }
        });
        poll.start();
        if (!reply->isFinished())
            loop.exec();
        poll.stop();
        if (stop == Stop::none && reply->bytesAvailable() > 0 && !sink(reply->readAll()))
            stop = Stop::rejected;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError networkError = reply->error();
        const QString errorText = reply->errorString();
        reply->deleteLater();
        switch (stop) {
        case Stop::cancelled: return std::unexpected(failure(Error::Kind::cancelled));
        case Stop::rejected: return std::unexpected(failure(Error::Kind::badServerResponse));
        case Stop::unsafeRedirect:
            return std::unexpected(failure(Error::Kind::sourceInvalid, tr("The model hub redirected to an address that is not secure.")));
        case Stop::none: break;
        }
        if (status.isValid() && status.toInt() != 200)
            return std::unexpected(failure(Error::Kind::badServerResponse));
        if (networkError != QNetworkReply::NoError)
            return std::unexpected(failure(Error::Kind::network, errorText));
        if (!status.isValid())
            return std::unexpected(failure(Error::Kind::badServerResponse));
        return {};
    }

private:
    QNetworkAccessManager m_manager;
};

std::expected<std::vector<std::pair<File, QUrl>>, Error> listFiles(Fetcher& fetcher, const QUrl& base, const DictationHub::Source& source,
                                                                   const QStringList& required, const CancellationToken& cancel)
{
    QByteArray body;
    if (auto got = fetcher.get(listingUrl(base, source.repository, source.revision), [&](const QByteArray& data) {
            body += data;
            return true;
        }, cancel); !got)
        return std::unexpected(got.error());
    auto files = parseListing(body, required);
    if (!files)
        return std::unexpected(files.error());
    std::vector<std::pair<File, QUrl>> result;
    for (File& file : *files) {
        QUrl url = fileUrl(base, source.repository, source.revision, file.path);
        result.emplace_back(std::move(file), std::move(url));
    }
    return result;
}

// Removes hidden staging folders that a download which died left behind: "." + a UUID, a real
// folder (never a symbolic link).
std::expected<void, Error> sweepStaleStaging(const QString& root)
{
    std::error_code error;
    fs::directory_iterator it(nativePath(root), error);
    if (error)
        return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        if (!name.startsWith(QLatin1Char('.')) || !DictationWire::parseUuid(QStringView(name).mid(1)))
            continue;
        const fs::file_status status = it->symlink_status(error);
        if (error)
            return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
        if (status.type() != fs::file_type::directory)
            continue;
        fs::remove_all(it->path(), error);
        if (error)
            return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
    }
    if (error)
        return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
    return {};
}

std::expected<void, Error> fetchFile(Fetcher& fetcher, const File& file, const QUrl& url, const QString& target,
                                     const CancellationToken& cancel, const std::function<void(std::int64_t)>& onProgress)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::unexpected(failure(Error::Kind::fileSystem, out.errorString()));
    std::int64_t written = 0;
    bool writeFailed = false;
    std::optional<std::chrono::steady_clock::time_point> lastUpdate;
    auto got = fetcher.get(url, [&](const QByteArray& data) {
        // More than the listing promised is already a mismatch: stop rather than fill the disk.
        if (written + data.size() > file.size)
            return false;
        if (out.write(data) != data.size()) {
            writeFailed = true;
            return false;
        }
        written += data.size();
        const auto now = std::chrono::steady_clock::now();
        if (!lastUpdate || now - *lastUpdate >= std::chrono::milliseconds(100)) {
            lastUpdate = now;
            onProgress(written);
        }
        return true;
    }, cancel);
    out.close();
    if (writeFailed)
        return std::unexpected(failure(Error::Kind::fileSystem, out.errorString()));
    if (!got)
        return std::unexpected(got.error());
    const QFileInfo info(target);
    if (!info.exists() || info.size() != file.size)
        return std::unexpected(failure(Error::Kind::badServerResponse));
    if (file.lfsOid) {
        if (auto digest = verifyDigest(target, *file.lfsOid, cancel); !digest)
            return digest;
    }
    return {};
}

} // namespace

QString Error::description() const
{
    switch (kind) {
    case Kind::sourceNotSet: return tr("No download source is set for this dictation model.");
    case Kind::sourceInvalid: return detail.isEmpty() ? tr("The dictation model's download source is not valid.") : detail;
    case Kind::busy: return DictationWire::description(DictationWire::Failure::busy);
    case Kind::fileSystem:
    case Kind::lockFailed:
    case Kind::network: return detail.isEmpty() ? tr("The dictation model couldn't be downloaded.") : detail;
    case Kind::badServerResponse: return tr("The model hub sent an unexpected answer.");
    case Kind::cannotParseResponse:
    case Kind::undecodable: return tr("The model hub's file list couldn't be read.");
    case Kind::cancelled: return tr("The download was cancelled.");
    case Kind::fileExists: return tr("The dictation model's folder already exists.");
    }
    return {};
}

bool isAllowedAddress(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = address.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

QUrl listingUrl(const QUrl& base, const QString& repository, const QString& revision)
{
    QUrl url = base;
    QString path = base.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("api/models/") + repository + QStringLiteral("/tree/") + revision, QUrl::DecodedMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("recursive"), QStringLiteral("true"));
    url.setQuery(query);
    return url;
}

QUrl fileUrl(const QUrl& base, const QString& repository, const QString& revision, const QString& filePath)
{
    QUrl url = base;
    QString path = base.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + repository + QStringLiteral("/resolve/") + revision + QLatin1Char('/') + filePath, QUrl::DecodedMode);
    url.setQuery(QString());
    return url;
}

std::expected<std::vector<File>, Error> parseListing(const QByteArray& json, const QStringList& required)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::unexpected(failure(Error::Kind::undecodable));
    std::vector<File> kept;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue path = entry.value(QStringLiteral("path"));
        const QJsonValue type = entry.value(QStringLiteral("type"));
        const QJsonValue size = entry.value(QStringLiteral("size"));
        const QJsonValue lfs = entry.value(QStringLiteral("lfs"));
        const double sizeNumber = size.toDouble();
        if (!value.isObject() || !path.isString() || !type.isString() || !size.isDouble() || sizeNumber != std::trunc(sizeNumber)
            || !(sizeNumber >= -9.223372036854775808e18 && sizeNumber < 9.223372036854775808e18))
            return std::unexpected(failure(Error::Kind::undecodable));
        File file{path.toString(), type.toString(), static_cast<std::int64_t>(sizeNumber), std::nullopt};
        if (!lfs.isUndefined() && !lfs.isNull()) {
            const QJsonValue oid = lfs.toObject().value(QStringLiteral("oid"));
            if (!lfs.isObject() || !oid.isString())
                return std::unexpected(failure(Error::Kind::undecodable));
            file.lfsOid = oid.toString();
        }
        if (file.type != QLatin1String("file"))
            continue;
        const QStringList pieces = file.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (pieces.isEmpty() || !required.contains(pieces.front()))
            continue;
        kept.push_back(std::move(file));
    }
    for (const QString& entry : required) {
        const bool covered = std::ranges::any_of(kept, [&](const File& file) {
            return file.path == entry || file.path.startsWith(entry + QLatin1Char('/'));
        });
        if (!covered)
            return std::unexpected(failure(Error::Kind::cannotParseResponse));
    }
    for (const File& file : kept) {
        const QStringList components = file.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const bool safe = file.size >= 0 && !components.isEmpty() && components.join(QLatin1Char('/')) == file.path
                          && !file.path.contains(QChar(0)) && std::ranges::none_of(components, [](const QString& c) {
                                 return c == QLatin1String(".") || c == QLatin1String("..");
                             });
        if (!safe)
            return std::unexpected(failure(Error::Kind::cannotParseResponse));
    }
    return kept;
}

std::expected<void, Error> verifyDigest(const QString& path, const QString& expected, const CancellationToken& cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(failure(Error::Kind::fileSystem, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file.read(1'048'576);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return std::unexpected(failure(Error::Kind::fileSystem, file.errorString()));
            break;
        }
        if (cancel.isCancelled())
            return std::unexpected(failure(Error::Kind::cancelled));
        hash.addData(chunk);
    }
    if (QString::fromLatin1(hash.result().toHex()) != expected)
        return std::unexpected(failure(Error::Kind::badServerResponse));
    return {};
}

std::expected<void, Error> download(DictationModel model, const QString& destination, const DictationHub& hub,
                                    const CancellationToken& cancel, const Progress& progress)
{
    // The source first: without one nothing on disk is touched.
    const auto source = hub.models.find(model);
    if (hub.baseAddress.isEmpty() || source == hub.models.end())
        return std::unexpected(failure(Error::Kind::sourceNotSet));
    if (!isAllowedAddress(hub.baseAddress))
        return std::unexpected(failure(Error::Kind::sourceInvalid, tr("The model hub's address must use https (plain http only on this machine).")));
    if (auto checked = checkSource(source->second); !checked)
        return std::unexpected(checked.error());
    const bool needsTokenizer = family(model) == DictationModelFamily::qwen;
    if (needsTokenizer) {
        if (auto checked = checkSource(hub.tokenizer); !checked)
            return std::unexpected(checked.error());
    }

    const QString root = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(root))
        return std::unexpected(failure(Error::Kind::fileSystem, tr("The dictation model folder couldn't be created.")));
    auto lock = FileLock::tryLock(QDir(root).filePath(QString::fromLatin1(kLockFileName)));
    if (!lock) {
        if (lock.error() == EWOULDBLOCK)
            return std::unexpected(failure(Error::Kind::busy));
        return std::unexpected(failure(Error::Kind::lockFailed, QString::fromStdString(std::generic_category().message(lock.error())), lock.error()));
    }
    if (auto swept = sweepStaleStaging(root); !swept)
        return swept;

    const QString staging = QDir(root).filePath(QLatin1Char('.') + DictationWire::uuidText(QUuid::createUuid()));
    if (!QDir().mkpath(staging))
        return std::unexpected(failure(Error::Kind::fileSystem, tr("The download folder couldn't be created.")));
    struct Cleanup {
        QString path;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(nativePath(path), ignored);
        }
    } cleanup{staging};

    Fetcher fetcher;
    auto files = listFiles(fetcher, hub.baseAddress, source->second, requiredEntries(model), cancel);
    if (!files)
        return std::unexpected(files.error());
    if (needsTokenizer) {
        auto tokenizer = listFiles(fetcher, hub.baseAddress, hub.tokenizer, tokenizerEntries(), cancel);
        if (!tokenizer)
            return std::unexpected(tokenizer.error());
        files->insert(files->end(), tokenizer->begin(), tokenizer->end());
    }

    std::int64_t total = 0;
    for (const auto& [file, url] : *files) {
        if (file.size > std::numeric_limits<std::int64_t>::max() - total)
            return std::unexpected(failure(Error::Kind::cannotParseResponse));
        total += file.size;
    }
    progress(0, total);

    std::int64_t finished = 0;
    for (const auto& [file, url] : *files) {
        if (cancel.isCancelled())
            return std::unexpected(failure(Error::Kind::cancelled));
        const QString target = QDir(staging).filePath(file.path);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return std::unexpected(failure(Error::Kind::fileSystem, tr("The download folder couldn't be created.")));
        const std::int64_t before = finished;
        const std::int64_t size = file.size;
        auto fetched = fetchFile(fetcher, file, url, target, cancel, [&](std::int64_t written) {
            progress(before + std::clamp<std::int64_t>(written, 0, size), total);
        });
        if (!fetched)
            return fetched;
        finished += file.size;
        progress(finished, total);
    }

    if (cancel.isCancelled())
        return std::unexpected(failure(Error::Kind::cancelled));
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        return std::unexpected(failure(Error::Kind::fileExists));
    if (auto moved = moveWithoutReplacing(staging, destination); !moved)
        return std::unexpected(failure(Error::Kind::fileSystem, moved.error()));
    return {};
}

} // namespace kv::DictationModelDownloader
