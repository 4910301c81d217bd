#pragma once
// A per-user installation of Kestrova made by scripts/install.sh: the program lives in
// PREFIX/lib/kestrova-<version>/, PREFIX/lib/kestrova links to that folder, and
// share/kestrova/app.json inside it names the identifier, the version, the public key that
// update archives are signed with and the update feed's address. A build tree or a program a
// package manager installed has no such file.

#include <QString>

#include <optional>

namespace kv {

struct InstalledApp {
    QString identifier;
    QString version;
    QString updatePublicKey; // "KestrovaUpdatePublicKey": Base64 of the raw 32-byte Ed25519 key
    QString feedURL;
    // PREFIX/lib/kestrova-<version>, the folder that holds bin/ and share/.
    QString folder;

    // PREFIX itself, and the link PREFIX/lib/kestrova that names the folder in use.
    QString prefix() const;
    QString currentLink() const;

    // Reads PREFIX/lib/kestrova-<version>/share/kestrova/app.json; nothing when the file is
    // missing, not an object, or lacks the identifier or the version.
    static std::optional<InstalledApp> read(const QString& appJsonPath);
    // The installation this process runs from: app.json beside the executable's folder.
    static std::optional<InstalledApp> running();

    // The path an autostart or desktop entry names to start the program that runs `executable`:
    // PREFIX/bin/kestrova of an installation whose current folder holds it (the link follows each
    // update, while the versioned folder goes with the next one), else `executable` itself.
    static QString launchPath(const QString& executable, const std::optional<InstalledApp>& installed);
};

} // namespace kv
