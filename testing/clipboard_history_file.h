#pragma once
// What the running program's clipboard history holds, read from outside through its database
// file, as a user's own tool could: the desktop tests check that a copy was recorded.

#include "core/sqlite.h"

#include <QDir>
#include <QDirIterator>
#include <QString>

namespace kv::testing {

// How many entries of the history under `applicationSupport` have exactly `text`; 0 while the
// database is not there yet or cannot be read.
inline int clipboardEntriesWithText(const QString& applicationSupport, const QString& text)
{
    QDirIterator files(applicationSupport, {QStringLiteral("clipboard.sqlite3")}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    if (!files.hasNext())
        return 0;
    auto db = sql::Database::open(files.next(), sql::Database::Mode::readOnly, 5000);
    if (!db)
        return 0;
    auto statement = db->prepare("SELECT count(*) FROM items WHERE text = ?1");
    if (!statement)
        return 0;
    statement->bind(1, text);
    return statement->step() == 100 /* SQLITE_ROW */ ? int(statement->integer(0)) : 0;
}

} // namespace kv::testing
