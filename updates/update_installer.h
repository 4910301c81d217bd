#pragma once
// Staging and installing an update of a per-user installation (scripts/install.sh):
// the archive's detached Ed25519 signature is checked against the installation's key before
// anything is unpacked; the archive is unpacked beside the installation, refusing any entry
// that could land outside its folder or carry privileges; the unpacked program must name the
// same identifier and the release's version; and at quit the staged folder takes its place
// through one rename of the PREFIX/lib/kestrova link. The functions here block on the disk:
// staging runs them off the main thread, the swap at quit on it.

#include "core/installed_app.h"
#include "platform/cancellation.h"
#include "updates/release_model.h"

#include <chrono>
#include <expected>
#include <functional>

namespace kv::updates {

// Removes a folder with everything in it; refuses anything but an absolute path at least two
// levels below the root, so that an empty or relative path can never name the working folder.
bool removeTree(const QString& path);

// True only when `signatureFile` (Base64 of 64 bytes, white space around it ignored) is a valid
// Ed25519 signature by `publicKeyBase64` (Base64 of the raw 32-byte key) over the whole file.
bool verifySignature(const QString& archivePath, const QByteArray& signatureFile, const QString& publicKeyBase64);

// Where an update of `app` is unpacked: PREFIX/lib/.kestrova-<tag>.staging, on the same
// file system as the installation.
QString stagingFolder(const InstalledApp& app, const QString& tag);
// Removes every staging folder beside `app`, also those of other releases that a run which
// ended without its quit left behind; only one update is ever staged at a time.
void removeStagingFolders(const InstalledApp& app);

enum class ExpandError { refused, cancelled, timedOut, failed };
struct ExpandLimits {
    std::chrono::seconds timeLimit{120};
    std::int64_t maxBytes = std::int64_t(4) << 30;
};
// Unpacks a .tar.gz into `into` (made afresh). Entries with "..", absolute paths, links that
// lead outside, hard links, devices, FIFOs and set-user or set-group bits are refused; on any
// failure the folder is removed again, so nothing stays unpacked. The error carries a sentence.
std::expected<void, std::pair<ExpandError, QString>> expandArchive(const QString& archive, const QString& into,
                                                                   const CancellationToken& token = {},
                                                                   ExpandLimits limits = {});

// SHA-256 over the sorted manifest of a tree: each entry's relative path, type, mode, size,
// link target and, for files, the SHA-256 of its contents.
QByteArray treeManifestHash(const QString& folder);

struct StagedUpdate {
    QString appFolder;   // the unpacked folder holding bin/ and share/kestrova/app.json
    QString stagingFolder;
    AppVersion version;
    QByteArray codeHash; // treeManifestHash of appFolder when it was verified
    friend bool operator==(const StagedUpdate&, const StagedUpdate&) = default;
};

// The archive's signature, then its contents: verified, unpacked and checked against the
// release and the running installation. Runs off the main thread.
std::expected<StagedUpdate, UpdateFailure> stageArchive(const QString& archive, const QByteArray& signatureFile,
                                                        const AvailableRelease& release, const InstalledApp& running,
                                                        const CancellationToken& token = {});

// The swap at quit. Each step is reported to `step` first (tests stop there to stand for a kill);
// a false answer ends the swap where it is.
struct InstallChecks {
    // Whether the executable on disk is still the one this process started from.
    std::function<bool()> executableUnchanged;
    std::function<bool(const char* step)> step;
};
std::expected<void, UpdateFailure> installStaged(const StagedUpdate& staged, const InstalledApp& running,
                                                 const InstallChecks& checks = {});

} // namespace kv::updates
