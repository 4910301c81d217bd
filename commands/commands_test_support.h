#pragma once
// What the custom-command tests share: the stores a coordinator stands on, and a count of the
// process's open descriptors.

#include "commands/custom_command.h"
#include "launcher/app_index.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/manual_clock.h"

#include <QDir>

#include <dirent.h>

namespace kv::testing {

// The stores behind a coordinator, their files in `folder`.
struct CommandStores {
    explicit CommandStores(const QString& folder) : ranking(QDir(folder).filePath("launcher-ranking.json"), clock) {}
    ManualClock clock;
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking;
    AliasStore aliases{defaults};
    AppIndex index{ranking, aliases};
    CustomCommandStore store{defaults};
};

inline int openDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

} // namespace kv::testing
