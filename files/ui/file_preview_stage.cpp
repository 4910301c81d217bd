/*
 * Previews one file by joining two answers that arrive later, a disk probe and a thumbnail, with a
 * player widget reached by method name through Qt's meta-object system. What is shown is not
 * stored but worked out from the last probe and the kind the path gives. A new path raises a
 * generation number that each background request carries, and an answer with an older number is
 * dropped. Path changes, probe answers, showing and hiding all pass through one function that
 * gives the player its file or takes it back.
 */
#include "files/ui/file_preview_stage.h"
#include "palette/kit/ui/kit_widget.h"

#include "files/ui/thumbnail_cache.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "platform/async.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <QPainter>
#include <QPainterPath>

#include <sys/stat.h>

namespace kv::files {

namespace {

PreviewPlayerFactory& installedPlayerFactory()
{
    static PreviewPlayerFactory factory;
    return factory;
}

} // namespace

void setPreviewPlayerFactory(PreviewPlayerFactory factory) { installedPlayerFactory() = std::move(factory); }

const PreviewPlayerFactory& previewPlayerFactory() { return installedPlayerFactory(); }

void setPreviewPlayerSource(QWidget* player, const QUrl& url)
{
    if (player)
        QMetaObject::invokeMethod(player, "setSource", Q_ARG(QUrl, url));
}

void setPreviewPlayerShowsPicture(QWidget* player, bool shows)
{
    if (player)
        QMetaObject::invokeMethod(player, "setShowsPicture", Q_ARG(bool, shows));
}

bool isPreviewPlayerPlaying(const QWidget* player)
{
    bool playing = false;
    if (player)
        QMetaObject::invokeMethod(const_cast<QWidget*>(player), "isPlaying", Q_RETURN_ARG(bool, playing));
    return playing;
}

FileProbe probeFile(const QString& path)
{
    struct stat info {};
    // stat can fail for other reasons than a missing file, such as a folder on the way that may
    // not be searched; each of them counts as gone.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, S_ISDIR(info.st_mode)};
}

PreviewStage choosePreviewStage(const std::optional<FileProbe>& probe, FileKind kind)
{
    if (!probe)
        return PreviewStage::thumbnail;
    // Existence is tested before the kind, so a deleted film gives the notice and not a player.
    if (!probe->exists)
        return PreviewStage::missing;
    if (kind == FileKind::movie)
        return PreviewStage::movie;
    if (kind == FileKind::audio)
        return PreviewStage::audio;
    return PreviewStage::thumbnail;
}

QString previewGlyph(FileKind kind)
{
    switch (kind) {
    case FileKind::image: return QStringLiteral("photo");
    case FileKind::movie: return QStringLiteral("film");
    case FileKind::audio: return QStringLiteral("waveform");
    case FileKind::pdf: return QStringLiteral("doc.richtext");
    case FileKind::folder: return QStringLiteral("folder");
    case FileKind::file: return QStringLiteral("doc");
    }
    return QStringLiteral("doc");
}

void paintFramedImage(QPainter& painter, const QImage& image, const QRectF& area, const kit::KitEnvironment& environment)
{
    // Small images are enlarged too: 300 by 200 in an area of 400 by 300 grows by 4/3 to 400 by
    // 266.7, and centring puts its top at 150 - 133.3 = 16.7.
    const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    const double radius = environment.scaled(10);
    QPainterPath clip;
    clip.addPath(kit::roundedRectPath(target, radius));
    painter.save();
    painter.setClipPath(clip);
    painter.drawImage(target, image);
    // Ends the clip before the border is drawn, so it cannot cut the line's soft edge. The
    // half-unit inset below keeps the line inside the image.
    painter.restore();
    painter.setPen(QPen(environment.color(kit::dynamicOverlayColor(0.1, 0.1)), 1));
    painter.drawPath(kit::roundedRectPath(target.adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

FilePreviewStage::FilePreviewStage(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setFocusPolicy(Qt::NoFocus);
}

FileKind FilePreviewStage::kind() const
{
    // Without a probe, or with the file gone, the path is taken as no folder and its name alone
    // decides.
    return classifyFile(m_path, m_probe && m_probe->exists && m_probe->isDirectory);
}

PreviewStage FilePreviewStage::stage() const { return choosePreviewStage(m_probe, kind()); }

void FilePreviewStage::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    // Raised before the requests below, which copy the number, so answers still on their way for
    // the old path no longer match.
    ++m_generation;
    m_image = QImage();
    m_artwork = QImage();
    loadThumbnail();
    probe();
    followPlayback();
    update();
}

void FilePreviewStage::probe()
{
    const std::uint64_t generation = m_generation;
    const QString path = m_path;
    runOffMain(
        this, [path] { return probeFile(path); },
        [this, generation](FileProbe probe) {
            if (generation != m_generation)
                return;
            m_probe = probe;
            // An image loaded on the strength of the name is dropped once the stage is another. A
            // null image can also mean that the thumbnail came while the previous path's probe
            // still said missing and was turned away, so it is asked for again.
            if (stage() != PreviewStage::thumbnail)
                m_image = QImage();
            else if (m_image.isNull())
                loadThumbnail(); // back after the file had gone
            followPlayback();
            update();
        });
}

bool FilePreviewStage::isPlaying() const { return isPreviewPlayerPlaying(m_player); }

QRect FilePreviewStage::playerRect() const
{
    // As wide as the stage, at most scaled 260 high, centred.
    const int height = std::min(this->height(), int(m_environment.scaled(260)));
    return QRect(0, (this->height() - height) / 2, width(), height);
}

void FilePreviewStage::followPlayback()
{
    // Letting go comes before taking up: on a change from one film to another the first block
    // clears m_playing, and the code below hands the same widget the new path. When nothing
    // changed, m_playing is still set and the early return leaves a running file alone.
    const PreviewStage shown = stage();
    // isVisible is already false inside hideEvent and true inside showEvent, and it also covers a
    // hidden window around the stage.
    const bool wanted = isVisible() && (shown == PreviewStage::movie || shown == PreviewStage::audio);
    if (m_playing && (!wanted || *m_playing != m_path)) {
        setPreviewPlayerSource(m_player, QUrl());
        m_playing.reset();
    }
    if (m_player)
        m_player->setVisible(wanted);
    if (!wanted || m_playing)
        return;
    // The factory is asked only while there is no player, so one widget serves later files and a
    // replaced factory does not affect it.
    if (!m_player && previewPlayerFactory())
        m_player = previewPlayerFactory()(this);
    if (!m_player)
        return; // the symbol of the kind stays
    m_player->setGeometry(playerRect());
    setPreviewPlayerShowsPicture(m_player, shown == PreviewStage::movie);
    m_player->show();
    // Paused at the start: playback begins only from the player's own button.
    setPreviewPlayerSource(m_player, QUrl::fromLocalFile(m_path));
    m_playing = m_path;
    if (shown == PreviewStage::audio)
        loadArtwork();
}

void FilePreviewStage::loadArtwork()
{
    // A fixed size: the artwork is a backdrop, not a preview that follows the interface size.
    constexpr double side = 300;
    const QString path = m_path;
    if (auto cached = ThumbnailCache::shared().cached(path, side)) {
        m_artwork = *cached;
        update();
        return;
    }
    const std::uint64_t generation = m_generation;
    runOffMain(
        this, [path, side] { return ThumbnailCache::shared().thumbnail(path, side); },
        [this, generation](std::optional<QImage> image) {
            if (generation != m_generation)
                return;
            m_artwork = image.value_or(QImage());
            update();
        });
}

void FilePreviewStage::paintArtwork(QPainter& painter)
{
    QRect area = playerRect();
    QRect picture;
    if (m_player)
        QMetaObject::invokeMethod(m_player, "pictureRect", Q_RETURN_ARG(QRect, picture));
    // The rectangle is in the player's own coordinates, so it is moved by the player's position in
    // the stage. If the player is gone or has no such method, it stays invalid and the whole
    // player area is used.
    if (picture.isValid())
        area = picture.translated(area.topLeft());
    if (!m_artwork.isNull()) {
        const QSizeF fitted = QSizeF(m_artwork.size()).scaled(QSizeF(area.size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF(area.center()) - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_artwork);
        return;
    }
    const double side = std::min(48.0, area.height() * 0.5);
    kit::drawSymbol(painter, QStringLiteral("waveform"), QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side),
                    m_environment.color(kit::DesignTokens::textTertiary()));
}

void FilePreviewStage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_player)
        m_player->setGeometry(playerRect());
}

void FilePreviewStage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The file may have gone, or come back, while the stage was off screen; until the probe
    // answers it shows what it showed before.
    if (!m_path.isEmpty())
        probe();
    followPlayback(); // a fresh, paused player
}

