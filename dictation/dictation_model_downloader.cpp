/*
 * Puts a speech model on disk, either downloaded from a hub or copied from a local folder. A
 * download checks its source, locks the root folder, pins the revision, lists the files, fetches
 * and verifies each inside a hidden staging folder, converts a checkpoint, and moves the result to
 * its destination last. Any earlier exit removes the staging folder, so a half-made model never
 * stands under the final name. The calls block: requests run in a nested event loop that polls the
 * cancellation token. Failures come back as Error values, whose description() makes the user's
 * sentence.
 */
#include "dictation/dictation_model_downloader.h"

#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_failure.h"
#include "dictation/dictation_wire.h"
#include "platform/file_lock.h"
#include "platform/folder_lock.h"
#include "platform/network/http_client.h"
#include "platform/network/loopback_address.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// encodeName gives the bytes Qt itself uses for file names, so std::filesystem and QFile mean the
// same file.
fs::path nativePath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString systemSentence(const std::error_code& error)
{
    return QString::fromStdString(error.message());
}

// One slash, and each half begins with a letter or digit: "owner/name" passes, "../name" and
// "owner/name/x" do not. The extra test refuses names such as "own..er/name", which the pattern
// alone would accept. The text becomes part of the request paths.
bool isRepository(const QString& repository)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return form.match(repository).hasMatch() && !repository.contains(QLatin1String(".."));
}

// A listed name against a required entry, in which "*" stands for any run of characters.
bool matchesEntry(const QString& entry, const QString& name)
{
    if (!entry.contains(u'*'))
        return entry == name;
    // escape() has already turned "*" into "\*", which is why the escaped form is what gets
    // replaced. "model*.bin" then matches "model-01.bin" but nothing that contains a slash.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(entry).replace(QStringLiteral("\\*"), QStringLiteral("[^/]*"))));
    return pattern.match(name).hasMatch();
}

// Upper-case digits do not pass. Besides configured revisions, this checks the commit a hub names
// in parseRevision, since both end up in URLs.
bool isRevision(const QString& revision)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{40}$"));
    return form.match(revision).hasMatch();
}

// Runs before the disk or the network is touched. An empty revision passes only for a source that
// follows its default branch, because pinned() fills it in later. A checkpoint has to name its
// entries itself, as they are what its listing is filtered by.
std::expected<void, Error> checkSource(const DictationHub::Source& source)
{
    if (source.repository.isEmpty() || (source.revision.isEmpty() && !source.followsDefaultBranch))
        return std::unexpected(failure(Error::Kind::sourceNotSet));
    if (!isRepository(source.repository))
        return std::unexpected(failure(Error::Kind::sourceInvalid, tr("The repository must read owner/name.")));
    if (!source.revision.isEmpty() && !isRevision(source.revision))
        return std::unexpected(failure(Error::Kind::sourceInvalid, tr("The revision must be a 40-digit commit.")));
    if (source.layout != DictationHub::Source::Layout::modelFolder && source.entries.isEmpty())
        return std::unexpected(failure(Error::Kind::sourceInvalid, tr("The checkpoint's files are not named.")));
    return {};
}

// One GET on this thread's own event loop. `sink` receives the body as it arrives and returns
// false to stop the transfer (the answer is then a bad server response).
class Fetcher {
public:
    explicit Fetcher(std::chrono::milliseconds stallTimeout) : m_stallTimeout(stallTimeout) {}

