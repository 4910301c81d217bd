#include "platform/network/host_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace kv {

bool isLoopbackAddress(const QString& host)
{
    if (host.isEmpty())
        return false;
    QByteArray text = host.toLatin1();
    if (text.contains(':')) {
        // A zone ("fe80::1%eth0") says which link, not which address.
        if (const qsizetype zone = text.indexOf('%'); zone >= 0)
            text.truncate(zone);
        in6_addr address{};
        if (inet_pton(AF_INET6, text.constData(), &address) != 1)
            return false;
        if (IN6_IS_ADDR_LOOPBACK(&address))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
    }
    // The forms an IPv4 address may take in a URL ("127.1", "0x7f.0.0.1") as well as the dotted one.
    in_addr address{};
    if (inet_aton(text.constData(), &address) == 0)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

} // namespace kv
