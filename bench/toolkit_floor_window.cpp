// The toolkit floor of the start benchmark: a bare Qt Widgets window of each form
// (bench/bare_window.h), started in the same turns as the program and rofi, so that its start
// reads what the toolkit alone costs before any of the program's own work.
//
//   toolkit_floor_window compact|expanded|framed
#include "bench/bare_window.h"

int main(int argc, char** argv)
{
    return kv::bench::showBareWindow(argc, argv, argc > 1 ? argv[1] : "compact");
}
