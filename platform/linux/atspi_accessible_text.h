#pragma once
// Text fields of other programs through AT-SPI (libatspi). The bus is used only when the
// session already runs it (org.a11y.Bus has an owner): asking for it would start it for the
// whole session. The focused object is followed through focus events, and looked up in the
// program's tree when none was reported yet. Every call is served by a thread of its own, so
// the answers through futures never hold the caller; the password check answers from the focus
// the bus thread last saw. Going away waits for a call under way within the quit's bound
// (quitWaitDeadline); past it the bus thread is left to the quit as work it cuts short, and ends
// on its own once that call has.

#include "platform/accessible_text.h"

#include <memory>

namespace kv {

class AtspiAccessibleText final : public AccessibleText {
public:
    AtspiAccessibleText();
    ~AtspiAccessibleText() override;

    bool isPasswordFocused(std::int64_t pid) override;
    QFuture<std::optional<Field>> readFocusedField(std::int64_t pid) override;
    QFuture<Edit> replaceLater(std::int64_t pid, qsizetype start, qsizetype length, const QString& text) override;
    QFuture<bool> setCaretLater(std::int64_t pid, qsizetype offset) override;
    QFuture<Focus> readFocus() override;
    QFuture<bool> readPasswordFocused(std::int64_t pid) override;
    Subscription observeFocus(std::function<void(bool passwordFocused)> changed) override;

    struct State;

private:
    // Shared with the bus thread, which may outlive this object by the call it is in.
    std::shared_ptr<State> d;
};

} // namespace kv
