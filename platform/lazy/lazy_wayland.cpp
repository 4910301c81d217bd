// libwayland-client, which only a Wayland session speaks: loaded when the program first connects
// to a compositor, so that a start under X11 maps neither it nor libffi. Without it there is no
// connection (the session works as it does without a compositor), and no other function is
// called, since each needs the display or a proxy made from it.
//
// The core protocol's interface tables are generated into the program (lazy/wayland-protocol.c
// in the build), as those of the other protocols it speaks are.
#include "platform/lazy/lazy_wayland.h"
#include "platform/lazy/lazy_library.h"

#include <wayland-client-core.h>

#include <cerrno>

namespace {
constexpr kv::lazy::Library kWayland("libwayland-client.so.0");

// Every request goes through the one variadic entry of the library; a variadic call cannot be
// passed on from C, so an assembly stub jumps to the real function with the caller's registers
// and stack as they are. The connection sets the target; before it there is no proxy.
struct wl_proxy* marshalWithoutLibrary(struct wl_proxy*, uint32_t, const struct wl_interface*, uint32_t, uint32_t, ...)
{
    return nullptr;
}
} // namespace

extern "C" {

__attribute__((visibility("hidden"), used)) void* kv_wayland_marshal_flags = reinterpret_cast<void*>(&marshalWithoutLibrary);

__attribute__((visibility("hidden"))) struct wl_display* wl_display_connect(const char* name)
{
    using Real = struct wl_display* (*)(const char*);
    static const Real real = reinterpret_cast<Real>(kWayland.symbol("wl_display_connect"));
    void* marshal = real ? kWayland.symbol("wl_proxy_marshal_flags") : nullptr;
    if (!marshal) {
        // The reason a caller reads from errno, as after a failed connection.
        errno = ELIBACC;
        return nullptr;
    }
    __atomic_store_n(&kv_wayland_marshal_flags, marshal, __ATOMIC_RELEASE);
    return real(name);
}

KV_LAZY_FUNCTION(kWayland, void, wl_display_disconnect, (struct wl_display * display), (display), )
KV_LAZY_FUNCTION(kWayland, int, wl_display_dispatch_pending, (struct wl_display * display), (display), -1)
KV_LAZY_FUNCTION(kWayland, int, wl_display_flush, (struct wl_display * display), (display), -1)
KV_LAZY_FUNCTION(kWayland, int, wl_display_get_error, (struct wl_display * display), (display), -1)
KV_LAZY_FUNCTION(kWayland, int, wl_display_get_fd, (struct wl_display * display), (display), -1)
KV_LAZY_FUNCTION(kWayland, int, wl_display_prepare_read, (struct wl_display * display), (display), -1)
KV_LAZY_FUNCTION(kWayland, int, wl_display_read_events, (struct wl_display * display), (display), -1)
KV_LAZY_FUNCTION(kWayland, int, wl_display_roundtrip, (struct wl_display * display), (display), -1)
KV_LAZY_FUNCTION(kWayland, int, wl_proxy_add_listener,
                 (struct wl_proxy * proxy, void (**implementation)(void), void* data), (proxy, implementation, data), -1)
KV_LAZY_FUNCTION(kWayland, void, wl_proxy_destroy, (struct wl_proxy * proxy), (proxy), )
KV_LAZY_FUNCTION(kWayland, uint32_t, wl_proxy_get_version, (struct wl_proxy * proxy), (proxy), 0)
// A queue of the program's own on the toolkit's connection, for a round trip there.
KV_LAZY_FUNCTION(kWayland, struct wl_event_queue*, wl_display_create_queue, (struct wl_display * display), (display), nullptr)
KV_LAZY_FUNCTION(kWayland, int, wl_display_roundtrip_queue, (struct wl_display * display, struct wl_event_queue* queue), (display, queue), -1)
KV_LAZY_FUNCTION(kWayland, void, wl_event_queue_destroy, (struct wl_event_queue * queue), (queue), )
KV_LAZY_FUNCTION(kWayland, void*, wl_proxy_create_wrapper, (void* proxy), (proxy), nullptr)
KV_LAZY_FUNCTION(kWayland, void, wl_proxy_wrapper_destroy, (void* wrapper), (wrapper), )
KV_LAZY_FUNCTION(kWayland, void, wl_proxy_set_queue, (struct wl_proxy * proxy, struct wl_event_queue* queue), (proxy, queue), )

} // extern "C"

namespace kv::lazy {

bool useLoadedWaylandLibrary()
{
    void* marshal = kWayland.symbol("wl_proxy_marshal_flags");
    if (!marshal)
        return false;
    __atomic_store_n(&kv_wayland_marshal_flags, marshal, __ATOMIC_RELEASE);
    return true;
}

} // namespace kv::lazy

#if defined(__x86_64__)
asm(R"(
    .text
    .globl wl_proxy_marshal_flags
    .hidden wl_proxy_marshal_flags
    .type wl_proxy_marshal_flags, @function
    .p2align 4
wl_proxy_marshal_flags:
    jmp *kv_wayland_marshal_flags(%rip)
    .size wl_proxy_marshal_flags, .-wl_proxy_marshal_flags
)");
#elif defined(__aarch64__)
asm(R"(
    .text
    .globl wl_proxy_marshal_flags
    .hidden wl_proxy_marshal_flags
    .type wl_proxy_marshal_flags, %function
    .p2align 2
wl_proxy_marshal_flags:
    adrp x16, kv_wayland_marshal_flags
    ldr x16, [x16, :lo12:kv_wayland_marshal_flags]
    br x16
    .size wl_proxy_marshal_flags, .-wl_proxy_marshal_flags
)");
#else
#error "wl_proxy_marshal_flags needs a jump stub for this processor"
#endif
