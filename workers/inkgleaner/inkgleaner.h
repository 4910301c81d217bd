#pragma once

#include <QString>
#include <QStringList>

namespace kv::inkgleaner {

class LineRecognizer;

enum ExitStatus : int {
    Succeeded = 0,
    Failed = 1,
    BadArguments = 2,
};

// The whole program over its arguments (without the program name); `recognizer` is used for
// images and pages without text. Writes only to `outputFd`.
int run(const QStringList& arguments, LineRecognizer& recognizer, int outputFd);

// Writes a PNG thumbnail of `source` whose longer side is at most `largestSide` (never
// enlarged, the image's orientation applied) to `destination`, atomically.
bool writeThumbnail(const QString& source, const QString& destination, const QString& largestSide);

// Writes all bytes, looping over partial writes.
bool writeAll(int fd, const QByteArray& bytes);

} // namespace kv::inkgleaner
