/* The application scan benchmark's peer: GLib reads the desktop entries of the folders in
 * $XDG_DATA_HOME and $XDG_DATA_DIRS through g_app_info_get_all(), in this fresh process, as a
 * GTK launcher does. Prints the number of applications and the milliseconds the call took,
 * measured inside the process so that neither side pays for starting a program. */
#include <gio/gio.h>
#include <stdio.h>
#include <time.h>

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(void)
{
    const double start = nowMs();
    GList* apps = g_app_info_get_all();
    const double elapsed = nowMs() - start;
    printf("%u %.4f\n", g_list_length(apps), elapsed);
    g_list_free_full(apps, g_object_unref);
    return 0;
}
