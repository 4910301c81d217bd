#pragma once
// The X screen as the server holds it, read from the root window in one request. Not as `xwd
// -root` reads it: two windows of one Qt process share a colormap other than the root's, so xwd
// reads each such stack from its lowest window, and a window laid exactly over another of the
// same process comes out in the black the server gives for the covered one.

#include <QImage>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kv::testing {

// `root` (the first screen's root window) at the screen's size; null when the server gave nothing.
inline QImage screenImage(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, ~0u), nullptr);
    if (!reply)
        return {};
    // A copy: the image only borrows the reply's pixels.
    QImage copy = QImage(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32).copy();
    std::free(reply);
    return copy;
}

} // namespace kv::testing
