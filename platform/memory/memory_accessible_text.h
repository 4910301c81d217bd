#pragma once
// A focused text field for tests (and nothing where no accessibility bus exists): edits apply
// to `field`, which tests read; `ignoresEdits` makes a field that accepts and ignores them,
// `refusesEdits` one that refuses them, `refusesInsertion` one that deletes and then refuses
// to insert, and `caretRefusals` one that misses that many requests for the caret;
// `lateAnswers` and `lateAfterDeletion` make a program too slow to answer in time, whose next
// edits are carried out whole, or stop after their deletion (the caret in its place), and are
// reported as failed.
// `focus` is where the bus says the keyboard is.

#include "platform/accessible_text.h"

#include <QFuture>

namespace kv {

class MemoryAccessibleText final : public AccessibleText {
public:
    std::optional<Field> focusedField(std::int64_t pid) override
    {
        if (!field || pid != fieldPid)
            return std::nullopt;
        return field;
    }
    bool isPasswordFocused(std::int64_t) override { return passwordFocused; }
    bool replace(std::int64_t pid, qsizetype start, qsizetype length, const QString& text) override
    {
        if (!field || pid != fieldPid)
            return false;
        ++edits;
        if (refusesEdits)
            return false;
        if (lateAfterDeletion > 0) {
            --lateAfterDeletion;
            field->text.remove(start, length);
            field->selectionStart = start;
            field->selectionLength = 0;
            return false;
        }
        if (lateAnswers > 0) {
            --lateAnswers;
            field->text.replace(start, length, text);
            return false;
        }
        if (refusesInsertion) {
            field->text.remove(start, length);
            return text.isEmpty();
        }
        if (!ignoresEdits)
            field->text.replace(start, length, text);
        return true;
    }
    bool setCaret(std::int64_t pid, qsizetype offset) override
    {
        if (!field || pid != fieldPid)
            return false;
        if (caretRefusals > 0) {
            --caretRefusals;
            return false;
        }
        field->selectionStart = offset;
        field->selectionLength = 0;
        return true;
    }

    QFuture<Focus> readFocus() override { return QtFuture::makeReadyFuture(focus); }

    std::optional<Field> field;
    std::int64_t fieldPid = 0;
    Focus focus;
    bool passwordFocused = false;
    bool ignoresEdits = false;
    bool refusesEdits = false;
    bool refusesInsertion = false;
    int caretRefusals = 0;
    int lateAnswers = 0;
    int lateAfterDeletion = 0;
    int edits = 0;
};

} // namespace kv
