/*
 * Supplies the text shown for each setting choice, and the deep-link scheme. Titles made of words
 * go through tr(), while titles with a count go through trNumber() with the case's raw value, so
 * the number displayed is the number stored. Raw values that don't read as a count (0 and -1) are
 * caught before that step.
 */
#include "settings/setting_value_types.h"

#include <QCoreApplication>
#include <QLocale>

namespace kv {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("Settings", text); }
// Translates first and fills in the number afterwards, so a translation must keep "%lld" for the
// number to appear: "After %lld seconds" with 90 becomes "After 90 seconds".
QString trNumber(const char* format, std::int64_t n)
{
    // Keys keep the "%lld" placeholder; the number follows the current locale.
    QString s = tr(format);
    return s.replace(QLatin1String("%lld"), QLocale().toString(static_cast<qlonglong>(n)));
}
} // namespace

QString urlScheme()
{
    static const QString scheme = QStringLiteral("kestrova");
    return scheme;
}

QString title(PopToRootTimeout value)
{
    // The raw value here is 0, which would otherwise read "After 0 seconds".
    if (value == PopToRootTimeout::immediately)
        return tr("Immediately");
    return trNumber("After %lld seconds", rawValue(value));
}

QString title(JoinWindow value) { return trNumber("%lld minutes", rawValue(value)); }

QString title(MenuBarEvents value)
{
    if (value == MenuBarEvents::today)
        return tr("Today");
    return trNumber("%lld minutes before", rawValue(value));
}

QString title(CalendarMenuBarDisplay value)
{
    switch (value) {
    case CalendarMenuBarDisplay::disabled: return tr("Disabled");
    case CalendarMenuBarDisplay::meetingIcon: return tr("Meeting Icon");
    case CalendarMenuBarDisplay::meetingTitle: return tr("Meeting Title");
    }
    // Reached only by a value outside the declared cases, for instance from a cast; the title is
    // then empty.
    return {};
}

QString title(CalendarLauncherLimit value)
{
    // The raw value of all is 0, so without this test the title would be "0 next".
    if (value == CalendarLauncherLimit::all)
        return tr("All");
    return trNumber("%lld next", rawValue(value));
}

QString title(HideCurrentEvent value)
{
    switch (value) {
    case HideCurrentEvent::dontHide: return tr("Keep visible — show time left");
    case HideCurrentEvent::automatically: return tr("Automatically");
    // Covers 5, 10 and 30; a further case with a positive number needs no change here.
    default: return trNumber("After %lld minutes", rawValue(value));
    }
}

QString title(AppAppearance value)
{
    switch (value) {
    case AppAppearance::system: return tr("System");
    case AppAppearance::light: return tr("Light");
    case AppAppearance::dark: return tr("Dark");
    }
    return {};
}

QString languageName(AppLanguage value)
{
    switch (value) {
    case AppLanguage::english: return QStringLiteral("English");
    case AppLanguage::german: return QStringLiteral("Deutsch");
    case AppLanguage::spanish: return QStringLiteral("Español");
    case AppLanguage::french: return QStringLiteral("Français");
    case AppLanguage::japanese: return QStringLiteral("日本語");
    case AppLanguage::korean: return QStringLiteral("한국어");
    case AppLanguage::portuguese: return QStringLiteral("Português");
    case AppLanguage::russian: return QStringLiteral("Русский");
    case AppLanguage::chineseSimplified: return QStringLiteral("简体中文");
    }
    return {};
}

} // namespace kv
