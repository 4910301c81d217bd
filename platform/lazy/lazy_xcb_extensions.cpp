// The X extensions the program's own X11 session speaks beside the toolkit's: the input extension
// (raw key events, the keyboard devices), XTEST (typed and pasted keys), the screen saver's idle
// time, Xinerama's screens, RandR's monitors, XFixes's selection news and XKB's keyboard (through
// libxkbcommon-x11, which reads the keymap with it). Their client libraries are loaded at the first request, which the
// session's opening makes on its worker thread, so the main thread's start maps none of them.
// Without a library its requests are not sent and have no reply; XTEST, whose requests have no
// reply, counts as present only when its library loads (`xtestLibraryLoads`).
#include "platform/lazy/lazy_xcb_extensions.h"

#include "platform/lazy/lazy_library.h"

#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>
#include <xcb/xinerama.h>
#include <xcb/xinput.h>
// xcb's XKB header names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace {
constexpr kv::lazy::Library kXInput("libxcb-xinput.so.0");
constexpr kv::lazy::Library kXTest("libxcb-xtest.so.0");
constexpr kv::lazy::Library kScreenSaver("libxcb-screensaver.so.0");
constexpr kv::lazy::Library kXinerama("libxcb-xinerama.so.0");
// The toolkit's X11 plugin needs these four too and loads them as it is loaded; the session's
// worker, which asks first, has them at its first request, and the start's loading before main()
// maps none of them.
constexpr kv::lazy::Library kRandr("libxcb-randr.so.0");
constexpr kv::lazy::Library kXFixes("libxcb-xfixes.so.0");
constexpr kv::lazy::Library kXkb("libxcb-xkb.so.1");
constexpr kv::lazy::Library kXkbX11("libxkbcommon-x11.so.0");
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
xcb_extension_t xcb_randr_id = {"RANDR", 0};
xcb_extension_t xcb_xfixes_id = {"XFIXES", 0};
xcb_extension_t xcb_xkb_id = {"XKEYBOARD", 0};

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

KV_LAZY_FUNCTION(kRandr, xcb_randr_get_crtc_info_cookie_t, xcb_randr_get_crtc_info,
                 (xcb_connection_t *c, xcb_randr_crtc_t crtc, xcb_timestamp_t config_timestamp),
                 (c, crtc, config_timestamp), xcb_randr_get_crtc_info_cookie_t{})
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_crtc_info_reply_t*, xcb_randr_get_crtc_info_reply,
                 (xcb_connection_t *c, xcb_randr_get_crtc_info_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_monitors_cookie_t, xcb_randr_get_monitors,
                 (xcb_connection_t *c, xcb_window_t window, uint8_t get_active),
                 (c, window, get_active), xcb_randr_get_monitors_cookie_t{})
KV_LAZY_FUNCTION(kRandr, xcb_randr_monitor_info_iterator_t, xcb_randr_get_monitors_monitors_iterator,
                 (const xcb_randr_get_monitors_reply_t *R), (R), xcb_randr_monitor_info_iterator_t{})
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_monitors_reply_t*, xcb_randr_get_monitors_reply,
                 (xcb_connection_t *c, xcb_randr_get_monitors_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_output_info_cookie_t, xcb_randr_get_output_info,
                 (xcb_connection_t *c, xcb_randr_output_t output, xcb_timestamp_t config_timestamp),
                 (c, output, config_timestamp), xcb_randr_get_output_info_cookie_t{})
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_output_info_reply_t*, xcb_randr_get_output_info_reply,
                 (xcb_connection_t *c, xcb_randr_get_output_info_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_output_primary_cookie_t, xcb_randr_get_output_primary,
                 (xcb_connection_t *c, xcb_window_t window), (c, window), xcb_randr_get_output_primary_cookie_t{})
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_output_primary_reply_t*, xcb_randr_get_output_primary_reply,
                 (xcb_connection_t *c, xcb_randr_get_output_primary_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_output_property_cookie_t, xcb_randr_get_output_property,
                 (xcb_connection_t *c, xcb_randr_output_t output, xcb_atom_t property, xcb_atom_t type, uint32_t long_offset, uint32_t long_length, uint8_t _delete, uint8_t pending),
                 (c, output, property, type, long_offset, long_length, _delete, pending), xcb_randr_get_output_property_cookie_t{})
KV_LAZY_FUNCTION(kRandr, uint8_t*, xcb_randr_get_output_property_data,
                 (const xcb_randr_get_output_property_reply_t *R), (R), nullptr)
KV_LAZY_FUNCTION(kRandr, int, xcb_randr_get_output_property_data_length,
                 (const xcb_randr_get_output_property_reply_t *R), (R), 0)
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_output_property_reply_t*, xcb_randr_get_output_property_reply,
                 (xcb_connection_t *c, xcb_randr_get_output_property_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_screen_resources_current_cookie_t, xcb_randr_get_screen_resources_current,
                 (xcb_connection_t *c, xcb_window_t window),
                 (c, window), xcb_randr_get_screen_resources_current_cookie_t{})
