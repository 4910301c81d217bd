/*
 * Gives backends that answer at once their future forms, by running the plain form on the calling
 * thread and wrapping its result in a finished future, and converts offsets between UTF-16 units
 * and code points.
 */
#include "platform/accessible_text.h"

#include <QFuture>

namespace kv {

QFuture<std::optional<AccessibleText::Field>> AccessibleText::readFocusedField(std::int64_t pid)
{
    return QtFuture::makeReadyFuture(focusedField(pid));
}

QFuture<AccessibleText::Edit> AccessibleText::replaceLater(std::int64_t pid, qsizetype start, qsizetype length, const QString& text)
{
    return QtFuture::makeReadyFuture(replace(pid, start, length, text));
}

QFuture<bool> AccessibleText::setCaretLater(std::int64_t pid, qsizetype offset)
{
    return QtFuture::makeReadyFuture(setCaret(pid, offset));
}

QFuture<AccessibleText::Focus> AccessibleText::readFocus()
{
    return QtFuture::makeReadyFuture(Focus{});
}

QFuture<bool> AccessibleText::readPasswordFocused(std::int64_t pid)
{
    return QtFuture::makeReadyFuture(isPasswordFocused(pid));
}

Subscription AccessibleText::observeFocus(std::function<void(bool)>)
{
    return Subscription();
}

// A surrogate pair counts once, at its first half: in "a", a pair, "b", offsets 2 and 3 both give
// 2.
qsizetype codePointOffset(const QString& text, qsizetype utf16Offset)
{
    qsizetype points = 0;
    for (qsizetype i = 0; i < utf16Offset && i < text.size(); ++i)
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++points;
    return points;
}

// In the same text 2 gives 3, past the whole pair. Offsets beyond the end stop at the text's size.
qsizetype utf16Offset(const QString& text, qsizetype codePointOffset)
{
    qsizetype i = 0;
    for (qsizetype points = 0; points < codePointOffset && i < text.size(); ++points)
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    return i;
}

} // namespace kv
