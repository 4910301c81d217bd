#pragma once

#include <QIcon>
#include <QStyle>

namespace kv::kit {

// The program's own symbol for a message box's information, question, warning or critical kind,
// drawn afresh at every size and density asked; a null icon for any other standard picture.
QIcon messageBoxSymbol(QStyle::StandardPixmap kind);

} // namespace kv::kit