    // Blocks the caller until the reply finishes. A callback that ends the transfer sets `stop`
    // before it calls abort(), because an aborted reply finishes with the same cancellation error
    // as a timeout and the reason could not be told apart afterwards.
    std::expected<void, Error> get(const QUrl& url, const std::function<bool(const QByteArray&)>& sink, const CancellationToken& cancel)
    {
        if (cancel.isCancelled())
            return std::unexpected(failure(Error::Kind::cancelled));
        HttpRequest request(url);
        // Each redirect waits for the handler below to approve it, so an https address cannot lead
        // on to plain http on another machine.
        request.setRedirectPolicy(HttpRequest::UserVerifiedRedirectPolicy);
        // Counted from the last byte that arrived, not from the start: a large file may take long.
        request.setTransferTimeout(int(m_stallTimeout.count()));
        HttpReply* reply = m_manager.get(request);
        enum class Stop { none, cancelled, rejected, unsafeRedirect } stop = Stop::none;
        QEventLoop loop;
        QObject::connect(reply, &HttpReply::redirected, reply, [&](const QUrl& to) {
            if (isAllowedAddress(to)) {
                reply->redirectAllowed();
            } else {
                stop = Stop::unsafeRedirect;
                reply->abort();
            }
        });
        QObject::connect(reply, &HttpReply::readyRead, reply, [&] {
            // Once a reason to stop is recorded, the sink gets no more data, so one that has
            // refused is not called again.
            if (stop == Stop::none && !sink(reply->readAll())) {
                stop = Stop::rejected;
                reply->abort();
            }
        });
        QObject::connect(reply, &HttpReply::finished, &loop, &QEventLoop::quit);
        QTimer poll;
        // Polling on a timer lets a cancel take effect within about 25 ms even while no bytes
        // arrive.
        poll.setInterval(25);
        QObject::connect(&poll, &QTimer::timeout, reply, [&] {
            if (stop == Stop::none && cancel.isCancelled()) {
                stop = Stop::cancelled;
                reply->abort();
            }
        });
        poll.start();
        // A quit() that comes before exec() is lost, so entering the loop with a finished reply
        // would wait for a signal that has already passed.
        if (!reply->isFinished())
            loop.exec();
        poll.stop();
        // Bytes still unread when the reply finished go through the sink too; without this the end
        // of the body could be missing. The sink may refuse them as well.
        if (stop == Stop::none && reply->bytesAvailable() > 0 && !sink(reply->readAll()))
            stop = Stop::rejected;
        const QVariant status = reply->statusCode();
        const HttpReply::NetworkError networkError = reply->error();
        const QString errorText = reply->errorString();
        reply->deleteLater();
        switch (stop) {
        case Stop::cancelled: return std::unexpected(failure(Error::Kind::cancelled));
        case Stop::rejected: return std::unexpected(failure(Error::Kind::badServerResponse));
        case Stop::unsafeRedirect:
            return std::unexpected(failure(Error::Kind::sourceInvalid, tr("The model hub redirected to an address that is not secure.")));
        case Stop::none: break;
        }
        // Tested before the network error, because an answer such as 404 sets both: the hub was
        // reached, so it must not be reported as unreachable. Other success codes, 206 for
        // example, are refused too, since the callers expect a whole body.
        if (status.isValid() && status.toInt() != 200)
            return std::unexpected(failure(Error::Kind::badServerResponse));
        // Not the user's cancel (that is `stop`): the transfer timed out with nothing arriving.
        if (networkError == HttpReply::OperationCanceledError || networkError == HttpReply::TimeoutError) {
            // Counted apart: the catalogue tool's parser never finishes a template argument
            // inside a translate() call.
            const int stalledSeconds = int(std::chrono::duration_cast<std::chrono::seconds>(m_stallTimeout).count());
            return std::unexpected(
                failure(Error::Kind::network, QCoreApplication::translate("Dictation", "nothing arrived for %n second(s)", nullptr, stalledSeconds)));
        }
        if (networkError != HttpReply::NoError)
            return std::unexpected(failure(Error::Kind::network, errorText));
        // Finished without an error but also without an HTTP status, so there is no answer to
        // accept.
        if (!status.isValid())
            return std::unexpected(failure(Error::Kind::badServerResponse));
        return {};
    }

private:
    // Lives as long as the Fetcher, so the listing and file requests of one download go through
    // the same client.
    HttpClient m_manager;
    std::chrono::milliseconds m_stallTimeout;
};

// Pairs each file with its own URL, so that download() can put files from the model's and the
// tokenizer's repositories into one list.
std::expected<std::vector<std::pair<File, QUrl>>, Error> listFiles(Fetcher& fetcher, const QUrl& base, const DictationHub::Source& source,
                                                                   const QStringList& required, const CancellationToken& cancel)
{
    QByteArray body;
    // A repository's listing is a few kilobytes; a body that keeps coming is no listing.
    constexpr qsizetype kMaxListingBytes = qsizetype(16) << 20;
    // Past 16 MiB the sink returns false, which get() reports as a bad server response; the body
    // in memory outgrows the limit by no more than the last piece.
    if (auto got = fetcher.get(listingUrl(base, source.repository, source.revision), [&](const QByteArray& data) {
            body += data;
            return body.size() <= kMaxListingBytes;
        }, cancel); !got)
        return std::unexpected(got.error());
    auto files = parseListing(body, required);
    if (!files)
        return std::unexpected(files.error());
    std::vector<std::pair<File, QUrl>> result;
    for (File& file : *files) {
        // The URL has to be built first: the next line moves `file` away, and its path with it.
        QUrl url = fileUrl(base, source.repository, source.revision, file.path);
        result.emplace_back(std::move(file), std::move(url));
    }
    return result;
}

