#pragma once
// The preview of one file given by its path, for the clipboard history's file entries: whether
// the path still exists and is a folder is found off the main thread, then the stage shows a
// notice that the file is gone, a paused player for sound and video (while the stage is on
// screen, and when the program has its player), or the file's thumbnail (the kind's symbol
// until it loads or when there is none). Main thread only, except the probe and the loading.

#include "files/ui/file_preview_kind.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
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
// Makes the player of sound and video, loaded by the program from a module; none leaves sound
// and video their symbol. The player widget takes `setSource(QUrl)` (an empty URL stops it and
// lets the file go) and answers `isPlaying()`. Main thread only.
using PreviewPlayerFactory = std::function<QWidget*(QWidget* parent)>;
void setPreviewPlayerFactory(PreviewPlayerFactory factory);
const PreviewPlayerFactory& previewPlayerFactory();
// Hands the player a file (paused at its start) or, with an empty URL, stops it.
void setPreviewPlayerSource(QWidget* player, const QUrl& url);
bool isPreviewPlayerPlaying(const QWidget* player);
// Sound has no picture: the player leaves its picture area clear for the host's artwork.
void setPreviewPlayerShowsPicture(QWidget* player, bool shows);

// The image fitted into `area`, in a rounded frame with a hairline border.
void paintFramedImage(QPainter& painter, const QImage& image, const QRectF& area, const kit::KitEnvironment& environment);

class FilePreviewStage final : public QWidget {
public:
    explicit FilePreviewStage(kit::KitEnvironment& environment, QWidget* parent = nullptr);

    void setPath(const QString& path);
    const QString& path() const { return m_path; }
    PreviewStage stage() const;
    bool hasImage() const { return !m_image.isNull(); }
    // The player has the file (paused until the user plays it).
    bool showsPlayer() const { return m_playing.has_value(); }
    bool isPlaying() const;
    // Sound's artwork behind the player (its thumbnail; the waveform symbol while there is none).
    bool hasArtwork() const { return !m_artwork.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    FileKind kind() const;
    void loadThumbnail();
    void loadArtwork();
    void paintArtwork(QPainter& painter);
    // Finds out off the main thread whether the path still exists and is a folder.
    void probe();
    // Every change of the file or of whether the stage is on screen passes through no player,
    // so an old file never plays on under a new one.
    void followPlayback();
    QRect playerRect() const;

    kit::KitEnvironment& m_environment;
    QString m_path;
    // Kept across path changes until the new probe answers.
    std::optional<FileProbe> m_probe;
    QImage m_image;
    QImage m_artwork;
    std::uint64_t m_generation = 0;
    QPointer<QWidget> m_player;
    // The path the player holds, while it holds one.
    std::optional<QString> m_playing;
};

} // namespace kv::files
