// A library whose loading its test holds: the constructor waits while the test's
// kv_lazy_test_loading_held() answers nonzero, as a library's constructors can take their time on
// a loaded machine. Loaded into any other program it does nothing.
#include <dlfcn.h>
#include <unistd.h>

__attribute__((constructor)) static void holdTheLoading(void)
{
    int (*held)(void) = (int (*)(void))dlsym(RTLD_DEFAULT, "kv_lazy_test_loading_held");
    if (!held)
        return;
    // A minute at most, should the test have gone without letting it go.
    for (int waited = 0; waited < 60000 && held(); ++waited)
        usleep(1000);
}
