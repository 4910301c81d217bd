// AT-SPI, through which snippets read and edit other programs' text fields: loaded at the first
// use of the accessibility bus, with GObject, libffi and the X input libraries it brings. Without
// it the accessibility bus does not start (atspi_init fails), as when the desktop runs none, and
// every read finds nothing. GLib itself comes with Qt Core and is linked as usual.
#include "platform/lazy/lazy_library.h"

#include <atspi/atspi.h>

// GLib wraps the function in a macro that keeps the argument's type; this file defines the function.
#undef g_object_ref

namespace {
constexpr kv::lazy::Library kAtspi("libatspi.so.0");
constexpr kv::lazy::Library kGObject("libgobject-2.0.so.0");
} // namespace

extern "C" {

// 0 is success and 1 an earlier start; anything above is a failure.
KV_LAZY_FUNCTION(kAtspi, int, atspi_init, (void), (), 2)
KV_LAZY_FUNCTION(kAtspi, void, atspi_set_timeout, (gint val, gint startup_time), (val, startup_time), )
KV_LAZY_FUNCTION(kAtspi, void, atspi_set_main_context, (GMainContext * context), (context), )
KV_LAZY_FUNCTION(kAtspi, AtspiAccessible*, atspi_get_desktop, (gint i), (i), nullptr)
KV_LAZY_FUNCTION(kAtspi, GType, atspi_event_get_type, (void), (), G_TYPE_INVALID)

KV_LAZY_FUNCTION(kAtspi, AtspiEventListener*, atspi_event_listener_new,
                 (AtspiEventListenerCB callback, gpointer user_data, GDestroyNotify callback_destroyed),
                 (callback, user_data, callback_destroyed), nullptr)
KV_LAZY_FUNCTION(kAtspi, gboolean, atspi_event_listener_register,
                 (AtspiEventListener * listener, const gchar* event_type, GError** error), (listener, event_type, error), FALSE)
KV_LAZY_FUNCTION(kAtspi, gboolean, atspi_event_listener_deregister,
                 (AtspiEventListener * listener, const gchar* event_type, GError** error), (listener, event_type, error), FALSE)

KV_LAZY_FUNCTION(kAtspi, AtspiAccessible*, atspi_accessible_get_application, (AtspiAccessible * obj, GError** error),
                 (obj, error), nullptr)
KV_LAZY_FUNCTION(kAtspi, gchar*, atspi_accessible_get_name, (AtspiAccessible * obj, GError** error), (obj, error), nullptr)
KV_LAZY_FUNCTION(kAtspi, AtspiAccessible*, atspi_accessible_get_child_at_index,
                 (AtspiAccessible * obj, gint child_index, GError** error), (obj, child_index, error), nullptr)
KV_LAZY_FUNCTION(kAtspi, gint, atspi_accessible_get_child_count, (AtspiAccessible * obj, GError** error), (obj, error), -1)
KV_LAZY_FUNCTION(kAtspi, AtspiEditableText*, atspi_accessible_get_editable_text_iface, (AtspiAccessible * obj), (obj), nullptr)
KV_LAZY_FUNCTION(kAtspi, guint, atspi_accessible_get_process_id, (AtspiAccessible * accessible, GError** error),
                 (accessible, error), 0)
KV_LAZY_FUNCTION(kAtspi, AtspiRole, atspi_accessible_get_role, (AtspiAccessible * obj, GError** error), (obj, error),
                 ATSPI_ROLE_INVALID)
KV_LAZY_FUNCTION(kAtspi, AtspiStateSet*, atspi_accessible_get_state_set, (AtspiAccessible * obj), (obj), nullptr)
KV_LAZY_FUNCTION(kAtspi, AtspiText*, atspi_accessible_get_text_iface, (AtspiAccessible * obj), (obj), nullptr)
KV_LAZY_FUNCTION(kAtspi, gchar*, atspi_accessible_get_toolkit_name, (AtspiAccessible * obj, GError** error), (obj, error), nullptr)
KV_LAZY_FUNCTION(kAtspi, gboolean, atspi_state_set_contains, (AtspiStateSet * set, AtspiStateType state), (set, state), FALSE)

KV_LAZY_FUNCTION(kAtspi, gboolean, atspi_editable_text_delete_text,
                 (AtspiEditableText * obj, gint start_pos, gint end_pos, GError** error), (obj, start_pos, end_pos, error), FALSE)
KV_LAZY_FUNCTION(kAtspi, gboolean, atspi_editable_text_insert_text,
                 (AtspiEditableText * obj, gint position, const gchar* text, gint length, GError** error),
                 (obj, position, text, length, error), FALSE)
KV_LAZY_FUNCTION(kAtspi, gint, atspi_text_get_caret_offset, (AtspiText * obj, GError** error), (obj, error), -1)
KV_LAZY_FUNCTION(kAtspi, gint, atspi_text_get_character_count, (AtspiText * obj, GError** error), (obj, error), -1)
KV_LAZY_FUNCTION(kAtspi, gint, atspi_text_get_n_selections, (AtspiText * obj, GError** error), (obj, error), 0)
KV_LAZY_FUNCTION(kAtspi, AtspiRange*, atspi_text_get_selection, (AtspiText * obj, gint selection_num, GError** error),
                 (obj, selection_num, error), nullptr)
KV_LAZY_FUNCTION(kAtspi, gchar*, atspi_text_get_text, (AtspiText * obj, gint start_offset, gint end_offset, GError** error),
                 (obj, start_offset, end_offset, error), nullptr)
KV_LAZY_FUNCTION(kAtspi, gboolean, atspi_text_set_caret_offset, (AtspiText * obj, gint new_offset, GError** error),
                 (obj, new_offset, error), FALSE)

// Objects to reference or free only ever come from a loaded AT-SPI, so GObject is there by then.
KV_LAZY_FUNCTION(kGObject, gpointer, g_object_ref, (gpointer object), (object), object)
KV_LAZY_FUNCTION(kGObject, void, g_object_unref, (gpointer object), (object), )
KV_LAZY_FUNCTION(kGObject, void, g_boxed_free, (GType boxed_type, gpointer boxed), (boxed_type, boxed), )

} // extern "C"
