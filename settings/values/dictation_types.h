/*
 * Gives each dictation choice a fixed raw value through a RawEnum specialisation holding a
 * compile-time table of pairs. The idle release is stored as a whole number and the other choices
 * as text. The raw values are written out in the tables and don't depend on the order of the
 * enumerators, so reordering an enum leaves them unchanged, while editing a raw value changes what
 * stored settings have to match.
 */
#pragma once
// Dictation choices as the application settings store them.

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class DictationDestination { paste, copy, both };

template <>
struct RawEnum<DictationDestination> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{DictationDestination::paste, Raw("paste")},
        std::pair{DictationDestination::copy, Raw("copy")},
        std::pair{DictationDestination::both, Raw("both")},
    };
};

// Minutes of idleness after which the speech worker is let go (0: never).
enum class DictationIdleRelease { never, oneMinute, twoMinutes, fiveMinutes, tenMinutes, fifteenMinutes, twentyMinutes, thirtyMinutes, oneHour };

template <>
struct RawEnum<DictationIdleRelease> {
    using Raw = std::int64_t;
    // The unit is minutes throughout, so one hour is 60. The 0 of never is not a wait of no
    // minutes: taken as a plain duration it would mean letting go at once, the opposite of its
    // meaning.
    static constexpr std::array cases{
        std::pair{DictationIdleRelease::never, Raw(0)},           std::pair{DictationIdleRelease::oneMinute, Raw(1)},
        std::pair{DictationIdleRelease::twoMinutes, Raw(2)},      std::pair{DictationIdleRelease::fiveMinutes, Raw(5)},
        std::pair{DictationIdleRelease::tenMinutes, Raw(10)},     std::pair{DictationIdleRelease::fifteenMinutes, Raw(15)},
        std::pair{DictationIdleRelease::twentyMinutes, Raw(20)},  std::pair{DictationIdleRelease::thirtyMinutes, Raw(30)},
        std::pair{DictationIdleRelease::oneHour, Raw(60)},
    };
};

enum class DictationMode { pushToTalk, toggle };

template <>
struct RawEnum<DictationMode> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{DictationMode::pushToTalk, Raw("pushToTalk")},
        std::pair{DictationMode::toggle, Raw("toggle")},
    };
};

enum class DictationModel { redux, ultra, qwenSmall, qwenLarge };

template <>
struct RawEnum<DictationModel> {
    using Raw = std::string_view;
    // The two qwen texts differ from their enumerators: qwenSmall is stored as qwen-0.6b and
    // qwenLarge as qwen-1.7b. Text made from an enumerator's name would not match them.
    static constexpr std::array cases{
        std::pair{DictationModel::redux, Raw("redux")},
        std::pair{DictationModel::ultra, Raw("ultra")},
        std::pair{DictationModel::qwenSmall, Raw("qwen-0.6b")},
        std::pair{DictationModel::qwenLarge, Raw("qwen-1.7b")},
    };
};

// The spoken languages, named by their English names; a stored text counts only when it is
// exactly one of them.
enum class DictationLanguage {
    arabic, cantonese, chinese, czech, danish, dutch, english, filipino, finnish, french,
    german, greek, hindi, hungarian, indonesian, italian, japanese, korean, macedonian, malay,
    persian, polish, portuguese, romanian, russian, spanish, swedish, thai, turkish, vietnamese
};

template <>
struct RawEnum<DictationLanguage> {
    using Raw = std::string_view;
    using L = DictationLanguage;
    // The capital letter is part of the text: English is a raw value here, english is not. The
    // array takes its size from the pairs listed, so a language added to the enum alone still
    // compiles but has no raw value; it needs a pair here as well.
    static constexpr std::array cases{
        std::pair{L::arabic, Raw("Arabic")},         std::pair{L::cantonese, Raw("Cantonese")},
        std::pair{L::chinese, Raw("Chinese")},       std::pair{L::czech, Raw("Czech")},
        std::pair{L::danish, Raw("Danish")},         std::pair{L::dutch, Raw("Dutch")},
        std::pair{L::english, Raw("English")},       std::pair{L::filipino, Raw("Filipino")},
        std::pair{L::finnish, Raw("Finnish")},       std::pair{L::french, Raw("French")},
        std::pair{L::german, Raw("German")},         std::pair{L::greek, Raw("Greek")},
        std::pair{L::hindi, Raw("Hindi")},           std::pair{L::hungarian, Raw("Hungarian")},
        std::pair{L::indonesian, Raw("Indonesian")}, std::pair{L::italian, Raw("Italian")},
        std::pair{L::japanese, Raw("Japanese")},     std::pair{L::korean, Raw("Korean")},
        std::pair{L::macedonian, Raw("Macedonian")}, std::pair{L::malay, Raw("Malay")},
        std::pair{L::persian, Raw("Persian")},       std::pair{L::polish, Raw("Polish")},
        std::pair{L::portuguese, Raw("Portuguese")}, std::pair{L::romanian, Raw("Romanian")},
        std::pair{L::russian, Raw("Russian")},       std::pair{L::spanish, Raw("Spanish")},
        std::pair{L::swedish, Raw("Swedish")},       std::pair{L::thai, Raw("Thai")},
        std::pair{L::turkish, Raw("Turkish")},       std::pair{L::vietnamese, Raw("Vietnamese")},
    };
};

} // namespace kv