KV_LAZY_FUNCTION(kRandr, xcb_randr_output_t*, xcb_randr_get_screen_resources_current_outputs,
                 (const xcb_randr_get_screen_resources_current_reply_t *R), (R), nullptr)
KV_LAZY_FUNCTION(kRandr, int, xcb_randr_get_screen_resources_current_outputs_length,
                 (const xcb_randr_get_screen_resources_current_reply_t *R), (R), 0)
KV_LAZY_FUNCTION(kRandr, xcb_randr_get_screen_resources_current_reply_t*, xcb_randr_get_screen_resources_current_reply,
                 (xcb_connection_t *c, xcb_randr_get_screen_resources_current_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kRandr, void, xcb_randr_monitor_info_next, (xcb_randr_monitor_info_iterator_t *i), (i), )
KV_LAZY_FUNCTION(kRandr, xcb_randr_output_t*, xcb_randr_monitor_info_outputs,
                 (const xcb_randr_monitor_info_t *R), (R), nullptr)
KV_LAZY_FUNCTION(kRandr, int, xcb_randr_monitor_info_outputs_length, (const xcb_randr_monitor_info_t *R), (R), 0)
KV_LAZY_FUNCTION(kRandr, xcb_randr_query_version_cookie_t, xcb_randr_query_version,
                 (xcb_connection_t *c, uint32_t major_version, uint32_t minor_version),
                 (c, major_version, minor_version), xcb_randr_query_version_cookie_t{})
KV_LAZY_FUNCTION(kRandr, xcb_randr_query_version_reply_t*, xcb_randr_query_version_reply,
                 (xcb_connection_t *c, xcb_randr_query_version_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)

KV_LAZY_FUNCTION(kXFixes, xcb_xfixes_query_version_cookie_t, xcb_xfixes_query_version,
                 (xcb_connection_t *c, uint32_t client_major_version, uint32_t client_minor_version),
                 (c, client_major_version, client_minor_version), xcb_xfixes_query_version_cookie_t{})
KV_LAZY_FUNCTION(kXFixes, xcb_xfixes_query_version_reply_t*, xcb_xfixes_query_version_reply,
                 (xcb_connection_t *c, xcb_xfixes_query_version_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kXFixes, xcb_void_cookie_t, xcb_xfixes_select_selection_input,
                 (xcb_connection_t *c, xcb_window_t window, xcb_atom_t selection, uint32_t event_mask),
                 (c, window, selection, event_mask), xcb_void_cookie_t{})

KV_LAZY_FUNCTION(kXkb, xcb_xkb_get_controls_cookie_t, xcb_xkb_get_controls,
                 (xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec),
                 (c, deviceSpec), xcb_xkb_get_controls_cookie_t{})
KV_LAZY_FUNCTION(kXkb, xcb_xkb_get_controls_reply_t*, xcb_xkb_get_controls_reply,
                 (xcb_connection_t *c, xcb_xkb_get_controls_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kXkb, xcb_xkb_get_map_cookie_t, xcb_xkb_get_map,
                 (xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec, uint16_t full, uint16_t partial, uint8_t firstType, uint8_t nTypes, xcb_keycode_t firstKeySym, uint8_t nKeySyms, xcb_keycode_t firstKeyAction, uint8_t nKeyActions, xcb_keycode_t firstKeyBehavior, uint8_t nKeyBehaviors, uint16_t virtualMods, xcb_keycode_t firstKeyExplicit, uint8_t nKeyExplicit, xcb_keycode_t firstModMapKey, uint8_t nModMapKeys, xcb_keycode_t firstVModMapKey, uint8_t nVModMapKeys),
                 (c, deviceSpec, full, partial, firstType, nTypes, firstKeySym, nKeySyms, firstKeyAction, nKeyActions, firstKeyBehavior, nKeyBehaviors, virtualMods, firstKeyExplicit, nKeyExplicit, firstModMapKey, nModMapKeys, firstVModMapKey, nVModMapKeys), xcb_xkb_get_map_cookie_t{})
KV_LAZY_FUNCTION(kXkb, void*, xcb_xkb_get_map_map, (const xcb_xkb_get_map_reply_t *R), (R), nullptr)
KV_LAZY_FUNCTION(kXkb, int, xcb_xkb_get_map_map_unpack,
                 (const void *_buffer, uint8_t nTypes, uint8_t nKeySyms, uint8_t nKeyActions, uint16_t totalActions, uint8_t totalKeyBehaviors, uint16_t virtualMods, uint8_t totalKeyExplicit, uint8_t totalModMapKeys, uint8_t totalVModMapKeys, uint16_t present, xcb_xkb_get_map_map_t *_aux),
                 (_buffer, nTypes, nKeySyms, nKeyActions, totalActions, totalKeyBehaviors, virtualMods, totalKeyExplicit, totalModMapKeys, totalVModMapKeys, present, _aux), 0)
KV_LAZY_FUNCTION(kXkb, xcb_xkb_get_map_reply_t*, xcb_xkb_get_map_reply,
                 (xcb_connection_t *c, xcb_xkb_get_map_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kXkb, xcb_xkb_get_state_cookie_t, xcb_xkb_get_state,
                 (xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec), (c, deviceSpec), xcb_xkb_get_state_cookie_t{})
KV_LAZY_FUNCTION(kXkb, xcb_xkb_get_state_reply_t*, xcb_xkb_get_state_reply,
                 (xcb_connection_t *c, xcb_xkb_get_state_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kXkb, xcb_void_cookie_t, xcb_xkb_latch_lock_state,
                 (xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec, uint8_t affectModLocks, uint8_t modLocks, uint8_t lockGroup, uint8_t groupLock, uint8_t affectModLatches, uint8_t latchGroup, uint16_t groupLatch),
                 (c, deviceSpec, affectModLocks, modLocks, lockGroup, groupLock, affectModLatches, latchGroup, groupLatch), xcb_void_cookie_t{})
KV_LAZY_FUNCTION(kXkb, xcb_void_cookie_t, xcb_xkb_latch_lock_state_checked,
                 (xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec, uint8_t affectModLocks, uint8_t modLocks, uint8_t lockGroup, uint8_t groupLock, uint8_t affectModLatches, uint8_t latchGroup, uint16_t groupLatch),
                 (c, deviceSpec, affectModLocks, modLocks, lockGroup, groupLock, affectModLatches, latchGroup, groupLatch), xcb_void_cookie_t{})
KV_LAZY_FUNCTION(kXkb, xcb_xkb_per_client_flags_cookie_t, xcb_xkb_per_client_flags,
                 (xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec, uint32_t change, uint32_t value, uint32_t ctrlsToChange, uint32_t autoCtrls, uint32_t autoCtrlsValues),
                 (c, deviceSpec, change, value, ctrlsToChange, autoCtrls, autoCtrlsValues), xcb_xkb_per_client_flags_cookie_t{})
KV_LAZY_FUNCTION(kXkb, xcb_xkb_per_client_flags_reply_t*, xcb_xkb_per_client_flags_reply,
                 (xcb_connection_t *c, xcb_xkb_per_client_flags_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)
KV_LAZY_FUNCTION(kXkb, xcb_void_cookie_t, xcb_xkb_select_events_aux,
                 (xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec, uint16_t affectWhich, uint16_t clear, uint16_t selectAll, uint16_t affectMap, uint16_t map, const xcb_xkb_select_events_details_t *details),
                 (c, deviceSpec, affectWhich, clear, selectAll, affectMap, map, details), xcb_void_cookie_t{})
KV_LAZY_FUNCTION(kXkb, xcb_xkb_use_extension_cookie_t, xcb_xkb_use_extension,
                 (xcb_connection_t *c, uint16_t wantedMajor, uint16_t wantedMinor),
                 (c, wantedMajor, wantedMinor), xcb_xkb_use_extension_cookie_t{})
KV_LAZY_FUNCTION(kXkb, xcb_xkb_use_extension_reply_t*, xcb_xkb_use_extension_reply,
                 (xcb_connection_t *c, xcb_xkb_use_extension_cookie_t cookie, xcb_generic_error_t **e),
                 (c, cookie, e), nullptr)

KV_LAZY_FUNCTION(kXkbX11, struct xkb_keymap*, xkb_x11_keymap_new_from_device,
                 (struct xkb_context *context, xcb_connection_t *connection, int32_t device_id, enum xkb_keymap_compile_flags flags),
                 (context, connection, device_id, flags), nullptr)
KV_LAZY_FUNCTION(kXkbX11, int32_t, xkb_x11_get_core_keyboard_device_id, (xcb_connection_t * connection), (connection), -1)
KV_LAZY_FUNCTION(kXkbX11, int, xkb_x11_setup_xkb_extension,
                 (xcb_connection_t *connection, uint16_t major_xkb_version, uint16_t minor_xkb_version, enum xkb_x11_setup_xkb_extension_flags flags, uint16_t *major_xkb_version_out, uint16_t *minor_xkb_version_out, uint8_t *base_event_out, uint8_t *base_error_out),
                 (connection, major_xkb_version, minor_xkb_version, flags, major_xkb_version_out, minor_xkb_version_out, base_event_out, base_error_out), 0)
KV_LAZY_FUNCTION(kXkbX11, struct xkb_state*, xkb_x11_state_new_from_device,
                 (struct xkb_keymap *keymap, xcb_connection_t *connection, int32_t device_id),
                 (keymap, connection, device_id), nullptr)

} // extern "C"

namespace kv::lazy {

bool xtestLibraryLoads()
{
    return kXTest.handle() != nullptr;
}

} // namespace kv::lazy
