#pragma once
// Text fields of other programs through AT-SPI (libatspi). The bus is used only when the
// session already runs it (org.a11y.Bus has an owner): asking for it would start it for the
// whole session. The focused object is followed through focus events, and looked up in the
// program's tree when none was reported yet. Every call is served by a thread of its own, so
// the answers through futures never hold the caller; the plain calls wait for them.

#include "platform/accessible_text.h"

#include <memory>

namespace kv {

class AtspiAccessibleText final : public AccessibleText {
public:
    AtspiAccessibleText();
    ~AtspiAccessibleText() override;

    std::optional<Field> focusedField(std::int64_t pid) override;
    bool isPasswordFocused(std::int64_t pid) override;
    bool replace(std::int64_t pid, qsizetype start, qsizetype length, const QString& text) override;
    bool setCaret(std::int64_t pid, qsizetype offset) override;
    QFuture<std::optional<Field>> readFocusedField(std::int64_t pid) override;
    QFuture<bool> replaceLater(std::int64_t pid, qsizetype start, qsizetype length, const QString& text) override;
    QFuture<bool> setCaretLater(std::int64_t pid, qsizetype offset) override;
    QFuture<Focus> readFocus() override;

private:
    struct State;
    // On the bus thread.
    bool ensureStarted();
    std::optional<Field> fieldOnBusThread(std::int64_t pid);
    bool passwordFocusedOnBusThread(std::int64_t pid);
    bool replaceOnBusThread(std::int64_t pid, qsizetype start, qsizetype length, const QString& text);
    bool setCaretOnBusThread(std::int64_t pid, qsizetype offset);
    Focus focusOnBusThread();
    std::unique_ptr<State> d;
};

} // namespace kv
