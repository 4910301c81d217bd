// Saves the X screen as a PNG, read from the root window in one request (xwd reads a stack of
// one Qt process's windows through the wrong colormap): x_screenshot OUT.png [x y w h]
#include "testing/x_screen_image.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 3;
    const QImage image = kv::testing::screenImage(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
    if (image.isNull())
        return 4;
    const QImage part = argc >= 6 ? image.copy(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])) : image;
    return part.save(QString::fromLocal8Bit(argv[1])) ? 0 : 5;
}
