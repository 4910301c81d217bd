// Prints the protection class of each path given, one a line, as this process's user sees it:
// the protection tests run it as another user and inside a private mount namespace.

#include "uninstall/uninstall_model.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    static const char* const names[] = {"removable", "packageManaged", "systemProtected", "userLocked", "notOwned",
                                        "needsFullDiskAccess", "parentNotWritable", "notWritable", "missing"};
    for (int i = 1; i < argc; ++i) {
        auto read = kv::uninstall::PathFacts::read(QString::fromLocal8Bit(argv[i]));
        const auto protection = read ? kv::uninstall::decideProtection(read->facts) : kv::uninstall::UninstallProtection::missing;
        std::printf("%s\n", names[int(protection)]);
    }
    return 0;
}
