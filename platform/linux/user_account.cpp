/*
 * Reads single fields of the password database: the login shell and name of the user the process
 * runs as, and the home folder of a named account. Each query binds its key to a lookup and names
 * the field it wants; one shared helper owns the buffer, and a missing entry or an empty field
 * comes back as nullopt.
 */
#include "platform/user_account.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace kv {

namespace {

// One entry of the password database, by the reentrant form: lookups may run on several worker
// threads at once. `lookup` is getpwuid_r or getpwnam_r bound to its key.
template <typename Lookup>
std::optional<QString> accountField(Lookup lookup, char* passwd::*field)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // The entry's strings are stored in the buffer, so one that is too small gives ERANGE and is
    // doubled: 16384 bytes grow at most six times, to 1 MiB.
    while (lookup(&entry, buffer, &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !(found->*field) || (found->*field)[0] == '\0')
        return std::nullopt;
    return QFile::decodeName(found->*field);
}

} // namespace

std::optional<QString> userLoginShell()
{
    return accountField([](passwd* entry, std::vector<char>& buffer, passwd** found) {
        return ::getpwuid_r(::getuid(), entry, buffer.data(), buffer.size(), found);
    }, &passwd::pw_shell);
}

std::optional<QString> userAccountName()
{
    return accountField([](passwd* entry, std::vector<char>& buffer, passwd** found) {
        return ::getpwuid_r(::getuid(), entry, buffer.data(), buffer.size(), found);
    }, &passwd::pw_name);
}

std::optional<QString> accountHomeFolder(const QString& name)
{
    const QByteArray account = QFile::encodeName(name);
    // A NUL inside the name would end the C string early and look up a different account.
    if (account.isEmpty() || account.contains('\0'))
        return std::nullopt;
    return accountField([&](passwd* entry, std::vector<char>& buffer, passwd** found) {
        return ::getpwnam_r(account.constData(), entry, buffer.data(), buffer.size(), found);
    }, &passwd::pw_dir);
}

} // namespace kv
