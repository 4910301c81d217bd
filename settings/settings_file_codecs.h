/*
 * Converts setting values to and from SettingsFileJSON through specialisations of one template,
 * picked at compile time from the value's type. Scalars test the kind of the JSON value and take
 * it or return nothing. Enumerations go through a table, either FileTokens or RawEnum, and two
 * concepts make sure just one of these applies. Optionals and lists hand their content to the
 * codec of the inner type, so a refusal deep inside travels outward and refuses the whole value.
 * Nothing here knows about keys or issues.
 */
#pragma once
// How each value type of the settings is written into settings.json and read back. A codec
// never fails on writing; on reading it only refuses (nothing), and the caller turns that
// into an issue. Kinds never mix: the text "5" is not the number 5, 1 is not true.
//
//   FileCodec<T>::encode(value) -> SettingsFileJSON
//   FileCodec<T>::decode(json)  -> std::optional<T>
//
// Enumerations are written by raw value (RawEnum) or, for the amounts that read better as
// numbers with a word for the odd case, by token (FileTokens).

#include "settings/app_settings.h"
#include "settings/settings_file_json.h"

#include "platform/numbers.h"

#include <QStringList>

#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace kv {

// A token: a number or a text.
struct FileToken {
    // Tells which of the other two members counts: number when true, text when false. n() and t()
    // keep the unused one at zero or empty.
    bool isNumber;
    double number;
    std::string_view text;
    static constexpr FileToken n(double v) { return {true, v, {}}; }
    static constexpr FileToken t(std::string_view v) { return {false, 0, v}; }
    // Builds the JSON value that is both written to the file and compared against on reading, so
    // the two directions can't drift apart. The text is passed with its size because a string_view
    // need not end in a zero byte.
    SettingsFileJSON json() const
    {
        return isNumber ? SettingsFileJSON(number) : SettingsFileJSON(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
};

// Left without a body on purpose of the TokenEnum concept: an enumeration with no specialisation
// has no cases member, so the concept is false for it.
template <typename E>
struct FileTokens; // specialised for the token enumerations: cases in declaration order

// The aliases T and C exist so that the rows can be written briefly, C being the enumeration
// itself. The array type is deduced from the rows, so they must all be pairs of the same two
// types, and there must be at least one.
#define KV_TOKENS(E, ...)                                                   \
    template <>                                                             \
    struct FileTokens<E> {                                                  \
        using T = FileToken;                                                \
        using C = E;                                                        \
        static constexpr std::array cases{__VA_ARGS__};                     \
    };

// Tokens within one table must differ, since reading stops at the first match. Changing a token
// changes the file format: a file that holds 30 for thirtyMinutes is refused once no row has the
// number 30.
KV_TOKENS(AINewChatAfter, std::pair{C::twoMinutes, T::n(2)}, std::pair{C::fiveMinutes, T::n(5)},
          std::pair{C::tenMinutes, T::n(10)}, std::pair{C::thirtyMinutes, T::n(30)}, std::pair{C::never, T::t("never")})
KV_TOKENS(AIOpensTo, std::pair{C::recent, T::t("recent")}, std::pair{C::newConversation, T::t("newConversation")})
KV_TOKENS(AIRetention, std::pair{C::week, T::n(7)}, std::pair{C::month, T::n(30)}, std::pair{C::threeMonths, T::n(90)},
          std::pair{C::forever, T::t("forever")})
KV_TOKENS(AIToolRounds, std::pair{C::ten, T::n(10)}, std::pair{C::twentyFive, T::n(25)}, std::pair{C::fifty, T::n(50)},
          std::pair{C::hundred, T::n(100)}, std::pair{C::unlimited, T::t("unlimited")})
KV_TOKENS(CalendarLauncherLimit, std::pair{C::one, T::n(1)}, std::pair{C::three, T::n(3)}, std::pair{C::five, T::n(5)},
          std::pair{C::all, T::t("all")})
KV_TOKENS(CalendarMenuBarDisplay, std::pair{C::disabled, T::t("disabled")}, std::pair{C::meetingIcon, T::t("meetingIcon")},
          std::pair{C::meetingTitle, T::t("meetingTitle")})
KV_TOKENS(ClipboardRetention, std::pair{C::day, T::n(1)}, std::pair{C::week, T::n(7)}, std::pair{C::month, T::n(30)},
          std::pair{C::threeMonths, T::n(90)}, std::pair{C::sixMonths, T::n(180)}, std::pair{C::year, T::n(365)},
          std::pair{C::forever, T::t("forever")})
KV_TOKENS(HideCurrentEvent, std::pair{C::dontHide, T::t("never")}, std::pair{C::automatically, T::n(0)},
          std::pair{C::afterFive, T::n(5)}, std::pair{C::afterTen, T::n(10)}, std::pair{C::afterThirty, T::n(30)})
KV_TOKENS(MeetingSpan, std::pair{C::today, T::t("today")}, std::pair{C::todayAndTomorrow, T::t("todayAndTomorrow")},
          std::pair{C::nextSevenDays, T::t("nextSevenDays")})
KV_TOKENS(MenuBarEvents, std::pair{C::today, T::t("today")}, std::pair{C::two, T::n(2)}, std::pair{C::five, T::n(5)},
          std::pair{C::ten, T::n(10)}, std::pair{C::thirty, T::n(30)})
#undef KV_TOKENS

template <typename E>
concept TokenEnum = requires { FileTokens<E>::cases; };
// Leaving out token enumerations keeps the two enumeration codecs apart. An enumeration with both
// tables would otherwise match both specialisations, and neither is more specialised than the
// other.
template <typename E>
concept RawValueEnum = std::is_enum_v<E> && !TokenEnum<E> && requires { RawEnum<E>::cases; };

// Declared without a body, so using a type that has no codec stops the build rather than failing
// at run time.
template <typename T>
struct FileCodec;

template <>
struct FileCodec<bool> {
    static SettingsFileJSON encode(bool v) { return v; }
    static std::optional<bool> decode(const SettingsFileJSON& j)
    {
        // asBool() gives a null pointer for any other kind, which is how 1 and "true" are turned
        // away.
        if (const bool* b = j.asBool())
            return *b;
        return std::nullopt;
    }
};

template <>
struct FileCodec<std::int64_t> {
    // JSON numbers are held as double, which represents whole numbers exactly up to a magnitude of
    // 2^53.
    static SettingsFileJSON encode(std::int64_t v) { return SettingsFileJSON(static_cast<double>(v)); }
    // Only a finite whole number in the signed 64-bit range; never rounded or clamped.
    static std::optional<std::int64_t> decode(const SettingsFileJSON& j)
    {
        const double* d = j.asNumber();
        if (!d)
            return std::nullopt;
        // The range and wholeness test happens before the value becomes an integer: 12.0 gives 12,
        // while 12.5 and 9.3e18 give nothing.
        return checkedInt64(*d);
    }
};

template <>
struct FileCodec<QString> {
    static SettingsFileJSON encode(const QString& v) { return v; }
    static std::optional<QString> decode(const SettingsFileJSON& j)
    {
        if (const QString* s = j.asString())
            return *s;
        return std::nullopt;
    }
};

// Order and duplicates are kept in both directions, and an empty list is a valid value, distinct
// from null.
template <>
struct FileCodec<QStringList> {
    static SettingsFileJSON encode(const QStringList& v)
    {
        SettingsFileJSON::Array a;
        for (const QString& s : v)
            a.emplace_back(s);
        return a;
    }
    // One element of another kind refuses the whole list.
    static std::optional<QStringList> decode(const SettingsFileJSON& j)
    {
        const auto* a = j.asArray();
        if (!a)
            return std::nullopt;
        QStringList list;
        for (const auto& e : *a) {
            const QString* s = e.asString();
            if (!s)
                return std::nullopt;
            list.push_back(*s);
        }
        return list;
    }
};

// Lets a setting be absent. The inner codec never sees null, so it needs no rule for it.
template <typename T>
struct FileCodec<std::optional<T>> {
    static SettingsFileJSON encode(const std::optional<T>& v) { return v ? FileCodec<T>::encode(*v) : SettingsFileJSON::null(); }
    // null is absence; anything else is handed to the element's codec. The outer optional
    // says whether the form was accepted.
    static std::optional<std::optional<T>> decode(const SettingsFileJSON& j)
    {
        // Accepted and absent: the outer optional is filled and the inner one is empty. Returning
        // nullopt here would mean refusal instead.
        if (j.isNull())
            return std::optional<T>();
        auto v = FileCodec<T>::decode(j);
        if (!v)
            return std::nullopt;
        return std::optional<T>(std::move(*v));
    }
};

// Handles enumerations whose raw values are either texts or numbers; the choice is made at compile
// time from RawOf.
template <RawValueEnum E>
struct FileCodec<E> {
    static SettingsFileJSON encode(E v)
    {
        const auto raw = rawValue(v);
        if constexpr (std::is_same_v<RawOf<E>, std::string_view>)
            return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
        else
            return SettingsFileJSON(static_cast<double>(raw));
    }
    // Kind first, then lookup: a form of the right kind still gives nothing when no case has that
    // raw value, and letter case matters, so "Dark" is not "dark".
    static std::optional<E> decode(const SettingsFileJSON& j)
    {
        if constexpr (std::is_same_v<RawOf<E>, std::string_view>) {
            const QString* s = j.asString();
            if (!s)
                return std::nullopt;
            // The string needs a name because the view passed on the next line points into it.
            const std::string text = s->toStdString();
            return fromRawValue<E>(std::string_view(text));
        } else {
            // Going through the integer codec refuses fractions and huge numbers before the
            // lookup, so 9.3e18 never reaches a cast.
            const auto n = FileCodec<std::int64_t>::decode(j);
            if (!n)
                return std::nullopt;
            return fromRawValue<E>(*n);
        }
    }
};

template <TokenEnum E>
struct FileCodec<E> {
    static SettingsFileJSON encode(E v)
    {
        for (const auto& [c, token] : FileTokens<E>::cases) {
            if (c == v)
                return token.json();
        }
        // Reached only for a value without a row in the table. No token is null, so decode refuses
        // this form again.
        return SettingsFileJSON::null();
    }
    // The first case, in declaration order, whose token equals the form.
    static std::optional<E> decode(const SettingsFileJSON& j)
    {
        for (const auto& [c, token] : FileTokens<E>::cases) {
            // The comparison covers kind and value: 30 and 30.0 are the same double and both
            // match, while the text "30" doesn't match the number 30.
            if (token.json() == j)
                return c;
        }
        return std::nullopt;
    }
};

// Limited to raw-value enumerations, so a list of token enumerations has no codec and doesn't
// compile.
template <typename E>
    requires RawValueEnum<E>
struct FileCodec<std::vector<E>> {
    static SettingsFileJSON encode(const std::vector<E>& v)
    {
        SettingsFileJSON::Array a;
        for (E e : v)
            a.push_back(FileCodec<E>::encode(e));
        return a;
    }
    // One element that isn't a known case refuses the whole list, so a partly read list is never
    // returned. Repeated elements pass, so a setting that forbids them must check for that after
    // decoding.
    static std::optional<std::vector<E>> decode(const SettingsFileJSON& j)
    {
        const auto* a = j.asArray();
        if (!a)
            return std::nullopt;
        std::vector<E> list;
        for (const auto& e : *a) {
            auto v = FileCodec<E>::decode(e);
            if (!v)
                return std::nullopt;
            list.push_back(*v);
        }
        return list;
    }
};

} // namespace kv