// A source without a pinned revision, pinned now to the commit its default branch names, so that
// the listing and every file come from one commit.
std::expected<DictationHub::Source, Error> pinned(Fetcher& fetcher, const QUrl& base, DictationHub::Source source,
                                                  const CancellationToken& cancel)
{
    // A configured revision wins and costs no request, even when the source is marked as following
    // its default branch.
    if (!source.revision.isEmpty())
        return source;
    QByteArray body;
    if (auto got = fetcher.get(revisionUrl(base, source.repository, QStringLiteral("main")), [&](const QByteArray& data) {
            body += data;
            return body.size() <= 1024 * 1024;
        }, cancel); !got)
        return std::unexpected(got.error());
    auto revision = parseRevision(body);
    if (!revision)
        return std::unexpected(revision.error());
    source.revision = *revision;
    return source;
}

// Makes the model folder `output` from the checkpoint downloaded into `input`, with the
// converter; waits for it, and stops it when the download is cancelled.
std::expected<void, Error> convertCheckpoint(const DictationHub& hub, const DictationHub::Source& source, DictationModel model,
                                             const QString& input, const QString& output, const CancellationToken& cancel)
{
    using Layout = DictationHub::Source::Layout;
    if (hub.converter.isEmpty() || !QFileInfo(hub.converter).isFile())
        return std::unexpected(failure(Error::Kind::conversion, tr("The checkpoint converter (convert_speech_model.py) is not installed.")));
    QString checkpoint = input;
    if (source.layout == Layout::parakeetCheckpoint) {
        // The parakeet converter is given the .nemo file itself, the qwen one the whole folder.
        // QDir sorts by name, so of several checkpoints the first by name is taken.
        const QStringList nemo = QDir(input).entryList({QStringLiteral("*.nemo")}, QDir::Files);
        if (nemo.isEmpty())
            return std::unexpected(failure(Error::Kind::conversion, tr("The download holds no NeMo checkpoint.")));
        checkpoint = QDir(input).filePath(nemo.first());
    }
    QStringList arguments{hub.converter, source.layout == Layout::parakeetCheckpoint ? QStringLiteral("parakeet") : QStringLiteral("qwen"),
                          checkpoint, output};
    if (source.half)
        arguments << QStringLiteral("--half");
    QString python = hub.python;
    // The bare "python3" is looked up through PATH.
    if (python.isEmpty())
        python = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable() ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    QProcess converter;
    converter.setProcessChannelMode(QProcess::SeparateChannels);
    // What it prints is never read, and its libraries' warnings and progress can run long: only
    // the end of what it says on standard error is kept, for the reason it failed.
    converter.setStandardOutputFile(QProcess::nullDevice());
    QByteArray saidLast;
    // Trims after each read, so no more than 64 KiB is held between calls. Cutting from the front
    // keeps the last line, which becomes the error's detail.
    const auto keepEndOfWhatItSaid = [&] {
        constexpr qsizetype kConverterErrorTailBytes = 64 * 1024;
        saidLast += converter.readAllStandardError();
        if (saidLast.size() > kConverterErrorTailBytes)
            saidLast = saidLast.right(kConverterErrorTailBytes);
    };
    converter.start(python, arguments);
    if (!converter.waitForStarted(30'000))
        return std::unexpected(failure(Error::Kind::conversion, tr("Converting the model needs %1, which could not be started.").arg(python)));
    // Waited for a piece of what it says at a time: waiting for the end instead takes in all that
    // comes meanwhile, hundreds of megabytes from a chatty converter.
    converter.setReadChannel(QProcess::StandardError);
    // No event loop runs here, so these waits are what moves the process's data and state along.
    // Each one returns after 100 ms at the latest, which also bounds how long a cancel goes
    // unnoticed while the converter is silent.
    while (converter.state() != QProcess::NotRunning) {
        converter.waitForReadyRead(100);
        keepEndOfWhatItSaid();
        if (cancel.isCancelled()) {
            converter.kill();
            // Waits for the killed converter to be gone, because the caller removes the staging
            // folder it writes into as soon as this returns.
            converter.waitForFinished(10'000);
            return std::unexpected(failure(Error::Kind::cancelled));
        }
    }
    converter.waitForFinished(10'000);
    // The pipe may still hold output from after the loop's last read, and the final line is the
    // one that matters.
    keepEndOfWhatItSaid();
    if (converter.exitStatus() != QProcess::NormalExit || converter.exitCode() != 0) {
        // The converter's last line says what it lacks ("missing module torch (apt install …)").
        const QStringList lines = QString::fromUtf8(saidLast).split(u'\n', Qt::SkipEmptyParts);
        // Standard error ending in "convert_speech_model: missing module torch" yields "missing
        // module torch". With nothing said the detail stays empty, and description() falls back to
        // its general sentence.
        QString said = lines.isEmpty() ? QString() : lines.last().trimmed();
        said.remove(QStringLiteral("convert_speech_model: "));
        return std::unexpected(failure(Error::Kind::conversion, said.left(300)));
    }
    // An exit code of 0 is not enough: each entry an installed model consists of must be there
    // before the folder may be moved into place.
    for (const QString& entry : installedEntries(model))
        if (!QFileInfo::exists(QDir(output).filePath(entry)))
            return std::unexpected(failure(Error::Kind::conversion, tr("The converted folder lacks %1.").arg(entry)));
    return {};
}

// Removes hidden staging folders that a download which died left behind: "." + a UUID, a real
// folder (never a symbolic link).
std::expected<void, Error> sweepStaleStaging(const QString& root)
{
    // The error_code overloads are used all through, so that trouble with the file system comes
    // back as an Error instead of an exception.
    std::error_code error;
    fs::directory_iterator it(nativePath(root), error);
    if (error)
        return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        // Both halves must hold: ".cache" is left alone because it is no UUID, and a UUID without
        // the leading dot is left alone too.
        if (!name.startsWith(QLatin1Char('.')) || !DictationWire::parseUuid(QStringView(name).mid(1)))
            continue;
        // symlink_status looks at the entry itself, so a link to a folder reports as a link and is
        // skipped below rather than removed.
        const fs::file_status status = it->symlink_status(error);
        if (error)
            return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
        if (status.type() != fs::file_type::directory)
            continue;
        fs::remove_all(it->path(), error);
        if (error)
            return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
    }
    // An increment that fails turns the iterator into the end iterator. The loop then stops as if
    // the folder were finished, and the error shows only here.
    if (error)
        return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
    return {};
}

// Streams one file to `target` and accepts it only when its size matches the listing and, if the
// listing gave one, its digest too. A partial or wrong file is left where it is; the caller's
// cleanup of the staging folder takes it away.
std::expected<void, Error> fetchFile(Fetcher& fetcher, const File& file, const QUrl& url, const QString& target,
                                     const CancellationToken& cancel, const std::function<void(std::int64_t)>& onProgress)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::unexpected(failure(Error::Kind::fileSystem, out.errorString()));
    std::int64_t written = 0;
    // The sink can only answer false, which get() turns into a bad server response. This flag,
    // tested before `got`, keeps a full disk from being blamed on the hub.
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
        // Reports the first piece at once and then at most every 100 ms, so the last pieces may go
        // unreported; download() makes up for that after each file.
        if (!lastUpdate || now - *lastUpdate >= std::chrono::milliseconds(100)) {
            lastUpdate = now;
            onProgress(written);
        }
        return true;
    }, cancel);
    // Closing writes out QFile's buffer. Without it the size and the digest below could miss the
    // file's last bytes.
    out.close();
    if (writeFailed)
        return std::unexpected(failure(Error::Kind::fileSystem, out.errorString()));
    if (!got)
        return std::unexpected(got.error());
    const QFileInfo info(target);
    if (!info.exists() || info.size() != file.size)
        return std::unexpected(failure(Error::Kind::badServerResponse));
    // An LFS file is named by the SHA-256 of its contents, any other file by its Git blob id, a
    // SHA-1. With neither in the listing, the size is the only check.
    if (file.lfsOid) {
        if (auto digest = verifyDigest(target, *file.lfsOid, cancel); !digest)
            return digest;
    } else if (file.gitOid) {
        if (auto digest = verifyGitObject(target, *file.gitOid, cancel); !digest)
            return digest;
    }
    return {};
}

} // namespace

