// libical, which expands the recurrence rules of calendar files and writes new events: loaded at
// the first recurring event or new event. Without it a rule reads as no recurrence (the event
// keeps its first occurrence) and no event text is made, which the calendar reports as an event
// that could not be saved.
#include "platform/lazy/lazy_library.h"

// The headers declared as for a static libical, so that the shims below stay hidden.
#define LIBICAL_ICAL_STATIC_DEFINE
#include <libical/ical.h>

namespace {
constexpr kv::lazy::Library kLibical("libical.so.3");
} // namespace

extern "C" {

KV_LAZY_FUNCTION(kLibical, void, icalerror_set_errors_are_fatal, (int fatal), (fatal), )

KV_LAZY_FUNCTION(kLibical, icalcomponent*, icalcomponent_new, (icalcomponent_kind kind), (kind), nullptr)
KV_LAZY_FUNCTION(kLibical, void, icalcomponent_free, (icalcomponent * component), (component), )
KV_LAZY_FUNCTION(kLibical, void, icalcomponent_add_property, (icalcomponent * component, icalproperty* property),
                 (component, property), )
KV_LAZY_FUNCTION(kLibical, char*, icalcomponent_as_ical_string, (icalcomponent * component), (component), nullptr)

KV_LAZY_FUNCTION(kLibical, icalproperty*, icalproperty_new_dtend, (struct icaltimetype v), (v), nullptr)
KV_LAZY_FUNCTION(kLibical, icalproperty*, icalproperty_new_dtstamp, (struct icaltimetype v), (v), nullptr)
KV_LAZY_FUNCTION(kLibical, icalproperty*, icalproperty_new_dtstart, (struct icaltimetype v), (v), nullptr)
KV_LAZY_FUNCTION(kLibical, icalproperty*, icalproperty_new_summary, (const char* v), (v), nullptr)
KV_LAZY_FUNCTION(kLibical, icalproperty*, icalproperty_new_uid, (const char* v), (v), nullptr)

KV_LAZY_FUNCTION(kLibical, struct icaltimetype, icaltime_null_time, (void), (), icaltimetype{})
KV_LAZY_FUNCTION(kLibical, int, icaltime_is_null_time, (const struct icaltimetype t), (t), 1)
KV_LAZY_FUNCTION(kLibical, struct icaltimetype, icaltime_from_timet_with_zone,
                 (const time_t tm, const int is_date, const icaltimezone* zone), (tm, is_date, zone), icaltimetype{})
KV_LAZY_FUNCTION(kLibical, icaltimezone*, icaltimezone_get_utc_timezone, (void), (), nullptr)

KV_LAZY_FUNCTION(kLibical, struct icaldurationtype, icaldurationtype_from_string, (const char* dur), (dur), icaldurationtype{})
KV_LAZY_FUNCTION(kLibical, int, icaldurationtype_as_int, (struct icaldurationtype duration), (duration), 0)
KV_LAZY_FUNCTION(kLibical, int, icaldurationtype_is_bad_duration, (struct icaldurationtype d), (d), 1)

KV_LAZY_FUNCTION(kLibical, struct icalrecurrencetype, icalrecurrencetype_from_string, (const char* str), (str),
                 [] { icalrecurrencetype none{}; none.freq = ICAL_NO_RECURRENCE; return none; }())
KV_LAZY_FUNCTION(kLibical, icalrecur_iterator*, icalrecur_iterator_new,
                 (struct icalrecurrencetype rule, struct icaltimetype dtstart), (rule, dtstart), nullptr)
KV_LAZY_FUNCTION(kLibical, int, icalrecur_iterator_set_start, (icalrecur_iterator * impl, struct icaltimetype start),
                 (impl, start), 0)
KV_LAZY_FUNCTION(kLibical, struct icaltimetype, icalrecur_iterator_next, (icalrecur_iterator * it), (it), icaltimetype{})
KV_LAZY_FUNCTION(kLibical, void, icalrecur_iterator_free, (icalrecur_iterator * it), (it), )

} // extern "C"
