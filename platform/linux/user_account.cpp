#include "platform/user_account.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace kv {

std::optional<QString> userLoginShell()
{
    // The reentrant form: lookups may run on several worker threads at once.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_shell || found->pw_shell[0] == '\0')
        return std::nullopt;
    return QFile::decodeName(found->pw_shell);
}

} // namespace kv
