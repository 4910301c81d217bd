#pragma once
// The vocabulary of quick actions: the four built-ins and the user's own actions, the texts
// under which they are listed, bound and keyed, their titles and symbols, the instructions and
// user message sent to a model, and why a selection could not be read. Plain values.

#include "palette/kit/feature_routines.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace kv {

using kit::BuiltInQuickAction;

inline constexpr BuiltInQuickAction kAllBuiltInQuickActions[] = {BuiltInQuickAction::fixGrammar, BuiltInQuickAction::rewrite,
                                                                BuiltInQuickAction::translate, BuiltInQuickAction::summarize};

QString rawValue(BuiltInQuickAction action);
// Exactly one of the four raw values, letter case included.
std::optional<BuiltInQuickAction> builtInQuickActionFromRaw(const QString& raw);
QString title(BuiltInQuickAction action);
QString symbol(BuiltInQuickAction action);

struct CustomQuickAction {
    QUuid id;
    QString name;
    std::optional<QString> iconSymbol;
    QString instructions;
    bool previewsResult = false;
    double createdAt = 0; // seconds since 2001-01-01 00:00:00 UTC
    friend bool operator==(const CustomQuickAction&, const CustomQuickAction&) = default;
    bool hasSameContent(const CustomQuickAction& other) const
    {
        return name == other.name && instructions == other.instructions;
    }
};

// "quick-action:" and the lower-case UUID text: the launcher entry, the per-action keys.
QString customQuickActionID(const QUuid& id);
// The entry id's UUID (either letter case); none for any other text.
std::optional<QUuid> customQuickActionUUID(const QString& entryID);

enum class CustomQuickActionError { emptyName, emptyInstructions, invalidCharacter, storageUnavailable };
QString message(CustomQuickActionError error);

class QuickAction {
public:
    static QuickAction builtIn(BuiltInQuickAction action) { return QuickAction(action); }
    static QuickAction custom(CustomQuickAction action) { return QuickAction(std::move(action)); }

    std::optional<BuiltInQuickAction> builtInCase() const;
    const CustomQuickAction* customAction() const { return std::get_if<CustomQuickAction>(&m_value); }
    bool is(BuiltInQuickAction action) const { return builtInCase() == action; }

    QString id() const;
    QString title() const;
    QString progressTitle() const;
    QString symbol() const;
    friend bool operator==(const QuickAction&, const QuickAction&) = default;

private:
    explicit QuickAction(BuiltInQuickAction action) : m_value(action) {}
    explicit QuickAction(CustomQuickAction action) : m_value(std::move(action)) {}
    std::variant<BuiltInQuickAction, CustomQuickAction> m_value;
};

namespace QuickActionPrompts {
QString preamble();
// The default text of a built-in, or the override when one is stored (never for translate).
QString instructions(BuiltInQuickAction action, const std::optional<QString>& override);
QString instructions(const QuickAction& action, const std::optional<QString>& override);
QString userMessage(const QuickAction& action, const QString& text);
} // namespace QuickActionPrompts

struct QuickActionFailure {
    enum class Kind { unreadableApp, needsAccessibility, noTarget, noSelection, tooLong };
    Kind kind = Kind::noSelection;
    std::optional<QString> applicationName; // unreadableApp
    QString message() const;
    friend bool operator==(const QuickActionFailure&, const QuickActionFailure&) = default;
};

} // namespace kv
