#pragma once
// Small shared functions: the per-user folders stores keep their files in, and the words of
// a symbol search.

#include "platform/paths.h"

#include <QString>
#include <QStringList>

#include <expected>

namespace kv {

enum class UserDirectory { applicationSupport, caches };

// `component` (a folder name such as "com.lornquist.kestrova") inside the user's data or
// cache folder, created (private) on first use. The error is a sentence for the user.
std::expected<QString, QString> userDirectoryURL(const Paths& paths, UserDirectory directory, const QString& component);

// The words of a symbol search text: runs of characters between spaces and full stops (whole
// grapheme clusters; no other character separates), in order, never an empty word.
QStringList symbolSearchWords(const QString& text);

} // namespace kv
