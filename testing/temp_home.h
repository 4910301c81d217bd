#pragma once
// A temporary home for one test: HOME and the XDG folders point into a fresh temporary folder
// for the fixture's lifetime and are restored afterwards. Tests never touch the real home.

#include "platform/paths.h"

#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

namespace kv::testing {

class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const QString& path() const { return m_path; }
    Paths paths() const { return Paths::fromEnvironment(); }
    // Writes `contents` to `relative` below the home, creating folders.
    QString writeFile(const QString& relative, const QByteArray& contents) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace kv::testing
