/* Preloaded into the program by a test: each Wayland object destroyed off the main thread (the
 * toolkit's frame callbacks, as the compositor answers a frame) is forgotten by its caller only
 * some milliseconds later, as when that thread loses its processor on a loaded machine. A window
 * hidden on the main thread meanwhile destroys the same object again, and libwayland aborts: a
 * race of microseconds becomes one a few toggles of a window meet. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>

struct wl_proxy;

void wl_proxy_destroy(struct wl_proxy* proxy)
{
    static void (*destroy)(struct wl_proxy*);
    if (!destroy) {
        /* The toolkit's platform plugin loaded the library privately: reached by its name. */
        void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
        destroy = library ? (void (*)(struct wl_proxy*))dlsym(library, "wl_proxy_destroy") : NULL;
        if (!destroy)
            _exit(97);
    }
    destroy(proxy);
    if (gettid() != getpid())
        usleep(10000);
}
