#pragma once
// Named performance intervals ("AppCore.start", "AppIndex.scan", "AppIndex.rank",
// "PaletteWindowController.show", "UninstallScanner.discover", "UninstallScanner.measure").
// Each interval is logged under the category "com.kestrova.perf" (debug level, off unless
// enabled with QT_LOGGING_RULES) and handed to the sink when one is installed, so benchmarks
// can read the timings. With neither, an interval costs two checks. Any thread; an interval
// may end on another thread than the one that began it.

#include "platform/clock.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace kv {

struct SignpostInterval {
    const char* name = nullptr;
    MonotonicTime start {};
    bool active = false;
};

// `name` must be a string literal (or otherwise outlive the interval).
SignpostInterval beginSignpostInterval(const char* name);
void endSignpostInterval(const char* name, const SignpostInterval& state);

using SignpostSink = std::function<void(const char* name, Duration elapsed)>;
// Installs (or with an empty function removes) the sink; returns the previous one.
SignpostSink setSignpostSink(SignpostSink sink);

namespace Signposts {

// Runs `body` inside an interval; the interval ends however the body leaves (also by throwing).
template <typename Body>
decltype(auto) measure(const char* name, Body&& body)
{
    struct End {
        const char* name;
        SignpostInterval state;
        ~End() { endSignpostInterval(name, state); }
    } end {name, beginSignpostInterval(name)};
    return std::forward<Body>(body)();
}

} // namespace Signposts
} // namespace kv
