#pragma once
// Whether a host names this computer's loopback interface by its address: 127.0.0.0/8, ::1, or
// 127.0.0.0/8 mapped into IPv6 (::ffff:127.0.0.1). A host name, "localhost" included, is not an
// address and so is not one here. The forms a URL's host takes are read (IPv4's short and
// numeric forms too, an IPv6 zone after "%"); surrounding blanks are ignored. Any thread.

#include <QString>

namespace kv {

bool isLoopbackAddress(const QString& host);

} // namespace kv
