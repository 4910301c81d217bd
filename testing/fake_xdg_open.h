#pragma once
// The desktop's xdg-open, stood in for while the value lives: the only xdg-open on the PATH,
// it notes each address it is given and ends with the status chosen (3: nothing is set to open
// it, as xdg-open says when no browser is configured).

#include "testing/scoped_environment.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace kv::testing {

class FakeXdgOpen {
public:
    // `defaultProgram`: an xdg-mime stands in too, which takes every file for an
    // application/x-kestrova-test, names `defaultProgram` as the program set for any type it is
    // asked about (nothing: none is set) and notes the types asked.
    explicit FakeXdgOpen(int status = 0, std::optional<QByteArray> defaultProgram = std::nullopt)
    {
        QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(notes()) + "'\nexit "
                         + QByteArray::number(status) + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        if (defaultProgram) {
            QFile mime(m_dir.filePath(QStringLiteral("xdg-mime")));
            if (mime.open(QIODevice::WriteOnly)) {
                mime.write("#!/bin/sh\n[ \"$2\" = filetype ] && { printf 'application/x-kestrova-test\\n'; exit 0; }\n"
                           "printf '%s\\n' \"$3\" >> '" + QFile::encodeName(askedNotes()) + "'\n"
                           + (defaultProgram->isEmpty() ? QByteArray() : "printf '%s\\n' '" + *defaultProgram + "'\n") + "exit 0\n");
                mime.close();
                mime.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
        m_path = std::make_unique<ScopedEnvironment>("PATH", QFile::encodeName(m_dir.path() + QStringLiteral(":/bin:/usr/bin")).constData());
    }

    // The addresses given so far, oldest first.
    QStringList opened() const
    {
        QFile file(notes());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The types the stand-in xdg-mime was asked about, oldest first.
    QStringList asked() const
    {
        QFile file(askedNotes());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QString notes() const { return m_dir.filePath(QStringLiteral("opened.txt")); }
    QString askedNotes() const { return m_dir.filePath(QStringLiteral("asked.txt")); }

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedEnvironment> m_path;
};

} // namespace kv::testing
