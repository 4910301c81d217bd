#include "core/localized_text.h"

#include <QCoreApplication>

namespace kv {

namespace {
// One translation context for the whole program, so translators see one catalogue.
constexpr char kContext[] = "Kestrova";
} // namespace

QString tr(const char* englishText)
{
    return QCoreApplication::translate(kContext, englishText);
}

QString localized(const char* key, const QString& defaultValue)
{
    const QString translated = QCoreApplication::translate(kContext, key);
    if (translated == QLatin1String(key))
        return defaultValue;
    return translated;
}

} // namespace kv
