#pragma once
// Reading a host as the address it spells, without Qt Network (which is loaded only at the
// first request, http_client.h).

#include <QString>

namespace kv {

// Whether `host` (as a URL gives it: no brackets) is a loopback address written out: in
// 127.0.0.0/8, ::1, or an IPv4 loopback address mapped into IPv6. Names, "localhost" included,
// are not.
bool isLoopbackAddress(const QString& host);

} // namespace kv
