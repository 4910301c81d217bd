/*
 * Turns a selection, from one of the program's own views or from another program's focused field,
 * into the text before and after it; whatever cannot be read gives none.
 */
#include "dictation/dictation_caret_context.h"

#include <QCoroFuture>

namespace kv {
namespace {

std::optional<DictationTextFormatter::Context> around(const QString& text, qsizetype start, qsizetype length)
{
    // The length is compared with what is left after `start`, so no sum can overflow. For the text
    // "short" with start 3 and length 9, 9 is more than 5 - 3 = 2 and the answer is none.
    if (start < 0 || length < 0 || start > text.size() || length > text.size() - start)
        return std::nullopt;
    // The selected text itself is ignored: the transcript replaces it.
    return DictationTextFormatter::Context(text.left(start), text.mid(start + length));
}

} // namespace

QCoro::Task<std::optional<DictationTextFormatter::Context>> caretContext(std::optional<InjectionTarget> target,
                                                                          AccessibleText* accessibility)
{
    if (!target)
        co_return std::nullopt;
    if (target->kind == InjectionTarget::Kind::ownEditor) {
        if (!target->view)
            co_return std::nullopt;
        co_return around(target->view->text(), target->view->selectionStart(), target->view->selectionLength());
    }
    if (target->window.pid <= 0 || !accessibility)
        co_return std::nullopt;
    const auto field = co_await accessibility->readFocusedField(target->window.pid);
    if (!field)
        co_return std::nullopt;
    co_return around(field->text, field->selectionStart, field->selectionLength);
}

} // namespace kv
