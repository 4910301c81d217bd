#pragma once
// For the life of the object, HTTP clients made from now on look for the network module where
// there is none, as on an installation that lost it; after, where they looked before.

#include "platform/network/http_client.h"

#include <QString>

namespace kv::testing {

class MissingHttpModule {
public:
    static inline const QString path = QStringLiteral("/nonexistent/libkestrova-network.so");

    MissingHttpModule() : m_before(httpModulePath()) { setHttpModulePath(path); }
    ~MissingHttpModule() { setHttpModulePath(m_before); }
    MissingHttpModule(const MissingHttpModule&) = delete;
    MissingHttpModule& operator=(const MissingHttpModule&) = delete;

private:
    QString m_before;
};

} // namespace kv::testing
