#pragma once
// The focused text field of another program as the accessibility bus (AT-SPI) shows it: its
// text, caret and selection, and editing it in place. Offsets here are UTF-16 units, as
// everywhere in the program; the backend converts to the bus's character offsets. Callers use
// the forms answering through a future (read…, …Later), with which a caller on the main thread
// never waits on a program slow to answer; a backend that answers at once (in memory)
// implements the plain forms they fall back on. Main thread.

#include "platform/subscription.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kv {

class AccessibleText {
public:
    struct Field {
        QString text;
        qsizetype selectionStart = 0; // the caret when nothing is selected
        qsizetype selectionLength = 0;
    };

    // Where the keyboard focus is as the bus last reported it.
    struct Focus {
        enum class Kind {
            unknown,  // no bus to ask
            nothing,  // the bus knows of no focused object
            object,   // an object of the process `pid` has it
        };
        Kind kind = Kind::unknown;
        std::int64_t pid = 0;
        QString application; // the name the object's program goes by on the bus
    };

    // How an edit went. A step its program left unanswered in time (too slow, under load) may
    // still be carried out late, after the answer gave up on it: the field ends as that step
    // leaves it, and asking the program again meanwhile only waits for it once more.
    enum class Edit {
        done,
        refused,             // not edited as asked: no field, offsets outside it, or the program said no
        unanswered,          // a question before the edit went unanswered; nothing was asked to change
        deletionUnanswered,  // the range's deletion went unanswered; nothing was inserted
        insertionUnanswered, // the range was deleted; the insertion went unanswered
    };

    virtual ~AccessibleText() = default;
    // Whether a password field of the process `pid` (the active window's) has the keyboard focus
    // (nothing typed there may be matched); also when the program, or the bus, did not answer
    // the question, until an answer comes. A backend that has to ask another program answers
    // from what it last learnt, without waiting; `readPasswordFocused` asks afresh.
    virtual bool isPasswordFocused(std::int64_t pid) = 0;

    // The focused editable text field, when it belongs to the process `pid`.
    virtual QFuture<std::optional<Field>> readFocusedField(std::int64_t pid);
    // Replaces [start, start + length) of the focused field of `pid` by `text`.
    virtual QFuture<Edit> replaceLater(std::int64_t pid, qsizetype start, qsizetype length, const QString& text);
    virtual QFuture<bool> setCaretLater(std::int64_t pid, qsizetype offset);
    virtual QFuture<Focus> readFocus();
    virtual QFuture<bool> readPasswordFocused(std::int64_t pid);

    // Follows the bus's focus events: `changed` runs on the main thread after each one, with
    // whether a password field (of any program) has the focus now. The backend starts following
    // on a thread of its own; when the session runs no bus yet, a later call tries again. Once
    // the subscription is dropped `changed` is not called again, also for events already on
    // their way. An empty subscription from a backend that has no bus.
    [[nodiscard]] virtual Subscription observeFocus(std::function<void(bool passwordFocused)> changed);

protected:
    // The plain forms of the above, answered at once on the calling thread, for backends that
    // never wait (in memory); the default future forms answer with them.
    virtual std::optional<Field> focusedField(std::int64_t) { return std::nullopt; }
    virtual Edit replace(std::int64_t, qsizetype, qsizetype, const QString&) { return Edit::refused; }
    virtual bool setCaret(std::int64_t, qsizetype) { return false; }
};

// UTF-16 offsets and the character (code point) offsets of the accessibility bus.
qsizetype codePointOffset(const QString& text, qsizetype utf16Offset);
qsizetype utf16Offset(const QString& text, qsizetype codePointOffset);

} // namespace kv
