#pragma once
// The desktop's xdg-open, stood in for while the value lives: the only xdg-open on the PATH,
// it notes each address it is given and ends with the status chosen (3: nothing is set to open
// it, as xdg-open says when no browser is configured).

#include "testing/scoped_environment.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kv::testing {

class FakeXdgOpen {
public:
    explicit FakeXdgOpen(int status = 0)
    {
        QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(notes()) + "'\nexit "
                         + QByteArray::number(status) + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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

private:
    QString notes() const { return m_dir.filePath(QStringLiteral("opened.txt")); }

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedEnvironment> m_path;
};

} // namespace kv::testing