// For some kinds `detail` is a whole sentence and replaces the general text, while for the network
// and conversion kinds it is a fragment set into one. Code that creates an Error has to supply the
// form its kind expects.
QString Error::description() const
{
    switch (kind) {
    case Kind::sourceNotSet: return tr("No download source is set for this dictation model.");
    case Kind::sourceInvalid: return detail.isEmpty() ? tr("The dictation model's download source is not valid.") : detail;
    case Kind::busy: return DictationWire::description(DictationWire::Failure::busy);
    case Kind::fileSystem:
    case Kind::lockFailed: return detail.isEmpty() ? tr("The dictation model couldn't be downloaded.") : detail;
    // The network's own words ("Host … not found") say what went wrong, not what to do.
    case Kind::network:
        return detail.isEmpty() ? tr("The model hub couldn't be reached. Check the internet connection, then try again.")
                                : tr("The model hub couldn't be reached (%1). Check the internet connection, then try again.").arg(detail);
    case Kind::badServerResponse: return tr("The model hub sent an unexpected answer.");
    case Kind::cannotParseResponse:
    case Kind::undecodable: return tr("The model hub's file list couldn't be read.");
    case Kind::cancelled: return tr("The download was cancelled.");
    case Kind::fileExists: return tr("The dictation model's folder already exists.");
    case Kind::conversion:
        return detail.isEmpty() ? tr("The downloaded model couldn't be converted.")
                                : tr("The downloaded model couldn't be converted: %1").arg(detail);
    }
    return {};
}

