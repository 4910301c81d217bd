// The file-search preview's player (Qt Multimedia), built as a module of its own that the
// program loads at the first sound or video it previews, so that starting the program does not
// load the multimedia libraries. The player never starts by itself and never takes the
// keyboard; `setSource` with an empty URL stops it and releases the file.

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLibraryInfo>
#include <QMediaPlayer>
#include <QAudioOutput>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

class PreviewPlayer final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPlayer(QWidget* parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_video = new QVideoWidget(this);
        m_video->setAspectRatioMode(Qt::KeepAspectRatio);
        m_video->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(m_video, 1);
        // Where the picture would be when there is none to show (sound): left clear, so that
        // what the host draws behind the player shows through.
        m_clear = new QWidget(this);
        m_clear->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_clear->hide();
        layout->addWidget(m_clear, 1);
        auto* controls = new QHBoxLayout;
        m_play = new QPushButton(QStringLiteral("▶"), this);
        m_play->setFocusPolicy(Qt::NoFocus);
        m_play->setFlat(true);
        m_position = new QSlider(Qt::Horizontal, this);
        m_position->setFocusPolicy(Qt::NoFocus);
        controls->addWidget(m_play);
        controls->addWidget(m_position, 1);
        layout->addLayout(controls);
        connect(m_play, &QPushButton::clicked, this, [this] {
            if (!m_player)
                return;
            if (m_player->playbackState() == QMediaPlayer::PlayingState)
                m_player->pause();
            else
                m_player->play();
        });
        connect(m_position, &QSlider::sliderMoved, this, [this](int value) {
            if (m_player)
                m_player->setPosition(value);
        });
    }

    Q_INVOKABLE void setSource(const QUrl& url)
    {
        // Every change passes through no player: an old file never plays on under a new one.
        if (m_player) {
            m_player->stop();
            m_player->setSource(QUrl());
            m_player->deleteLater();
            m_player = nullptr;
            m_output = nullptr;
        }
        m_play->setText(QStringLiteral("▶"));
        m_position->setValue(0);
        if (url.isEmpty())
            return;
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(m_player);
        m_player->setAudioOutput(m_output);
        m_player->setVideoOutput(m_video);
        connect(m_player, &QMediaPlayer::durationChanged, m_position, [this](qint64 duration) { m_position->setRange(0, int(duration)); });
        connect(m_player, &QMediaPlayer::positionChanged, m_position, [this](qint64 position) {
            if (!m_position->isSliderDown())
                m_position->setValue(int(position));
        });
        connect(m_player, &QMediaPlayer::playbackStateChanged, m_play, [this](QMediaPlayer::PlaybackState state) {
            m_play->setText(state == QMediaPlayer::PlayingState ? QStringLiteral("⏸") : QStringLiteral("▶"));
        });
        m_player->setSource(url);
    }

    Q_INVOKABLE void setShowsPicture(bool shows)
    {
        m_video->setVisible(shows);
        m_clear->setVisible(!shows);
    }
    Q_INVOKABLE bool showsPicture() const { return !m_video->isHidden(); }
    // The part of the player the picture takes, in the player's own coordinates.
    Q_INVOKABLE QRect pictureRect() const { return m_video->isHidden() ? m_clear->geometry() : m_video->geometry(); }

    Q_INVOKABLE bool isPlaying() const { return m_player && m_player->playbackState() == QMediaPlayer::PlayingState; }
    Q_INVOKABLE bool hasPlayer() const { return m_player != nullptr; }

private:
    QVideoWidget* m_video = nullptr;
    QWidget* m_clear = nullptr;
    QPushButton* m_play = nullptr;
    QSlider* m_position = nullptr;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT QWidget* kestrovaMakePreviewPlayer(QWidget* parent)
{
    // The FFmpeg backend where it is installed: the GStreamer one aborts when some of its
    // plugins are missing. The user's own choice stays.
    const QString ffmpeg = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia/libffmpegmediaplugin.so");
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND") && QFileInfo::exists(ffmpeg))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return new PreviewPlayer(parent);
}

#include "media_player_module.moc"
