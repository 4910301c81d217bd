// Saves the X screen as a PNG, read from the root window in one request (xwd reads a stack of
// one Qt process's windows through the wrong colormap): x_screenshot OUT.png [x y w h]
#include <QImage>

#include <xcb/xcb.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 3;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, ~0u),
        nullptr);
    if (!reply)
        return 4;
    QImage image(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32);
    QImage copy = argc >= 6 ? image.copy(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])) : image.copy();
    std::free(reply);
    return copy.save(QString::fromLocal8Bit(argv[1])) ? 0 : 5;
}
