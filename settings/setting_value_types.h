#pragma once
// The small choice types of the application settings: a fixed case order, one raw value per
// case (the stored form) and a title for the settings window. The declaration order is the
// picker order, which is not the order of the raw values (`all` comes last with 0).

#include "platform/raw_enum.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kv {

enum class PopToRootTimeout { immediately, afterFive, afterFifteen, afterThirty, afterSixty, afterNinety };
template <>
struct RawEnum<PopToRootTimeout> {
    using Raw = std::int64_t;
    using C = PopToRootTimeout;
    static constexpr std::array cases{std::pair{C::immediately, Raw(0)}, std::pair{C::afterFive, Raw(5)},
                                      std::pair{C::afterFifteen, Raw(15)}, std::pair{C::afterThirty, Raw(30)},
                                      std::pair{C::afterSixty, Raw(60)}, std::pair{C::afterNinety, Raw(90)}};
};

enum class JoinWindow { one, two, five, ten, fifteen };
template <>
struct RawEnum<JoinWindow> {
    using Raw = std::int64_t;
    using C = JoinWindow;
    static constexpr std::array cases{std::pair{C::one, Raw(1)}, std::pair{C::two, Raw(2)}, std::pair{C::five, Raw(5)},
                                      std::pair{C::ten, Raw(10)}, std::pair{C::fifteen, Raw(15)}};
};

enum class MenuBarEvents { today, two, five, ten, thirty };
template <>
struct RawEnum<MenuBarEvents> {
    using Raw = std::int64_t;
    using C = MenuBarEvents;
    static constexpr std::array cases{std::pair{C::today, Raw(0)}, std::pair{C::two, Raw(2)}, std::pair{C::five, Raw(5)},
                                      std::pair{C::ten, Raw(10)}, std::pair{C::thirty, Raw(30)}};
};

enum class CalendarMenuBarDisplay { disabled, meetingIcon, meetingTitle };
template <>
struct RawEnum<CalendarMenuBarDisplay> {
    using Raw = std::int64_t;
    using C = CalendarMenuBarDisplay;
    static constexpr std::array cases{std::pair{C::disabled, Raw(0)}, std::pair{C::meetingIcon, Raw(1)},
                                      std::pair{C::meetingTitle, Raw(2)}};
};

enum class CalendarLauncherLimit { one, three, five, all };
template <>
struct RawEnum<CalendarLauncherLimit> {
    using Raw = std::int64_t;
    using C = CalendarLauncherLimit;
    static constexpr std::array cases{std::pair{C::one, Raw(1)}, std::pair{C::three, Raw(3)}, std::pair{C::five, Raw(5)},
                                      std::pair{C::all, Raw(0)}};
};

enum class HideCurrentEvent { dontHide, automatically, afterFive, afterTen, afterThirty };
template <>
struct RawEnum<HideCurrentEvent> {
    using Raw = std::int64_t;
    using C = HideCurrentEvent;
    static constexpr std::array cases{std::pair{C::dontHide, Raw(-1)}, std::pair{C::automatically, Raw(0)},
                                      std::pair{C::afterFive, Raw(5)}, std::pair{C::afterTen, Raw(10)},
                                      std::pair{C::afterThirty, Raw(30)}};
};

enum class AppAppearance { system, light, dark };
template <>
struct RawEnum<AppAppearance> {
    using Raw = std::string_view;
    using C = AppAppearance;
    static constexpr std::array cases{std::pair{C::system, Raw("system")}, std::pair{C::light, Raw("light")},
                                      std::pair{C::dark, Raw("dark")}};
};

enum class AppLanguage { english, german, spanish, french, japanese, korean, portuguese, russian, chineseSimplified };
template <>
struct RawEnum<AppLanguage> {
    using Raw = std::string_view;
    using C = AppLanguage;
    static constexpr std::array cases{std::pair{C::english, Raw("en")},    std::pair{C::german, Raw("de")},
                                      std::pair{C::spanish, Raw("es")},    std::pair{C::french, Raw("fr")},
                                      std::pair{C::japanese, Raw("ja")},   std::pair{C::korean, Raw("ko")},
                                      std::pair{C::portuguese, Raw("pt")}, std::pair{C::russian, Raw("ru")},
                                      std::pair{C::chineseSimplified, Raw("zh-Hans")}};
};

// The scheme of the program's deep links, the one its desktop entry registers as
// x-scheme-handler; fixed for the life of the process.
QString urlScheme();

// The localized title shown in a picker, looked up at each call in the current translation.
QString title(PopToRootTimeout value);
QString title(JoinWindow value);
QString title(MenuBarEvents value);
QString title(CalendarMenuBarDisplay value);
QString title(CalendarLauncherLimit value);
QString title(HideCurrentEvent value);
QString title(AppAppearance value);
// The language's own name in its own script, never translated.
QString languageName(AppLanguage value);

} // namespace kv
