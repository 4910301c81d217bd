#pragma once
// Image files from outside (icon themes, extension assets, the user's own files) reach Qt's
// decoders only within bounds. The decoders bound the pixels they allocate, but not what they
// take in besides: a PNG's reader holds every chunk around its image data, before it or after
// it (a 600 MB text chunk cost 3.6 GB), and an SVG is parsed whole, an SVGZ inflated whole
// first (a 1 MB file inflating to 1 GB cost 2.9 GB). Any thread.

#include <QtGlobal>

class QFile;
class QIODevice;
class QString;

namespace kv {

// Whether what a decoder reads of the image in `device` besides its pixels stays within
// `maxHeaderBytes`: the chunks of a PNG besides its image data, the whole text of an SVG (or
// another image written as text), the inflated text of an SVGZ. Other formats pass. Reads from
// the device's start and leaves it there.
bool imageHeaderFits(QIODevice& device, qint64 maxHeaderBytes);

// Opens `path` for a decoder: only a regular file (opened without blocking, so a FIFO named
// like an image never holds the reader), of at most `maxFileBytes`, that passes
// imageHeaderFits. `file` keeps the name, so an image reader of it guesses the format from its
// suffix as it would from the path. False otherwise, with `file` closed.
bool openImageFileForDecoding(QFile& file, const QString& path, qint64 maxFileBytes, qint64 maxHeaderBytes);

} // namespace kv
