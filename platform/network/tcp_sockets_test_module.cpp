// Linked into a test program: it loads the network module the build made, wherever the program
// itself was built.

#include "platform/network/tcp_sockets.h"

namespace {

[[maybe_unused]] const bool moduleNamed = (kv::setTcpSocketsModulePath(QStringLiteral(KV_NETWORK_MODULE)), true);

} // namespace
