/*
 * Asks ICU for the separators and group sizes of the user's numeric locale and narrows them to a
 * CalcNumberFormat the calculator can read. A locale change delivered to the application object,
 * or a direct refresh(), runs numericLocale() and formatFor() through currentFormat(), and
 * observers hear of it only when the stored value differs. refresh() does nothing until system()
 * has read once, so the first value is always stored by system().
 */
#include "core/region_number_format.h"

#include <QCoreApplication>
#include <QEvent>

#include <unicode/unum.h>
#include <unicode/ustring.h>

namespace kv {

namespace {

struct IcuFormat {
    UNumberFormat* format = nullptr;
    explicit IcuFormat(const QLocale& locale)
    {
        UErrorCode status = U_ZERO_ERROR;
        format = unum_open(UNUM_DECIMAL, nullptr, 0, locale.name().toLatin1().constData(), nullptr, &status);
        if (U_FAILURE(status)) {
            if (format)
                unum_close(format);
            format = nullptr;
        }
    }
    ~IcuFormat()
    {
        if (format)
            unum_close(format);
    }
    QString symbol(UNumberFormatSymbol which) const
    {
        if (!format)
            return {};
        // A symbol longer than 32 UTF-16 units makes ICU report an overflow, which counts as a
        // failure below and gives an empty string. The returned length is used, so no terminator
        // is needed.
        UChar buffer[32];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = unum_getSymbol(format, which, buffer, 32, &status);
        if (U_FAILURE(status) || length <= 0)
            return {};
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
    }
};

} // namespace

RegionNumberFormatMonitor::RegionNumberFormatMonitor()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

RegionNumberFormatMonitor::~RegionNumberFormatMonitor() = default;

bool RegionNumberFormatMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Widgets and windows may get their own LocaleChange, so only the one sent to the application
    // object leads to a refresh.
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance())
        refresh();
    return QObject::eventFilter(watched, event);
}

const Observable<CalcNumberFormat>& RegionNumberFormatMonitor::system() const
{
    if (!m_read) {
        m_read = true;
        m_system.set(currentFormat());
    }
    return m_system;
}

void RegionNumberFormatMonitor::refresh()
{
    // Nobody has read a format yet, so there is nothing to tell; the first read finds the new one.
    if (m_read && m_system.set(currentFormat()))
        m_observers.notify(m_system.value());
}

CalcNumberFormat RegionNumberFormatMonitor::currentFormat()
{
    return formatFor(numericLocale());
}

QLocale RegionNumberFormatMonitor::numericLocale()
{
    // QLocale::system() writes numbers by LC_NUMERIC but is named after the messages locale,
    // and ICU is asked by name: read the variables in POSIX order instead.
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        // An empty variable counts as unset: with LC_ALL="" and LC_NUMERIC=de_DE.UTF-8 the loop
        // goes on to the second and returns German.
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return QLocale(QString::fromLatin1(value));
    }
    return QLocale::system();
}

std::pair<int, std::optional<int>> RegionNumberFormatMonitor::groupingSizes(const QLocale& locale)
{
    const IcuFormat icu(locale);
    const int32_t primary = icu.format ? unum_getAttribute(icu.format, UNUM_GROUPING_SIZE) : 0;
    // A formatter that did not open and a locale without grouping end here alike, as groups of
    // three with no secondary size.
    if (primary <= 0)
        return {3, std::nullopt};
    const int32_t secondary = unum_getAttribute(icu.format, UNUM_SECONDARY_GROUPING_SIZE);
    return {primary, secondary >= 0 ? std::optional<int>(secondary) : std::nullopt};
}

CalcNumberFormat RegionNumberFormatMonitor::formatFor(const QLocale& locale)
{
    const IcuFormat icu(locale);
    const auto [primarySize, secondarySize] = groupingSizes(locale);
    QString decimalText = icu.symbol(UNUM_DECIMAL_SEPARATOR_SYMBOL);
    if (decimalText.isEmpty())
        decimalText = QStringLiteral(".");
    const auto decimal = singleScalar(decimalText);
    // Any other decimal sign gives up the whole regional format, not just this one character. An
    // empty symbol has already become "." and passes.
    if (!decimal || (*decimal != U'.' && *decimal != U','))
        return CalcNumberFormat::english();

    CalcNumberFormat format;
    format.decimalSeparator = *decimal;
    const auto grouping = singleScalar(icu.symbol(UNUM_GROUPING_SEPARATOR_SYMBOL));
    // A grouping sign equal to the decimal sign would leave "1,234" with two readings, so it is
    // dropped.
    if (grouping && *grouping != *decimal && CalcNumberFormat::isAllowedGroupingSeparator(*grouping))
        format.groupingSeparator = grouping;
    else
        format.groupingSeparator.reset();

    // The region's group sizes are trusted only in the plain English punctuation; elsewhere
    // groups of three are what the calculator reads unambiguously.
    const bool plain = format.groupingSeparator && *decimal == U'.' && *format.groupingSeparator == U',';
    // For en_IN the sizes are 3 and 2, so 1234567 is grouped as 12,34,567. A secondary size equal
    // to the primary one adds nothing and stays unset.
    format.primaryGrouping = plain && primarySize >= 1 && primarySize <= 3 ? primarySize : 3;
    if (plain && primarySize >= 1 && primarySize <= 3 && secondarySize && *secondarySize >= 1 && *secondarySize <= 3
        && *secondarySize != format.primaryGrouping)
        format.secondaryGrouping = secondarySize;
    return format;
}

} // namespace kv
