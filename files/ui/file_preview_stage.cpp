#include "files/ui/file_preview_stage.h"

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
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, S_ISDIR(info.st_mode)};
}

PreviewStage choosePreviewStage(const std::optional<FileProbe>& probe, FileKind kind)
{
    if (!probe)
        return PreviewStage::thumbnail;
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
    const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    const double radius = environment.scaled(10);
    QPainterPath clip;
    clip.addRoundedRect(target, radius, radius);
    painter.save();
    painter.setClipPath(clip);
    painter.drawImage(target, image);
    painter.restore();
    painter.setPen(QPen(environment.color(kit::dynamicOverlayColor(0.1, 0.1)), 1));
    painter.drawRoundedRect(target.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

FilePreviewStage::FilePreviewStage(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setFocusPolicy(Qt::NoFocus);
}

FileKind FilePreviewStage::kind() const
{
    return classifyFile(m_path, m_probe && m_probe->exists && m_probe->isDirectory);
}

PreviewStage FilePreviewStage::stage() const { return choosePreviewStage(m_probe, kind()); }

void FilePreviewStage::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    const std::uint64_t generation = ++m_generation;
    m_image = QImage();
    loadThumbnail();
    runOffMain(
        this, [path] { return probeFile(path); },
        [this, generation](FileProbe probe) {
            if (generation != m_generation)
                return;
            m_probe = probe;
            if (stage() != PreviewStage::thumbnail)
                m_image = QImage();
            followPlayback();
            update();
        });
    followPlayback();
    update();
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
    const PreviewStage shown = stage();
    const bool wanted = isVisible() && (shown == PreviewStage::movie || shown == PreviewStage::audio);
    if (m_playing && (!wanted || *m_playing != m_path)) {
        setPreviewPlayerSource(m_player, QUrl());
        m_playing.reset();
    }
    if (m_player)
        m_player->setVisible(wanted);
    if (!wanted || m_playing)
        return;
    if (!m_player && previewPlayerFactory())
        m_player = previewPlayerFactory()(this);
    if (!m_player)
        return; // the symbol of the kind stays
    m_player->setGeometry(playerRect());
    m_player->show();
    // Paused at the start: playback begins only from the player's own button.
    setPreviewPlayerSource(m_player, QUrl::fromLocalFile(m_path));
    m_playing = m_path;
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
    if (auto cached = ThumbnailCache::shared().cached(m_path, side)) {
        m_image = *cached;
        return;
    }
    const QString path = m_path;
    const std::uint64_t generation = m_generation;
    runOffMain(
        this, [path, side] { return ThumbnailCache::shared().thumbnail(path, side); },
        [this, generation](std::optional<QImage> image) {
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
    if (m_playing)
        return; // the player covers the stage
    if (stage() == PreviewStage::thumbnail && !m_image.isNull()) {
        paintFramedImage(painter, m_image, area, m_environment);
        return;
    }
    const bool missing = stage() == PreviewStage::missing;
    const QString glyph = missing ? QStringLiteral("doc.badge.exclamationmark") : previewGlyph(kind());
    const double side = std::min(48.0, area.height() * 0.5);
    const QFont callout = m_environment.font(kit::DesignTokens::calloutFont);
    const double line = missing ? m_environment.scaled(6) + QFontMetricsF(callout).height() : 0;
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
