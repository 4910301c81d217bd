#pragma once
// For the life of the object, the program's TCP connections and listeners look for their module
// where there is none, as on an installation that lost it; after, the one the build made
// (KV_NETWORK_MODULE, which kestrova_tests_load_tcp_module() defines).

#include "platform/network/tcp_sockets.h"

#include <QString>

namespace kv::testing {

class MissingTcpModule {
public:
    static inline const QString path = QStringLiteral("/nonexistent/libkestrova-network.so");

    MissingTcpModule() { setTcpSocketsModulePath(path); }
    ~MissingTcpModule() { setTcpSocketsModulePath(QStringLiteral(KV_NETWORK_MODULE)); }
    MissingTcpModule(const MissingTcpModule&) = delete;
    MissingTcpModule& operator=(const MissingTcpModule&) = delete;
};

} // namespace kv::testing
