#pragma once
// The free-text fields of the server editor: the arguments written as one line and the
// environment written as NAME=value lines, read and filled so that a form saved unchanged
// stores what it showed.

#include <QString>
#include <QStringList>

#include <map>

namespace kv::MCPServerForm {

// Splits at white space; "…" and '…' hold white space and the other quote; no escapes; an
// unterminated quote runs to the end; an argument is never empty.
QStringList parseArguments(const QString& text);
// The arguments as one line that parseArguments reads back to the same list: plain where
// nothing needs quoting, else in quotes (an argument holding both quote characters in
// adjacent quoted pieces). Empty arguments cannot be written and are left out.
QString argumentText(const QStringList& arguments);

// One NAME=value per line; the name is trimmed of spaces and tabs, the value kept as typed;
// lines without "=" or without a name are skipped; a later name wins.
std::map<QString, QString> parseEnvironment(const QString& text);
// Sorted by name, joined with line feeds.
QString environmentText(const std::map<QString, QString>& environment);

// Removes leading and trailing spaces (Unicode Zs) and tabs, not line breaks.
QString trimSpacesAndTabs(const QString& text);

} // namespace kv::MCPServerForm
