// Writes the manual page, kestrova.1, from the same text as `kestrova --help`:
// write_manual VERSION OUTPUT
#include "app/command_line.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_manual VERSION OUTPUT\n");
        return 2;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "write_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    out.write(kv::CommandLine::manualPage(QString::fromLocal8Bit(argv[1])).toUtf8());
    return out.error() == QFile::NoError ? 0 : 1;
}
