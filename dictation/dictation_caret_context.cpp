#include "dictation/dictation_caret_context.h"

namespace kv {
namespace {

std::optional<DictationTextFormatter::Context> around(const QString& text, qsizetype start, qsizetype length)
{
    if (start < 0 || length < 0 || start > text.size() || length > text.size() - start)
        return std::nullopt;
    // The selected text itself is ignored: the transcript replaces it.
    return DictationTextFormatter::Context(text.left(start), text.mid(start + length));
}

} // namespace

std::optional<DictationTextFormatter::Context> caretContext(const std::optional<InjectionTarget>& target, AccessibleText& accessibility)
{
    if (!target)
        return std::nullopt;
    if (target->kind == InjectionTarget::Kind::ownEditor) {
        if (!target->view)
            return std::nullopt;
        return around(target->view->text(), target->view->selectionStart(), target->view->selectionLength());
    }
    if (target->window.pid <= 0)
        return std::nullopt;
    const auto field = accessibility.focusedField(target->window.pid);
    if (!field)
        return std::nullopt;
    return around(field->text, field->selectionStart, field->selectionLength);
}

} // namespace kv
