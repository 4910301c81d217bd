#pragma once
// The preview of one file given by its path, for the clipboard history's file entries: whether
// the path still exists and is a folder is found off the main thread, then the stage shows a
// notice that the file is gone, or the file's thumbnail (the kind's symbol until it loads or
// when there is none). Sound and video show their symbol: there is no player here. Main
// thread only, except the probe and the loading.

#include "files/ui/file_preview_kind.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QPainter;

namespace kv::kit {
class KitEnvironment;
}

namespace kv::files {

struct FileProbe {
    bool exists = false;
    bool isDirectory = false;
    bool operator==(const FileProbe&) const = default;
};
// Follows symbolic links, so a dangling link does not exist. Reads the disk.
FileProbe probeFile(const QString& path);

enum class PreviewStage { thumbnail, missing, movie, audio };
// Before the first probe the thumbnail stage shows (with the kind the name gives).
PreviewStage choosePreviewStage(const std::optional<FileProbe>& probe, FileKind kind);
QString previewGlyph(FileKind kind);
// The image fitted into `area`, in a rounded frame with a hairline border.
void paintFramedImage(QPainter& painter, const QImage& image, const QRectF& area, const kit::KitEnvironment& environment);

class FilePreviewStage final : public QWidget {
public:
    explicit FilePreviewStage(kit::KitEnvironment& environment, QWidget* parent = nullptr);

    void setPath(const QString& path);
    const QString& path() const { return m_path; }
    PreviewStage stage() const;
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FileKind kind() const;
    void loadThumbnail();

    kit::KitEnvironment& m_environment;
    QString m_path;
    // Kept across path changes until the new probe answers.
    std::optional<FileProbe> m_probe;
    QImage m_image;
    std::uint64_t m_generation = 0;
};

} // namespace kv::files
