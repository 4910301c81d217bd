#pragma once
// The folders the launcher looks for applications in, as the Applications pane edits them:
// additions go through the stored form (normalized, "~" for the home folder, repeats dropped),
// removal takes out every copy of an entry, and missing entries are marked.

#include <QSet>
#include <QStringList>

#include <functional>

namespace kv::SearchScopes {

const QStringList& defaults();
QStringList add(const QStringList& scopes, const QStringList& chosenPaths, const QString& home);
QStringList remove(const QStringList& scopes, const QString& entry);
// The entry's path on disk: normalized, "~" expanded.
QString pathOf(const QString& entry, const QString& home);
QSet<QString> missing(const QStringList& scopes, const QString& home, const std::function<bool(const QString&)>& exists);

} // namespace kv::SearchScopes