void FilePreviewStage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followPlayback(); // hiding stops playback and lets the file go
}

void FilePreviewStage::loadThumbnail()
{
    const double side = m_environment.scaled(900);
    // No update is needed here: setPath and the probe's answer, the two callers, both repaint
    // afterwards.
    if (auto cached = ThumbnailCache::shared().cached(m_path, side)) {
        m_image = *cached;
        return;
    }
    const QString path = m_path;
    const std::uint64_t generation = m_generation;
    runOffMain(
        this, [path, side] { return ThumbnailCache::shared().thumbnail(path, side); },
        [this, generation](std::optional<QImage> image) {
            // The stage may have turned to a player or the notice since the request, and a late
            // thumbnail must not refill the image that was cleared for it.
            if (generation != m_generation || stage() != PreviewStage::thumbnail)
                return;
            m_image = image.value_or(QImage());
            update();
        });
}

void FilePreviewStage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor tertiary = m_environment.color(kit::DesignTokens::textTertiary());
    const QRectF area = rect();
    // m_playing decides, not the stage: without a factory a sound or film has no player, falls
    // through and gets its symbol.
    if (m_playing) {
        if (stage() == PreviewStage::audio)
            paintArtwork(painter); // behind the player, which leaves its picture area clear
        return; // the player covers the rest of the stage
    }
    if (stage() == PreviewStage::thumbnail && !m_image.isNull()) {
        paintFramedImage(painter, m_image, area, m_environment);
        return;
    }
    const bool missing = stage() == PreviewStage::missing;
    const QString glyph = missing ? QStringLiteral("doc.badge.exclamationmark") : previewGlyph(kind());
    const double side = std::min(48.0, area.height() * 0.5);
    const QFont callout = m_environment.font(kit::DesignTokens::calloutFont);
    const double line = missing ? m_environment.scaled(6) + QFontMetricsF(callout).height() : 0;
    // Symbol, gap and text are centred as one block. With a height of 300, a gap of 6 and text 16
    // high, the block is 48 + 22 = 70, the top 150 - 35 = 115 and the text starts at 169.
    const double top = area.center().y() - (side + line) / 2;
    kit::drawSymbol(painter, glyph, QRectF(area.center().x() - side / 2, top, side, side), tertiary);
    if (missing) {
        painter.setFont(callout);
        painter.setPen(tertiary);
        painter.drawText(QRectF(area.left(), top + side + m_environment.scaled(6), area.width(), QFontMetricsF(callout).height()),
                         Qt::AlignCenter, QCoreApplication::translate("FileSearch", "File is no longer available"));
    }
}

} // namespace kv::files
