#pragma once
// The argument fields beside the search field: the row of quicklink and custom-command
// arguments (free text or a choice, marked once a required field was left empty) and the
// extension-command row (marked at once while a required field is empty). Values live with
// the host; the rows read and write them through bindings and never cache them.

#include "launcher/entry_icon.h"
#include "palette/kit/design_tokens.h"

#include <QColor>
#include <QString>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QLineEdit;

namespace kv::kit {
class KitEnvironment;
}

namespace kv::launcher_ui {

struct InlineArgument {
    QString id;
    QString title;
    std::vector<QString> options;
    bool isOptional = false;
    friend bool operator==(const InlineArgument&, const InlineArgument&) = default;
};

// Which required fields were left empty after the user had been in them.
class VisitedArguments {
public:
    // The focus moved from `previous`; an id that is not an argument is ignored.
    void focusMoved(const std::optional<QString>& previous, const std::vector<InlineArgument>& arguments);
    bool isOwed(const InlineArgument& argument) const { return !argument.isOptional && m_visited.count(argument.id); }
    // Marked: owed and empty.
    bool showsOwed(const InlineArgument& argument, const QString& text) const { return isOwed(argument) && text.isEmpty(); }

private:
    std::set<QString> m_visited;
};

QString inlineArgumentTooltip(const InlineArgument& argument, bool showsOwed);
QString commandArgumentTooltip(const QString& placeholder, bool required);

// Border of an inline field: accent when focused, red when marked, else the field border.
QColor inlineFieldBorder(kit::Appearance appearance, bool focused, bool showsOwed);
// Border of an extension field: orange while an unfocused required field is empty.
QColor commandFieldBorder(kit::Appearance appearance, bool focused, bool required, bool empty);
double commandFieldBorderWidth(bool focused, double scale);
// An extension field's typed text keeps the appearance's text colour; its caret is tinted white.
QColor commandFieldTextColor(kit::Appearance appearance);
QColor commandFieldCaretColor();

struct ArgumentBindings {
    std::function<QString(const QString& id)> get;
    std::function<void(const QString& id, const QString& text)> set;
    std::function<std::optional<QString>()> focused;
    std::function<void(std::optional<QString>)> setFocused;
    std::function<void(const QString& id)> openOptions;
    std::function<void()> submit;
};

// Quicklink and custom-command arguments, with an optional tinted symbol tile in front.
class InlineArgumentFields final : public QWidget {
    Q_OBJECT
public:
    InlineArgumentFields(std::vector<InlineArgument> arguments, std::optional<QString> symbol, IconTint tint,
                         ArgumentBindings bindings, kit::KitEnvironment& environment, QWidget* parent = nullptr);

    // Brings the fields in step with the host's values and focus.
    void sync();
    QWidget* field(const QString& id) const;
    bool showsOwed(const QString& id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Field;
    void focusChanged();

    std::vector<InlineArgument> m_arguments;
    std::optional<QString> m_symbol;
    IconTint m_tint;
    ArgumentBindings m_bindings;
    kit::KitEnvironment& m_environment;
    std::vector<QWidget*> m_fields;
    VisitedArguments m_visited;
    std::optional<QString> m_lastFocus;
};

// Extension-command arguments with the entry's icon in front.
class CommandArgumentsRow final : public QWidget {
    Q_OBJECT
public:
    CommandArgumentsRow(std::vector<QString> names, std::vector<QString> placeholders, std::vector<bool> required,
                        std::optional<EntryIcon> icon, ArgumentBindings bindings, kit::KitEnvironment& environment,
                        QWidget* parent = nullptr);

    void sync();
    QLineEdit* field(const QString& name) const;
    bool showsRequiredMark(const QString& name) const;
    // An icon drawn from a picture (an extension command's own image) comes from the launcher's
    // icon loader: `cached` answers at once, `load` asks for it and calls back once it is there.
    void setIconImages(std::function<std::optional<QImage>()> cached, std::function<void(std::function<void()>)> load);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QString> m_names;
    std::vector<QString> m_placeholders;
    std::vector<bool> m_required;
    std::optional<EntryIcon> m_icon;
    ArgumentBindings m_bindings;
    kit::KitEnvironment& m_environment;
    std::vector<QLineEdit*> m_fields;
    std::function<std::optional<QImage>()> m_cachedIcon;
    std::function<void(std::function<void()>)> m_loadIcon;
    bool m_iconRequested = false;
};

} // namespace kv::launcher_ui
