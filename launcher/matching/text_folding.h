#pragma once
// The one folding every launcher comparison goes through: queries, names, kind names, aliases,
// remembered terms. ICU stays inside the .cpp so that this header is cheap to include.

#include <QString>
#include <QStringView>

namespace kv {

// Text with a scalar at or above U+00AD is composed (NFC), stripped of format characters (Cf)
// and folded case-, diacritic- and width-insensitively with no locale; anything else is only
// lower-cased.
QString foldForSearch(QStringView text);

// Whether some scalar is at or above U+00AD, i.e. whether the cheap lower-case path is not enough.
bool mayContainFormatCharacters(QStringView text);

// The text without scalars of general category Cf.
QString removingFormatCharacters(QStringView text);

// Splits at white space, drops empty pieces and joins them with single spaces.
QString collapsedWhitespace(QStringView text);

// Trims white space and line breaks at both ends.
QStringView trimmedView(QStringView text);

} // namespace kv
