#pragma once
// Readable failure output for the deep link tests.

#include "app/kernel/deep_link.h"
#include "testing/qt_test_printers.h"

#include <ostream>

namespace kv {

inline void PrintTo(const DeepLink& link, std::ostream* os)
{
    *os << "DeepLink case " << link.value.index();
    if (auto* e = std::get_if<DeepLink::Entry>(&link.value))
        *os << " " << e->action.payload().toStdString() << " input " << e->input.summary().toStdString();
}

} // namespace kv
