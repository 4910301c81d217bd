#pragma once
// The focused text field of another program as the accessibility bus (AT-SPI) shows it: its
// text, caret and selection, and editing it in place. Offsets here are UTF-16 units, as
// everywhere in the program; the backend converts to the bus's character offsets. Each call has
// a plain form, synchronous with a short time-out, and one answering through a future (read…,
// …Later), with which a caller on the main thread never waits on a program slow to answer.
// Main thread.

#include <QFuture>
#include <QString>

#include <cstdint>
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

    virtual ~AccessibleText() = default;
    // The focused editable text field, when it belongs to the process `pid`.
    virtual std::optional<Field> focusedField(std::int64_t pid) = 0;
    // Whether a password field of the process `pid` (the active window's) has the keyboard focus
    // (nothing typed there may be matched). A backend that has to ask another program answers
    // from what it last learnt, without waiting; `readPasswordFocused` asks afresh.
    virtual bool isPasswordFocused(std::int64_t pid) = 0;
    // Replaces [start, start + length) of the focused field of `pid` by `text`.
    virtual bool replace(std::int64_t pid, qsizetype start, qsizetype length, const QString& text) = 0;
    virtual bool setCaret(std::int64_t pid, qsizetype offset) = 0;

    // The same, answered later. These plain versions answer at once on the calling thread.
    virtual QFuture<std::optional<Field>> readFocusedField(std::int64_t pid);
    virtual QFuture<bool> replaceLater(std::int64_t pid, qsizetype start, qsizetype length, const QString& text);
    virtual QFuture<bool> setCaretLater(std::int64_t pid, qsizetype offset);
    virtual QFuture<Focus> readFocus();
    virtual QFuture<bool> readPasswordFocused(std::int64_t pid);
};

// UTF-16 offsets and the character (code point) offsets of the accessibility bus.
qsizetype codePointOffset(const QString& text, qsizetype utf16Offset);
qsizetype utf16Offset(const QString& text, qsizetype codePointOffset);

} // namespace kv
