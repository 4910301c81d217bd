#pragma once
// A Latin search key for names written in other scripts, so that "privet" finds "Привет".

#include <QString>
#include <QStringView>

#include <optional>

namespace kv {

enum class ScriptClass { han, kana, hangul, cyrillic, otherScript, none };

ScriptClass scriptClass(QStringView text);
QString removingHan(QStringView text);
QString cyrillicToLatin(QStringView text);

// The folded Latin key of a text in a non-Latin script; none for Latin text, when nothing
// is left, or when the key equals the text's own folding.
std::optional<QString> transliteratedKey(QStringView text);

} // namespace kv
