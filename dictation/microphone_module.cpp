// The microphone backend over Qt Multimedia, built as a module the program loads at the first
// dictation, so the start never loads the multimedia libraries. QMediaDevices lists the sound
// server's sources (a device's id is the source name the setting stores); a QAudioSource on a
// thread of its own records 16 kHz mono float and hands every buffer on from there.

#include "dictation/dictation_capture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <map>
#include <memory>
#include <mutex>

namespace {

kv::MicrophoneDevice toDevice(const QAudioDevice& device)
{
    const QString id = QString::fromUtf8(device.id());
    // PulseAudio and PipeWire name Bluetooth sources after BlueZ.
    const bool bluetooth = id.startsWith(QLatin1String("bluez_"));
    return {id, device.description(), bluetooth};
}

// Lives on the recording thread.
class Recorder : public QObject {
public:
    bool open(const QAudioDevice& device, std::function<void(std::span<const float>)> onBuffer)
    {
        QAudioFormat format;
        format.setSampleRate(16'000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format))
            return false;
        m_deliver = std::move(onBuffer);
        m_source = std::make_unique<QAudioSource>(device, format);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            close();
            return false;
        }
        QObject::connect(m_io, &QIODevice::readyRead, this, [this] { drain(); });
        return true;
    }

    void close()
    {
        if (m_source) {
            drain();
            m_source->stop();
        }
        m_source.reset();
        m_io = nullptr;
        m_deliver = nullptr;
        // A part of a sample left by the last read belongs to this recording alone: the next one
        // would start a byte or more out of step and hear noise.
        m_pending.clear();
    }

private:
    void drain()
    {
        if (!m_io || !m_deliver)
            return;
        m_pending += m_io->readAll();
        const qsizetype whole = m_pending.size() / 4 * 4;
        if (whole == 0)
            return;
        m_deliver(std::span(reinterpret_cast<const float*>(m_pending.constData()), static_cast<std::size_t>(whole / 4)));
        m_pending.remove(0, whole);
    }

    std::unique_ptr<QAudioSource> m_source;
    // The source deletes the device it handed out when it stops on its own (the sound server
    // went away), before the recording is stopped here.
    QPointer<QIODevice> m_io;
    QByteArray m_pending;
    std::function<void(std::span<const float>)> m_deliver;
};

class QtMicrophoneSource final : public kv::MicrophoneSource {
public:
    QtMicrophoneSource()
    {
        m_thread.setObjectName(QStringLiteral("com.kestrova.dictation.audio"));
        m_thread.start();
        m_recorder = new Recorder;
        m_recorder->moveToThread(&m_thread);
    }
    ~QtMicrophoneSource() override
    {
        stop();
        QMetaObject::invokeMethod(m_recorder, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }

    // QMediaDevices is not documented as thread-safe, and its backend is made by whichever
    // thread asks first: the devices are listed only here, on the main thread, and start()
    // (which runs on the shared pool) takes the device from the last listing.
    std::vector<kv::MicrophoneDevice> devices() override
    {
        std::vector<kv::MicrophoneDevice> list;
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        std::lock_guard lock(m_listedMutex);
        for (const QAudioDevice& device : inputs) {
            list.push_back(toDevice(device));
            m_listed.insert_or_assign(QString::fromUtf8(device.id()), device);
        }
        return list;
    }

    std::optional<kv::MicrophoneDevice> defaultDevice() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return std::nullopt;
        std::lock_guard lock(m_listedMutex);
        m_listed.insert_or_assign(QString::fromUtf8(device.id()), device);
        return toDevice(device);
    }

    bool start(const kv::MicrophoneDevice& wanted, std::function<void(std::span<const float>)> onBuffer) override
    {
        QAudioDevice chosen;
        {
            std::lock_guard lock(m_listedMutex);
            if (const auto it = m_listed.find(wanted.id); it != m_listed.end())
                chosen = it->second;
        }
        if (chosen.isNull())
            return false;
        bool opened = false;
        QMetaObject::invokeMethod(m_recorder, [&] { opened = m_recorder->open(chosen, std::move(onBuffer)); },
                                  Qt::BlockingQueuedConnection);
        return opened;
    }

    void stop() override
    {
        QMetaObject::invokeMethod(m_recorder, [this] { m_recorder->close(); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    Recorder* m_recorder = nullptr;
    std::mutex m_listedMutex;
    std::map<QString, QAudioDevice> m_listed;
};

} // namespace

extern "C" Q_DECL_EXPORT kv::MicrophoneSource* kestrovaMakeMicrophoneSource()
{
    return new QtMicrophoneSource;
}

// The cue sounds play through the same module, so the program loads Qt Multimedia only once
// dictation is used. A sound file of the theme that does not load plays nothing.
#include "dictation/dictation_cue_runner.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

namespace {

// WAV files through QSoundEffect; the theme's Ogg files through a media player, since
// QSoundEffect plays only WAV.
class ModuleSound final : public kv::DictationCueRunner::Sound {
public:
    explicit ModuleSound(const QString& path)
    {
        const QUrl url = QUrl::fromLocalFile(path);
        if (QFileInfo(path).suffix().compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0) {
            m_effect = std::make_unique<QSoundEffect>();
            m_effect->setSource(url);
        } else {
            m_output = std::make_unique<QAudioOutput>();
            m_player = std::make_unique<QMediaPlayer>();
            m_player->setAudioOutput(m_output.get());
            m_player->setSource(url);
        }
    }
    bool play() override
    {
        if (m_effect)
            m_effect->play();
        else
            m_player->play();
        return true;
    }
    bool stop() override
    {
        if (m_effect)
            m_effect->stop();
        else
            m_player->stop();
        return true;
    }

private:
    std::unique_ptr<QSoundEffect> m_effect;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};

} // namespace

extern "C" Q_DECL_EXPORT kv::DictationCueRunner::Sound* kestrovaMakeSound(const char* path)
{
    const QString file = QString::fromUtf8(path);
    if (!QFileInfo(file).isFile())
        return nullptr;
    return new ModuleSound(file);
}
