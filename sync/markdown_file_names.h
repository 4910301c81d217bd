#pragma once
// Which file names a folder of Markdown files (snippets, notes) exchanges through sync: one
// path component ending in ".md", short enough for any file system, never hidden.

#include <QString>

namespace kv {

inline bool isSyncableMarkdownFileName(const QString& name)
{
    return name.size() > 3 && name.endsWith(QLatin1String(".md"), Qt::CaseInsensitive) && name.toUtf8().size() < 255
        && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

} // namespace kv
