#pragma once
// The localization names under which an application's display names are looked up, most
// preferred first, built from the user's preferred languages; and the gathering of those names
// without near-duplicates.

#include <QSet>
#include <QString>
#include <QStringList>

namespace kv {

// Each identifier with its script and region variants, its bare language, in hyphen and
// underscore forms, without repeats; "en" always comes last.
QStringList localizationCandidates(const QStringList& languageIdentifiers);
// For an identifier that names a script: language-script, then language-region for its own
// region and the likely region when that region's likely script is the same.
QStringList scriptRegionVariants(const QString& identifier);
// Appends `name` unless a name with the same folded form was gathered already.
void appendUniqueName(const QString& name, QSet<QString>& keys, QStringList& names);

} // namespace kv
