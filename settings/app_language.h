#pragma once
// The interface language: which of the nine known localizations a process uses, resolved
// from the application's own stored list ("AppleLanguages", one code) or, on a first start,
// from the system's first preferred language only.

#include "settings/setting_value_types.h"

#include <QStringList>

#include <optional>
#include <vector>

class QTranslator;

namespace kv {

class UserDefaults;

inline constexpr char kLanguagesKey[] = "AppleLanguages";

// The user's preferred languages of the session, first first: LANGUAGE (a colon list), else
// LC_ALL, LC_MESSAGES, LANG, as Linux locale names ("en_US.UTF-8", "zh_TW", "de"). "C" and
// "POSIX" name no language and are left out. Never fails; may be empty.
QStringList systemLanguages();

// The best of the nine for a preference list. Without an own list only the first system
// language counts; no match, or an empty list, gives English. Accepts BCP 47 tags ("pt-BR",
// "zh-Hans") and Linux locale names ("pt_BR.UTF-8", "zh_CN"); Traditional Chinese
// ("zh_TW", "zh-Hant", "zh_HK") is not offered and does not match.
AppLanguage resolveLanguage(const std::optional<QStringList>& preferences, const QStringList& systemLanguages);

// The language stored in the application's own domain, resolved. Without a bundle identifier
// the own list is not consulted.
AppLanguage currentLanguage(const UserDefaults& defaults, const std::optional<QString>& bundleIdentifier,
                            const QStringList& systemLanguages);

// The start step: resolves the language and stores it back as a one-element list, so every
// later start keeps it. Returns it so the entry can load that localization.
AppLanguage applyInterfaceLanguage(UserDefaults& defaults, const std::optional<QString>& bundleIdentifier,
                                   const QStringList& systemLanguages);

// Where the program's translations are: its resources (":/i18n") and the installed
// "share/kestrova/translations" beside the program.
QStringList translationFolders();

// The languages the interface can be shown in: English, and each language whose translation
// ("kestrova_<code>.qm") is in one of the folders. Only these are offered to choose from.
std::vector<AppLanguage> shippedLanguages(const QStringList& folders = translationFolders());

// Loads Qt's own catalogue for `language` (the texts of the toolkit's dialogs and buttons,
// "qtbase_<code>.qm") from `folder`, Qt's translations folder when none is given; false when
// the language is English or the system has no such catalogue.
bool loadToolkitCatalogue(QTranslator& translator, AppLanguage language, const QString& folder = {});

// The program's start step in each process, before any window or text: the language above,
// for the main bundle's domain, becomes the process's default locale and its translation (when
// the program ships one for it) is installed, with Qt's own for the same language.
AppLanguage applyInterfaceLanguageToProcess(UserDefaults& defaults);

} // namespace kv
