#pragma once
// Releases of Kestrova: the channel a build follows, one installable release and its JSON
// form, the choice of the newest suitable release from the project's release list, and the
// failures of downloading, checking and installing one. Plain values and pure functions.

#include "core/app_version.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv::updates {

// Dates are stored as seconds since 2001-01-01 UTC; this is that instant in Unix seconds.
inline constexpr double kReferenceDateEpoch = 978307200.0;

enum class ReleaseChannel { stable, beta, development };
// "com.lornquist.kestrova" follows releases, "com.lornquist.kestrova.beta" pre-releases; any
// other identifier, or none, nothing.
ReleaseChannel releaseChannel(const std::optional<QString>& bundleIdentifier);

struct AvailableRelease {
    AppVersion version;
    QString tag;
    QUrl assetURL;
    std::int64_t assetSize = 0;
    std::optional<QUrl> signatureURL;
    std::optional<double> publishedAt; // seconds since 2001-01-01 UTC
    friend bool operator==(const AvailableRelease&, const AvailableRelease&) = default;

    QJsonObject toJson() const;
    static std::optional<AvailableRelease> fromJson(const QJsonValue& value);
    // The release when it is present and newer than `version`.
    static std::optional<AvailableRelease> newer(const std::optional<AvailableRelease>& release, const AppVersion& version);
};

// The release list's bytes are never trusted beyond this size.
inline constexpr qint64 kMaxFeedBytes = qint64(8) << 20;

namespace ReleaseFeed {
struct Asset {
    QString name;
    std::int64_t size = 0;
    QUrl url;
};
// This machine's architecture as release archives name it ("x86_64", "aarch64").
QString machine();
// The archive to download: the first ".tar.gz" whose name holds "-Linux-<machine>-".
std::optional<Asset> archiveAsset(const std::vector<Asset>& assets, const QString& machine);
// The newest release of the channel that carries an archive for this machine; nothing when
// the list cannot be read or holds none.
std::optional<AvailableRelease> latestRelease(const QByteArray& bytes, ReleaseChannel channel,
                                              const QString& machine = ReleaseFeed::machine());
} // namespace ReleaseFeed

struct UpdateFailure {
    enum class Kind {
        downloadFailed, extractFailed, versionMismatch, replaceFailed, noAppInArchive, quarantined, bundleMismatch,
        identityMismatch
    };
    Kind kind = Kind::downloadFailed;
    QString detail;   // downloadFailed, extractFailed, replaceFailed; `expected` of versionMismatch
    QString found;    // versionMismatch
    friend bool operator==(const UpdateFailure&, const UpdateFailure&) = default;

    QString errorDescription() const;
    std::optional<QString> recoverySuggestion() const;
    // Both, joined by a space.
    QString message() const;
};

} // namespace kv::updates
