#pragma once
// Text from the user or another program (a meeting, a provider's title, an extension's row, a
// preset's name) as a menu row or a button shows it: a menu reads "&" as the mark of its
// mnemonic, so each one is doubled to stand for itself.

#include <QString>

namespace kv::kit {

inline QString literalMenuText(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace kv::kit
