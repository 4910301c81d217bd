#include "platform/accessible_text.h"

namespace kv {

qsizetype codePointOffset(const QString& text, qsizetype utf16Offset)
{
    qsizetype points = 0;
    for (qsizetype i = 0; i < utf16Offset && i < text.size(); ++i)
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++points;
    return points;
}

qsizetype utf16Offset(const QString& text, qsizetype codePointOffset)
{
    qsizetype i = 0;
    for (qsizetype points = 0; points < codePointOffset && i < text.size(); ++points)
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    return i;
}

} // namespace kv
