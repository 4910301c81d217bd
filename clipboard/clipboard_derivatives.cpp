/*
 * Makes small PNG copies of stored images by running a worker process, and deletes them when their
 * image goes. forImage turns a wanted size into a path and side, and makeThumbnail answers at once
 * if that path exists, else queues makeCopy and waits for it. Whether a copy exists is read from
 * the disk each time; nothing else records it.
 */
#include "clipboard/clipboard_derivatives.h"

#include "core/image_file_bounds.h"
#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QThreadPool>

#include <unistd.h>

namespace kv {

Q_LOGGING_CATEGORY(lcImageDerivative, "com.kestrova.image-derivative")

namespace {

QString thumbnailsFolder(const QString& imagePath)
{
    return QFileInfo(imagePath).absolutePath() + QStringLiteral("/.thumbnails");
}

} // namespace

std::optional<ImageDerivative> ImageDerivative::forImage(const QString& imagePath, qint64 edge)
{
    if (edge > kLargeEdge)
        return std::nullopt;
    // Rounds up to one of two sides: 200 gives 256 and 257 gives 1080. With edge 300, "/a/x.png"
    // becomes "/a/.thumbnails/x.png-1080.png".
    const qint64 side = edge <= kSmallEdge ? kSmallEdge : kLargeEdge;
    return ImageDerivative{thumbnailsFolder(imagePath) + u'/' + QFileInfo(imagePath).fileName() + u'-' + QString::number(side)
                               + QStringLiteral(".png"),
                           side};
}

std::array<ImageDerivative, 2> ImageDerivative::all(const QString& imagePath)
{
    // Neither side exceeds kLargeEdge, so forImage cannot answer none and both dereferences hold.
    return {*forImage(imagePath, kSmallEdge), *forImage(imagePath, kLargeEdge)};
}

QThreadPool& ImageDerivative::queue()
{
    // The pool is never deleted, so no static destructor waits at exit for a job still running.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        // With a second thread, two requests for one copy could both find it missing and each
        // start a worker on the same path.
        made->setMaxThreadCount(1);
        // Its work comes in bursts (the start's sweep of orphans, the thumbnails of a copied
        // image): its thread ends soon after each instead of keeping its stack and its heap's
        // free pages for Qt's default 30 s.
        made->setExpiryTimeout(2000);
        made->setObjectName(QStringLiteral("com.kestrova.image-derivative"));
        return made;
    }();
    return *pool;
}

void ImageDerivative::removeAll(const QString& imagePath)
{
    const auto derivatives = all(imagePath);
    queue().start([derivatives] {
        for (const ImageDerivative& derivative : derivatives)
            QFile::remove(derivative.path);
    });
}

void ImageDerivative::removeOrphansNow(const QString& imagesDir)
{
    QDir thumbnails(imagesDir + QStringLiteral("/.thumbnails"));
    for (const QString& name : thumbnails.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // "a-b.png-256.png" is cut to "a-b.png", the name then looked up in the images folder.
        const qsizetype dash = name.lastIndexOf(u'-');
        if (dash < 0)
            continue;
        // The image's name may hold "-" itself: only the last one ends it.
        if (!QFileInfo::exists(imagesDir + u'/' + name.left(dash)))
            thumbnails.remove(name);
    }
}

void ImageDerivative::removeOrphans(const QString& imagesDir)
{
    queue().start([imagesDir] { removeOrphansNow(imagesDir); });
}

std::optional<QSize> imagePixelDimensions(const QString& path)
{
    QFile file;
    // A PNG's reader holds every chunk ahead of the pixels, several times over, to tell the size.
    if (!openRegularFile(file, path) || !imageHeaderFits(file, kStoredImageHeaderBytes))
        return std::nullopt;
    // Measures through the file already opened and checked, rather than opening the path a second
    // time.
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

bool ImageDerivative::makeCopy(const ImageDerivative& derivative, const QString& imagePath, const QString& worker,
                               std::chrono::milliseconds timeout, const std::function<bool()>& cancelled)
{
    using namespace std::chrono_literals;
    // Asked again here because an earlier job may have made the copy while this one was queued.
    if (QFileInfo::exists(derivative.path))
        return true;
    if (cancelled && cancelled())
        return false;
    // The longer side decides: an 800 by 600 image gets a 256 copy, but no 1080 one, as 1080 >=
    // 800.
    const auto size = imagePixelDimensions(imagePath);
    // An image no larger than the copy is decoded whole instead.
    if (!size || derivative.edge >= std::max(size->width(), size->height()))
        return false;
    const QString folder = QFileInfo(derivative.path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // Narrows the folder to its owner on every run, as mkpath also succeeds for one that exists. A
    // failure here does not stop the job.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ProcessSpec spec;
    spec.executable = worker.toStdString();
    // All three streams are null, so the exit status and the file at the destination are the
    // worker's only answers.
    spec.arguments = {"thumbnail", imagePath.toStdString(), derivative.path.toStdString(), std::to_string(derivative.edge)};
    spec.standardInput = ProcessSpec::Stream::null;
    spec.standardOutput = ProcessSpec::Stream::null;
    spec.standardError = ProcessSpec::Stream::null;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned) {
        qCWarning(lcImageDerivative) << "could not start the thumbnail worker:" << QString::fromStdString(spawned.error().message());
        return false;
    }
    std::unique_ptr<ChildProcess> child = std::move(*spawned);
    // The timeout counts from the worker's start, so time spent queued behind other jobs is not
    // part of it. The steady clock keeps it unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<ExitStatus> status;
    while (!status) {
        if ((cancelled && cancelled()) || std::chrono::steady_clock::now() >= deadline) {
            // Stops the worker before removing its output, or it could write the file again. A
            // partial file left behind would pass the existence checks as a finished copy.
            child->stop(1s);
            QFile::remove(derivative.path);
            return false;
        }
        // Waits in short slices so that cancellation and the deadline are looked at in between.
        status = child->waitFor(50ms);
    }
    if (!status->succeeded())
        return false;
    if (!QFileInfo::exists(derivative.path))
        return false;
    QFile::setPermissions(derivative.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool ImageDerivative::makeThumbnail(const ImageDerivative& derivative, const QString& imagePath, const QString& worker,
                                    std::chrono::milliseconds timeout, const std::function<bool()>& cancelled)
{
    if (QFileInfo::exists(derivative.path))
        return true;
    return futureOnPool(queue(), [=] { return makeCopy(derivative, imagePath, worker, timeout, cancelled); }).result();
}

} // namespace kv
