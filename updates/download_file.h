#pragma once
// The file an update archive is written to as it arrives. Every chunk goes straight to the
// disk, so a full disk (or any other refusal to write) is heard at the chunk that met it and
// the download can stop there, instead of surfacing later as an archive that fails its
// signature. Main thread; each write is one chunk of a network reply.

#include <QByteArray>
#include <QString>

#include <optional>

namespace kv::updates {

// What the user reads when an update could not be written to `folder`: the folder, the
// system's reason and how to go on ("Try Again" in the failure's dialog).
QString saveFailureText(const QString& folder, int error);

class DownloadFile {
public:
    // Creates or truncates `path` (mode 0600).
    explicit DownloadFile(QString path);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // False once a write has failed; later chunks are not written.
    bool write(const QByteArray& chunk);
    // Closes the file; false when that (or anything before it) failed.
    bool finish();
    // The sentence of the first failure (saveFailureText), none while all went well.
    const std::optional<QString>& failure() const { return m_failure; }

private:
    void fail(int error);

    QString m_path;
    int m_fd = -1;
    std::optional<QString> m_failure;
};

} // namespace kv::updates