// Accepts https for any host, and plain http only for localhost or a loopback address. download()
// applies it to the hub's base address and Fetcher to each redirect, so both follow the same rule.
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
    return isLoopbackAddress(host);
}

// Keeps a path the base already has: "/mirror" and "/mirror/" both lead to
// "/mirror/api/models/owner/name/tree/" plus the revision. The path is read decoded and set in
// DecodedMode, so special characters are encoded exactly once.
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

QUrl revisionUrl(const QUrl& base, const QString& repository, const QString& branch)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("api/models/") + repository + QStringLiteral("/revision/") + branch);
    return url;
}

// Text that is no object with a string "sha" is undecodable; a "sha" that is not a full lower-case
// commit is cannotParseResponse. Reading the value before the isObject test does no harm, as
// another kind of document gives an empty object.
std::expected<QString, Error> parseRevision(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonValue sha = document.object().value(QStringLiteral("sha"));
    if (!document.isObject() || !sha.isString())
        return std::unexpected(failure(Error::Kind::undecodable));
    if (!isRevision(sha.toString()))
        return std::unexpected(failure(Error::Kind::cannotParseResponse));
    return sha.toString();
}

QUrl fileUrl(const QUrl& base, const QString& repository, const QString& revision, const QString& filePath)
{
    QUrl url = base;
    QString path = base.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // DecodedMode makes "?", "#" and "%" in a file's name part of the path instead of giving them
    // their URL meaning. Clearing the query afterwards drops one the base address may carry.
    url.setPath(path + repository + QStringLiteral("/resolve/") + revision + QLatin1Char('/') + filePath, QUrl::DecodedMode);
    url.setQuery(QString());
    return url;
}

