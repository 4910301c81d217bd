#pragma once
// A focused text field for tests (and nothing where no accessibility bus exists): edits apply
// to `field`, which tests read; `ignoresEdits` makes a field that accepts and ignores them,
// `refusesEdits` one that refuses them, `refusesInsertion` one that deletes and then refuses
// to insert, and `caretRefusals` one that misses that many requests for the caret;
// `lateAnswers`, `lateAfterDeletion` and `unansweredReads` make a program too slow to answer in
// time: its next edits are carried out whole with the insertion left unanswered, or have their
// deletion left unanswered and carried out only when the test calls carryOutLateDeletion()
// (nothing inserted), or go unanswered before anything is edited. `edits` and `reads` count
// the requests it got.
// `keysOnTheirWay` makes a program that reads its keys late: each read shows the field before
// the next of them reaches the caret.
// `focus` is where the bus says the keyboard is.

#include "platform/accessible_text.h"

#include <QFuture>

namespace kv {

class MemoryAccessibleText final : public AccessibleText {
public:
    std::optional<Field> focusedField(std::int64_t pid) override
    {
        ++reads;
        if (!field || pid != fieldPid)
            return std::nullopt;
        const Field seen = *field;
        if (!keysOnTheirWay.isEmpty()) {
            field->text.insert(field->selectionStart, keysOnTheirWay.front());
            ++field->selectionStart;
            keysOnTheirWay.remove(0, 1);
        }
        return seen;
    }
    bool isPasswordFocused(std::int64_t) override { return passwordFocused; }
    Edit replace(std::int64_t pid, qsizetype start, qsizetype length, const QString& text) override
    {
        if (!field || pid != fieldPid)
            return Edit::refused;
        ++edits;
        if (refusesEdits)
            return Edit::refused;
        if (unansweredReads > 0) {
            --unansweredReads;
            return Edit::unanswered;
        }
        if (lateAfterDeletion > 0) {
            --lateAfterDeletion;
            lateDeletion = std::pair(start, length);
            return Edit::deletionUnanswered;
        }
        if (lateAnswers > 0) {
            --lateAnswers;
            field->text.replace(start, length, text);
            return Edit::insertionUnanswered;
        }
        if (refusesInsertion) {
            field->text.remove(start, length);
            return text.isEmpty() ? Edit::done : Edit::refused;
        }
        if (!ignoresEdits)
            field->text.replace(start, length, text);
        return Edit::done;
    }
    // The deletion left unanswered, as its program carries it out at last (the caret in its place).
    void carryOutLateDeletion()
    {
        if (!field || !lateDeletion)
            return;
        field->text.remove(lateDeletion->first, lateDeletion->second);
        field->selectionStart = lateDeletion->first;
        field->selectionLength = 0;
        lateDeletion.reset();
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
    int unansweredReads = 0;
    std::optional<std::pair<qsizetype, qsizetype>> lateDeletion;
    QString keysOnTheirWay;
    int edits = 0;
    int reads = 0;
};

} // namespace kv
