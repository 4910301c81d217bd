/*
 * Holds the decisions behind a dialog without drawing anything: which key means what, how wide it
 * is, how its buttons are ordered and labelled, and the state of snippet arguments being filled
 * in. The accessory variant drives much of this, since the editor it holds sets the key flags, the
 * width and the default button's key caps. A key press is meant to pass through dialogKeyFlags and
 * then mapDialogKey. Button helpers take and return positions in `actions`, and go through the
 * resolved indices, so an index that names no action comes out as -1.
 */
#include "palette/kit/dialog_request.h"

#include "palette/kit/interface_metrics.h"

#include <Qt>
#include <algorithm>

namespace kv::kit {

SnippetArgumentsState::SnippetArgumentsState(std::vector<SnippetArgument> args)
    : arguments(std::move(args))
{
    // Both lists get an entry for each argument, whichever kind it is, so one index serves
    // `arguments`, `texts` and `choices` alike.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        texts.append(QString());
        choices.push_back(0);
    }
}

bool SnippetArgumentsState::allArgumentsHaveOptions() const
{
    // True for an empty list too, which keeps a snippet dialog without arguments at the narrow
    // width.
    return std::all_of(arguments.begin(), arguments.end(), [](const SnippetArgument& a) { return !a.options.isEmpty(); });
}

bool SnippetArgumentsState::showsArgumentNames() const
{
    return !(arguments.size() == 1 && arguments.front().name == QStringLiteral("Argument"));
}

void SnippetArgumentsState::moveChoice(int index, int delta)
{
    // The index must be checked here, before `choices` is read; setChoice checks it again for its
    // direct callers.
    if (index < 0 || std::size_t(index) >= arguments.size() || arguments[std::size_t(index)].options.isEmpty())
        return;
    setChoice(index, choices[std::size_t(index)] + delta);
}

void SnippetArgumentsState::setChoice(int index, int choice)
{
    if (index < 0 || std::size_t(index) >= arguments.size() || arguments[std::size_t(index)].options.isEmpty())
        return;
    const int last = int(arguments[std::size_t(index)].options.size()) - 1;
    choices[std::size_t(index)] = std::clamp(choice, 0, last);
    choiceChanged.notify(index);
}

void SnippetArgumentsState::setFocus(std::optional<int> index)
{
    // Observers hear only real changes: with a single argument, Tab wraps onto the same index and
    // nothing is sent.
    if (index == focusedIndex)
        return;
    focusedIndex = index;
    focusChanged.notify(focusedIndex);
}

void SnippetArgumentsState::focusFirst()
{
    setFocus(arguments.empty() ? std::nullopt : std::optional<int>(0));
}

void SnippetArgumentsState::moveFocus(bool backward)
{
    // Adding n - 1 steps back without going negative: from 0 of 3, (0 + 2) % 3 gives 2. With no
    // focus yet, either direction starts at the first argument.
    const int n = static_cast<int>(arguments.size());
    if (!focusedIndex || n == 0) {
        focusFirst();
        return;
    }
    setFocus(backward ? (*focusedIndex + n - 1) % n : (*focusedIndex + 1) % n);
}

QMap<QString, QString> SnippetArgumentsState::values() const
{
    QMap<QString, QString> result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const SnippetArgument& a = arguments[i];
        if (!a.options.isEmpty()) {
            // `choices` and `texts` are public and can be replaced by lists of another length, so
            // a missing choice counts as 0, a stale one is clamped, and a missing text reads as
            // empty.
            const int choice = i < choices.size() ? choices[i] : 0;
            result.insert(a.name, a.options.value(std::clamp(choice, 0, int(a.options.size()) - 1)));
        } else {
            result.insert(a.name, texts.value(int(i)));
        }
    }
    return result;
}

int DialogRequest::resolvedCancelIndex() const
{
    const int count = static_cast<int>(actions.size());
    if (cancelIndex >= 0 && cancelIndex < count)
        return cancelIndex;
    for (int i = 0; i < count; ++i)
        if (actions[i].role == DialogAction::Role::cancel)
            return i;
    return -1;
}

int DialogRequest::resolvedDefaultIndex() const
{
    return defaultIndex >= 0 && defaultIndex < static_cast<int>(actions.size()) ? defaultIndex : -1;
}