// Works in three passes: decode the entries and keep the files under a required name, check that
// each required entry is covered, then check the form of the kept paths. One malformed entry fails
// the whole listing, even if nobody asked for that file. A wrong shape is undecodable, and
// unusable content is cannotParseResponse.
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
        // JSON numbers arrive as doubles, so 12.5 has to be refused as a size. The range test
        // keeps the cast to int64 defined; its upper bound is exclusive because 2^63 is one more
        // than an int64 can hold.
        const double sizeNumber = size.toDouble();
        if (!value.isObject() || !path.isString() || !type.isString() || !size.isDouble() || sizeNumber != std::trunc(sizeNumber)
            || !(sizeNumber >= -9.223372036854775808e18 && sizeNumber < 9.223372036854775808e18))
            return std::unexpected(failure(Error::Kind::undecodable));
        File file{path.toString(), type.toString(), static_cast<std::int64_t>(sizeNumber), std::nullopt};
        // Absent and null both mean that the file is not in LFS. Anything else must be an object
        // with a string "oid", or the listing is refused.
        if (!lfs.isUndefined() && !lfs.isNull()) {
            const QJsonValue oid = lfs.toObject().value(QStringLiteral("oid"));
            if (!lfs.isObject() || !oid.isString())
                return std::unexpected(failure(Error::Kind::undecodable));
            file.lfsOid = oid.toString();
        }
        // For an LFS file the outer "oid" belongs to the small pointer Git stores, not to the
        // contents that get downloaded, so it is kept only when there is no LFS entry.
        if (!file.lfsOid) {
            const QJsonValue oid = entry.value(QStringLiteral("oid"));
            if (oid.isString())
                file.gitOid = oid.toString();
        }
        // Folders can be dropped, because a recursive listing names the files inside them
        // separately.
        if (file.type != QLatin1String("file"))
            continue;
        // The first path component alone decides: a required "weights" takes in
        // "weights/part/a.bin".
        const QStringList pieces = file.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (pieces.isEmpty() || !std::ranges::any_of(required, [&](const QString& wanted) { return matchesEntry(wanted, pieces.front()); }))
            continue;
        kept.push_back(std::move(file));
    }
    for (const QString& entry : required) {
        // A file of that name covers the entry, and so does anything in a folder of that name. The
        // added slash keeps "weights2/a.bin" from covering "weights".
        const bool covered = std::ranges::any_of(kept, [&](const File& file) {
            if (entry.contains(u'*'))
                return matchesEntry(entry, file.path.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty));
            return file.path == entry || file.path.startsWith(entry + QLatin1Char('/'));
        });
        if (!covered)
            return std::unexpected(failure(Error::Kind::cannotParseResponse));
    }
    for (const File& file : kept) {
        const QStringList components = file.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Empty pieces were skipped in the split, so joining gives back the same path only if it
        // has no leading, trailing or doubled slash: "/a/b" becomes "a/b" and is refused. With "."
        // and ".." refused too, the path download() appends to its staging folder cannot climb out
        // of it.
        const bool safe = file.size >= 0 && !components.isEmpty() && components.join(QLatin1Char('/')) == file.path
                          && !file.path.contains(QChar(0)) && std::ranges::none_of(components, [](const QString& c) {
                                 return c == QLatin1String(".") || c == QLatin1String("..");
                             });
        if (!safe)
            return std::unexpected(failure(Error::Kind::cannotParseResponse));
    }
    return kept;
}

// Reads the file through the hash a megabyte at a time, so a multi-gigabyte model neither fills
// memory nor outlives a cancel by more than one chunk.
std::expected<void, Error> hashFile(QFile& file, QCryptographicHash& hash, const QString& expected,
                                    const CancellationToken& cancel)
{
    for (;;) {
        if (cancel.isCancelled())
            return std::unexpected(failure(Error::Kind::cancelled));
        const QByteArray chunk = file.read(1'048'576);
        // An empty chunk means either the end of the file or a failed read, and only error() tells
        // them apart. Taken for the end, a failed read would show up as a wrong digest.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return std::unexpected(failure(Error::Kind::fileSystem, file.errorString()));
            break;
        }
        hash.addData(chunk);
    }
    // toHex() writes lower case and the comparison is exact, so an expected digest in upper case
    // does not match.
    if (QString::fromLatin1(hash.result().toHex()) != expected)
        return std::unexpected(failure(Error::Kind::badServerResponse));
    return {};
}

