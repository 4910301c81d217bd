// The X extensions the program's own X11 session speaks beside the toolkit's: the input extension
// (raw key events, the keyboard devices), XTEST (typed and pasted keys), the screen saver's idle
// time and Xinerama's screens. Their client libraries are loaded at the first request, which the
// session's opening makes on its worker thread, so the main thread's start maps none of them.
// Without a library its requests are not sent and have no reply; XTEST, whose requests have no
// reply, counts as present only when its library loads (`xtestLibraryLoads`).
#include "platform/lazy/lazy_xcb_extensions.h"

#include "platform/lazy/lazy_library.h"

#include <xcb/screensaver.h>
#include <xcb/xcbext.h>
#include <xcb/xinerama.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

namespace {
constexpr kv::lazy::Library kXInput("libxcb-xinput.so.0");
constexpr kv::lazy::Library kXTest("libxcb-xtest.so.0");
constexpr kv::lazy::Library kScreenSaver("libxcb-screensaver.so.0");
constexpr kv::lazy::Library kXinerama("libxcb-xinerama.so.0");
} // namespace

extern "C" {

// The extensions as the X server names them. The program exports these records (see
// platform/CMakeLists.txt), so that a library loaded later binds its requests to them rather
// than to records of its own: the connection keeps one answer per record, and a second record
// of the same extension would cost a second question to the server, asked in the middle of
// requests that were sent together so as to wait for their answers once.
xcb_extension_t xcb_input_id = {"XInputExtension", 0};
xcb_extension_t xcb_test_id = {"XTEST", 0};
xcb_extension_t xcb_screensaver_id = {"MIT-SCREEN-SAVER", 0};
xcb_extension_t xcb_xinerama_id = {"XINERAMA", 0};

KV_LAZY_FUNCTION(kXInput, xcb_input_xi_query_version_cookie_t, xcb_input_xi_query_version,
                 (xcb_connection_t * c, uint16_t major, uint16_t minor), (c, major, minor),
                 xcb_input_xi_query_version_cookie_t{})
KV_LAZY_FUNCTION(kXInput, xcb_input_xi_query_version_reply_t*, xcb_input_xi_query_version_reply,
                 (xcb_connection_t * c, xcb_input_xi_query_version_cookie_t cookie, xcb_generic_error_t** e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kXInput, xcb_input_xi_query_device_cookie_t, xcb_input_xi_query_device,
                 (xcb_connection_t * c, xcb_input_device_id_t device), (c, device), xcb_input_xi_query_device_cookie_t{})
KV_LAZY_FUNCTION(kXInput, xcb_input_xi_query_device_reply_t*, xcb_input_xi_query_device_reply,
                 (xcb_connection_t * c, xcb_input_xi_query_device_cookie_t cookie, xcb_generic_error_t** e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kXInput, xcb_input_xi_device_info_iterator_t, xcb_input_xi_query_device_infos_iterator,
                 (const xcb_input_xi_query_device_reply_t* R), (R), xcb_input_xi_device_info_iterator_t{})
KV_LAZY_FUNCTION(kXInput, void, xcb_input_xi_device_info_next, (xcb_input_xi_device_info_iterator_t * i), (i), )
KV_LAZY_FUNCTION(kXInput, char*, xcb_input_xi_device_info_name, (const xcb_input_xi_device_info_t* R), (R), nullptr)
KV_LAZY_FUNCTION(kXInput, int, xcb_input_xi_device_info_name_length, (const xcb_input_xi_device_info_t* R), (R), 0)
KV_LAZY_FUNCTION(kXInput, xcb_void_cookie_t, xcb_input_xi_select_events_checked,
                 (xcb_connection_t * c, xcb_window_t window, uint16_t count, const xcb_input_event_mask_t* masks),
                 (c, window, count, masks), xcb_void_cookie_t{})

KV_LAZY_FUNCTION(kXTest, xcb_void_cookie_t, xcb_test_fake_input,
                 (xcb_connection_t * c, uint8_t type, uint8_t detail, uint32_t time, xcb_window_t root, int16_t rootX,
                  int16_t rootY, uint8_t device),
                 (c, type, detail, time, root, rootX, rootY, device), xcb_void_cookie_t{})

KV_LAZY_FUNCTION(kScreenSaver, xcb_screensaver_query_info_cookie_t, xcb_screensaver_query_info,
                 (xcb_connection_t * c, xcb_drawable_t drawable), (c, drawable), xcb_screensaver_query_info_cookie_t{})
KV_LAZY_FUNCTION(kScreenSaver, xcb_screensaver_query_info_reply_t*, xcb_screensaver_query_info_reply,
                 (xcb_connection_t * c, xcb_screensaver_query_info_cookie_t cookie, xcb_generic_error_t** e),
                 (c, cookie, e), nullptr)

KV_LAZY_FUNCTION(kXinerama, xcb_xinerama_is_active_cookie_t, xcb_xinerama_is_active, (xcb_connection_t * c), (c),
                 xcb_xinerama_is_active_cookie_t{})
KV_LAZY_FUNCTION(kXinerama, xcb_xinerama_is_active_reply_t*, xcb_xinerama_is_active_reply,
                 (xcb_connection_t * c, xcb_xinerama_is_active_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e),
                 nullptr)
KV_LAZY_FUNCTION(kXinerama, xcb_xinerama_query_screens_cookie_t, xcb_xinerama_query_screens, (xcb_connection_t * c), (c),
                 xcb_xinerama_query_screens_cookie_t{})
KV_LAZY_FUNCTION(kXinerama, xcb_xinerama_query_screens_reply_t*, xcb_xinerama_query_screens_reply,
                 (xcb_connection_t * c, xcb_xinerama_query_screens_cookie_t cookie, xcb_generic_error_t** e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kXinerama, xcb_xinerama_screen_info_t*, xcb_xinerama_query_screens_screen_info,
                 (const xcb_xinerama_query_screens_reply_t* R), (R), nullptr)
KV_LAZY_FUNCTION(kXinerama, int, xcb_xinerama_query_screens_screen_info_length,
                 (const xcb_xinerama_query_screens_reply_t* R), (R), 0)

} // extern "C"

namespace kv::lazy {

bool xtestLibraryLoads()
{
    return kXTest.handle() != nullptr;
}

} // namespace kv::lazy
