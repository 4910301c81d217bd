#pragma once
// Widths of the argument fields beside the search field. A field's width follows its title
// or placeholder only, never the typed text, so the search field does not jump while typing.

#include <QString>
#include <QStringList>

namespace kv::launcher_ui {

// Number of user-perceived characters (grapheme clusters).
int perceivedLength(const QString& text);

// Quicklink and custom-command fields (titles).
double inlineArgumentTextWidth(const QString& title, double scale);
double inlineArgumentsReservedWidth(const QStringList& titles, bool hasSymbol, double scale);

// Extension-command fields (placeholders).
double commandArgumentTextWidth(const QString& placeholder, double scale);
double commandArgumentsReservedWidth(const QStringList& placeholders, bool hasIcon, double scale);

} // namespace kv::launcher_ui