// Git hashes a header before the contents: "blob ", the size in decimal and a zero byte. A 12-byte
// file is hashed as "blob 12", the zero byte and then its 12 bytes.
std::expected<void, Error> verifyGitObject(const QString& path, const QString& expected, const CancellationToken& cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(failure(Error::Kind::fileSystem, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData("blob " + QByteArray::number(file.size()) + '\0');
    return hashFile(file, hash, expected, cancel);
}

// LFS uses the plain SHA-256 of the contents, without the header that verifyGitObject adds.
std::expected<void, Error> verifyDigest(const QString& path, const QString& expected, const CancellationToken& cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(failure(Error::Kind::fileSystem, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hashFile(file, hash, expected, cancel);
}

// Runs on the calling thread until the model is in place or something fails, and calls `progress`
// from there. The lock object lives until the return, so sweeping, fetching, converting and moving
// all happen under it.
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

    // The destination's parent holds the lock file, the staging folder and the finished model
    // alike, so the last move stays within one folder.
    const QString root = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(root))
        return std::unexpected(failure(Error::Kind::fileSystem, tr("The dictation model folder couldn't be created.")));
    // Does not wait for the lock: if another download or import holds it, the answer is `busy`.
    auto lock = FileLock::tryLock(QDir(root).filePath(QString::fromLatin1(kLockFileName)));
    if (!lock) {
        if (lock.error() == EWOULDBLOCK)
            return std::unexpected(failure(Error::Kind::busy));
        return std::unexpected(failure(Error::Kind::lockFailed, QString::fromStdString(std::generic_category().message(lock.error())), lock.error()));
    }
    // Must come after the lock is taken, since the staging folder of a running download would
    // otherwise look stale and be deleted.
    if (auto swept = sweepStaleStaging(root); !swept)
        return swept;

    const QString staging = QDir(root).filePath(QLatin1Char('.') + DictationWire::uuidText(QUuid::createUuid()));
    if (!QDir().mkpath(staging))
        return std::unexpected(failure(Error::Kind::fileSystem, tr("The download folder couldn't be created.")));
    // Runs on each return from here on. After a plain model folder has been moved there is nothing
    // left at this path; after a conversion it removes the fetched checkpoint. Being declared
    // after `lock`, it is destroyed first, so the folder is gone before the lock is released.
    struct Cleanup {
        QString path;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(nativePath(path), ignored);
        }
    } cleanup{staging};

    Fetcher fetcher(hub.stallTimeout);
    auto modelSource = pinned(fetcher, hub.baseAddress, source->second, cancel);
    if (!modelSource)
        return std::unexpected(modelSource.error());
    const bool checkpoint = modelSource->layout != DictationHub::Source::Layout::modelFolder;
    auto files = listFiles(fetcher, hub.baseAddress, *modelSource, checkpoint ? modelSource->entries : requiredEntries(model), cancel);
    if (!files)
        return std::unexpected(files.error());
    // A published checkpoint carries its own tokenizer.
    if (needsTokenizer && !checkpoint) {
        // The tokenizer has a repository and revision of its own, so it is pinned and listed
        // separately. Its files then join the model's list and land in the same staging folder.
        auto tokenizerSource = pinned(fetcher, hub.baseAddress, hub.tokenizer, cancel);
        if (!tokenizerSource)
            return std::unexpected(tokenizerSource.error());
        auto tokenizer = listFiles(fetcher, hub.baseAddress, *tokenizerSource, tokenizerEntries(), cancel);
        if (!tokenizer)
            return std::unexpected(tokenizer.error());
        files->insert(files->end(), tokenizer->begin(), tokenizer->end());
    }
    // A checkpoint is fetched beside the folder the converter then makes.
    const QString fetchedInto = checkpoint ? QDir(staging).filePath(QStringLiteral("checkpoint")) : staging;
    // For a plain model folder both paths are the staging folder itself, which the final move then
    // takes whole.
    const QString made = checkpoint ? QDir(staging).filePath(QStringLiteral("model")) : staging;

    std::int64_t total = 0;
    for (const auto& [file, url] : *files) {
        // parseListing lets no negative size through, so comparing with the room left below the
        // maximum catches an overflow before the addition could cause it.
        if (file.size > std::numeric_limits<std::int64_t>::max() - total)
            return std::unexpected(failure(Error::Kind::cannotParseResponse));
        total += file.size;
    }
    progress(0, total);

    std::int64_t finished = 0;
    for (const auto& [file, url] : *files) {
        if (cancel.isCancelled())
            return std::unexpected(failure(Error::Kind::cancelled));
        // The listed path may contain subfolders, so the file's parent folder is created before
        // the file is opened.
        const QString target = QDir(fetchedInto).filePath(file.path);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return std::unexpected(failure(Error::Kind::fileSystem, tr("The download folder couldn't be created.")));
        const std::int64_t before = finished;
        const std::int64_t size = file.size;
        // Turns one file's count into the count for the whole download: with 300 bytes finished
        // earlier and 50 of this file written, it reports 350. The clamp keeps a report within
        // this file's share.
        auto fetched = fetchFile(fetcher, file, url, target, cancel, [&](std::int64_t written) {
            progress(before + std::clamp<std::int64_t>(written, 0, size), total);
        });
        if (!fetched)
            return fetched;
        finished += file.size;
        // Brings the count up to the file's full size, which the spaced reports in fetchFile may
        // have missed; an empty file may have reported nothing at all.
        progress(finished, total);
    }

    if (cancel.isCancelled())
        return std::unexpected(failure(Error::Kind::cancelled));
    if (checkpoint) {
        if (auto converted = convertCheckpoint(hub, *modelSource, model, fetchedInto, made, cancel); !converted)
            return converted;
    }
    // The last point at which a cancel counts; after this the model is put in place.
    if (cancel.isCancelled())
        return std::unexpected(failure(Error::Kind::cancelled));
    // exists() follows links and is false for one whose target is gone, hence the second test. A
    // taken name found here is fileExists, whereas a move that fails is reported as fileSystem.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        return std::unexpected(failure(Error::Kind::fileExists));
    if (auto moved = moveWithoutReplacing(made, destination); !moved)
        return std::unexpected(failure(Error::Kind::fileSystem, moved.error()));
    return {};
}

// Copies an already converted folder into `root` and leaves the original as it was. It uses the
// same lock, hidden staging folder and final move as download(), so the two exclude each other
// within one root.
std::expected<void, Error> importFolder(DictationModel model, const QString& folder, const QString& root)
{
    // Gathers all missing names, so that one message lists them together. A link counts as
    // missing, because the copy below skips links without an error and would leave a gap.
    QStringList missing;
    for (const QString& entry : installedEntries(model)) {
        const QFileInfo info(QDir(folder).filePath(entry));
        if (!info.exists() || info.isSymLink())
            missing << entry;
    }
    if (!missing.isEmpty())
        return std::unexpected(failure(Error::Kind::sourceInvalid,
                                       tr("The folder lacks %1. A folder made by tools/convert_speech_model.py holds them.")
                                           .arg(missing.join(QStringLiteral(", ")))));
    if (!QDir().mkpath(root))
        return std::unexpected(failure(Error::Kind::fileSystem, tr("The dictation model folder couldn't be created.")));
    const QString destination = QDir(root).filePath(folderName(model));
    // Tested before any copying to fail early, and again just before the move, because the folder
    // may have appeared in the meantime.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        return std::unexpected(failure(Error::Kind::fileExists));
    auto lock = FileLock::tryLock(QDir(root).filePath(QString::fromLatin1(kLockFileName)));
    if (!lock) {
        if (lock.error() == EWOULDBLOCK)
            return std::unexpected(failure(Error::Kind::busy));
        return std::unexpected(failure(Error::Kind::lockFailed, QString::fromStdString(std::generic_category().message(lock.error())), lock.error()));
    }
    const QString staging = QDir(root).filePath(QLatin1Char('.') + DictationWire::uuidText(QUuid::createUuid()));
    // Set up before the folder is created, so a copy that fails halfway is removed as well. After
    // a successful move nothing is left at this path.
    struct Cleanup {
        QString path;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(nativePath(path), ignored);
        }
    } cleanup{staging};
    // Only the model's own entries, and never through a link: the folder may hold anything else.
    std::error_code error;
    fs::create_directories(nativePath(staging), error);
    for (const QString& entry : installedEntries(model)) {
        // `error` carries over from create_directories and from each copy. Stopping at the first
        // failure keeps the next call from overwriting it before it is reported below.
        if (error)
            break;
        fs::copy(nativePath(QDir(folder).filePath(entry)), nativePath(QDir(staging).filePath(entry)),
                 fs::copy_options::recursive | fs::copy_options::skip_symlinks, error);
    }
    if (error)
        return std::unexpected(failure(Error::Kind::fileSystem, systemSentence(error)));
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        return std::unexpected(failure(Error::Kind::fileExists));
    if (auto moved = moveWithoutReplacing(staging, destination); !moved)
        return std::unexpected(failure(Error::Kind::fileSystem, moved.error()));
    return {};
}

} // namespace kv::DictationModelDownloader
