#pragma once
// The file an update archive is written to as it arrives. Every chunk goes to the disk as soon
// as it comes, so a full disk (or any other refusal to write) is heard at the chunk that met it
// and the download can stop there, instead of surfacing later as an archive that fails its
// signature. Every step on the disk (clearing what an earlier run left, opening, each chunk,
// closing) runs on one writer thread shared by every download, in the order it was asked for:
// a slow disk never holds up the main thread, which only queues, and a download started after
// another never meets that one's file half-open.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv::updates {

// What the user reads when an update could not be written to `folder`: the folder, the
// system's reason and how to go on ("Try Again" in the failure's dialog).
QString saveFailureText(const QString& folder, int error);

// Queues `work` on the writer's thread, after every disk step asked for before it (clearing a
// failed or cancelled attempt's staged copy, which the next attempt must find gone).
void queueDiskWork(std::function<void()> work);

class DownloadFile {
public:
    // Runs `prepare` (making the folder ready), then creates or truncates `path` (mode 0600), on
    // the writer's thread. `failed` runs once, on `context`'s thread, with the sentence of the
    // first failure (saveFailureText), so the download can be stopped there; not at all once
    // `context` is gone.
    DownloadFile(QString path, QObject* context, std::function<void(const QString&)> failed = {},
                 std::function<void()> prepare = {});
    // Lets the writer go without waiting for it: chunks not yet written are dropped and the
    // file is closed on the writer's thread.
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Queues `chunk` after the ones before it. Nothing is written after the first failure.
    void write(QByteArray chunk);
    // Once every queued chunk is written, closes the file and runs `done` on the context's
    // thread with the first failure, none when every byte reached the file.
    void finish(std::function<void(std::optional<QString>)> done);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kv::updates