std::optional<DialogKey> mapDialogKey(const DialogKeyPress& press, const DialogKeyFlags& flags)
{
    switch (press.key) {
    case Qt::Key_Return:
        if (press.composing)
            return std::nullopt;
        // In a multi-line editor plain Return stays with the text as a line break, and Ctrl+Return
        // confirms.
        if (flags.acceptsLineBreaks && !press.ctrl)
            return std::nullopt;
        return DialogKey::confirm;
    case Qt::Key_Enter:
        return DialogKey::confirm;
    case Qt::Key_Escape:
        return DialogKey::cancel;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!flags.handlesTabKey || press.composing)
            return std::nullopt;
        // Shift+Tab may arrive as Tab with shift or as Backtab; both go backward.
        return (press.shift || press.key == Qt::Key_Backtab) ? DialogKey::backtab : DialogKey::tab;
    case Qt::Key_Left:
    case Qt::Key_Down:
        return flags.handlesArrowKeys ? std::optional(DialogKey::decrement) : std::nullopt;
    case Qt::Key_Right:
    case Qt::Key_Up:
        return flags.handlesArrowKeys ? std::optional(DialogKey::increment) : std::nullopt;
    default:
        return std::nullopt;
    }
}

DialogKeyFlags dialogKeyFlags(const DialogAccessory& accessory)
{
    DialogKeyFlags flags;
    flags.handlesArrowKeys = std::holds_alternative<std::shared_ptr<VolumeState>>(accessory);
    flags.handlesTabKey = std::holds_alternative<std::shared_ptr<SnippetArgumentsState>>(accessory);
    flags.acceptsLineBreaks = std::holds_alternative<std::shared_ptr<ClipboardEditState>>(accessory);
    return flags;
}

double steppedVolume(double level, bool increment)
{
    // Works in whole twentieths: 0.33 gives 6.6, rounded to 7, and one step up is 8 / 20 = 0.4. A
    // level above 1 counts as 20, so 1.2 steps down to 0.95.
    int n;
    if (level <= 0)
        n = 0;
    else if (level > 1)
        n = 20;
    else
        n = static_cast<int>(roundHalfAwayFromZero(20 * level));
    return std::clamp((n + (increment ? 1 : -1)) / 20.0, 0.0, 1.0);
}

double dialogWidth(const DialogAccessory& accessory, double scale)
{
    double w = 290;
    if (std::holds_alternative<std::shared_ptr<ClipboardEditState>>(accessory)) {
        w = 420;
    } else if (const auto* s = std::get_if<std::shared_ptr<SnippetArgumentsState>>(&accessory)) {
        // A null state pointer keeps the narrow width.
        if (*s && !(*s)->allArgumentsHaveOptions())
            w = 420;
    }
    return InterfaceMetrics{scale}.scaled(w);
}

double dialogCornerRadius(double scale) { return InterfaceMetrics{scale}.scaled(26); }

double dialogControlHeight(double scale)
{
    if (scale == 1.0)
        return 34;
    // The two parts are rounded separately, which can differ from rounding 34 * scale: at 1.1 this
    // is 40 - 2 = 38, not 37.
    return roundHalfAwayFromZero(36 * scale) - roundHalfAwayFromZero(2 * scale);
}

std::vector<int> dialogButtonOrder(const std::vector<DialogAction>& actions)
{
    std::vector<int> order(actions.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    if (actions.size() <= 2) {
        // The sort is stable, so buttons of equal rank keep their given order: {Delete, Cancel}
        // becomes {1, 0}. Three or more actions are left as given.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const bool ca = actions[a].role == DialogAction::Role::cancel;
            const bool cb = actions[b].role == DialogAction::Role::cancel;
            return ca && !cb;
        });
    }
    return order;
}

QStringList dialogButtonKeyCaps(const DialogRequest& request, int index)
{
    const int def = request.resolvedDefaultIndex();
    const int cancel = request.resolvedCancelIndex();
    // Tested before cancel, so an action that is both shows the default's caps.
    if (index == def) {
        if (std::holds_alternative<std::shared_ptr<ClipboardEditState>>(request.accessory))
            return {QStringLiteral("Ctrl"), QStringLiteral("↵")};
        return {QStringLiteral("↵")};
    }
    if (index == cancel)
        return {QStringLiteral("esc")};
    return {};
}

ModalButtonRole dialogButtonRole(const DialogRequest& request, int index)
{
    // `at` throws for an index outside `actions`, negative ones included, since the cast makes
    // them huge.
    const auto role = request.actions.at(static_cast<std::size_t>(index)).role;
    // Only a standard action is promoted to primary; a destructive default keeps its destructive
    // look.
    if (index == request.resolvedDefaultIndex() && role == DialogAction::Role::standard)
        return ModalButtonRole::primary;
    switch (role) {
    case DialogAction::Role::standard: return ModalButtonRole::standard;
    case DialogAction::Role::destructive: return ModalButtonRole::destructive;
    case DialogAction::Role::cancel: return ModalButtonRole::cancel;
    }
    return ModalButtonRole::standard;
}

} // namespace kv::kit
