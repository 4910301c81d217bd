#pragma once
// Display text. Texts are keyed by their English wording and looked up through Qt's installed
// translators; without a translation the English text itself comes back. Placeholders are
// Qt's %1, %2, filled by the caller with QString::arg after the lookup, so a translation
// never reaches the screen with its placeholders unfilled.

#include <QString>

namespace kv {

// The translation of `englishText` for the interface language, or the text itself.
QString tr(const char* englishText);

// For texts keyed by an identifier ("support.reminder.title"): the translation of `key`, or
// `defaultValue` when there is none (never the bare key).
QString localized(const char* key, const QString& defaultValue);

} // namespace kv
