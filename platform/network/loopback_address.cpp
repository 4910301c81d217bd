/*
 * Parses the text to binary with the system's address functions and tests the bytes, so different
 * spellings of one address get one answer; a colon selects IPv6 parsing, its absence IPv4.
 */
#include "platform/network/loopback_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace kv {

bool isLoopbackAddress(const QString& host)
{
    const QString trimmed = host.trimmed();
    for (const QChar c : trimmed)
        if (c.unicode() > 0x7f || c.isSpace())
            return false;
    QByteArray text = trimmed.toLatin1();
    if (!text.contains(':')) {
        // inet_aton reads the same short and numeric forms as a URL's host does ("127.1").
        in_addr address{};
        return !text.isEmpty() && ::inet_aton(text.constData(), &address) != 0 && (ntohl(address.s_addr) >> 24) == 127;
    }
    // inet_pton takes no zone, so "::1%lo" is parsed as "::1".
    if (const qsizetype zone = text.indexOf('%'); zone >= 0)
        text.truncate(zone);
    in6_addr address{};
    if (::inet_pton(AF_INET6, text.constData(), &address) != 1)
        return false;
    const unsigned char* bytes = address.s6_addr;
    static constexpr unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, loopback, 16) == 0 || (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127);
}

} // namespace kv
