#pragma once
// The shared vocabulary of a running command's form, as plain logic tested without widgets: the
// kind of a form node, the keys that submit, the widths and list placement every control agrees
// on, the key decoding of fields with a floating list, the form's own key meaning of Return and
// Space, the script-controlled text of text fields, the focus of the form and the state of a
// dropdown or tag picker. Main thread; nothing here keeps more than a field's view state.

#include "extensions/runtime/extension_screen.h"

#include <QRectF>
#include <QString>
#include <Qt>

#include <optional>
#include <vector>

namespace kv::extensions {

enum class ExtensionFormField { text, textArea, checkbox, dropdown, tagPicker, datePicker, filePicker, inert };

// Exact, case-sensitive comparison of the whole type text.
ExtensionFormField formFieldFromType(const QString& type);

// Return and the keypad's Enter.
bool isFormSubmitKey(int qtKey);

// `text` without its last character as the user sees it (a whole emoji, a letter with its accents).
QString withoutLastCharacter(const QString& text);

struct ExtensionFormMetrics {
    static double fieldWidth(double scale);
    static double titleWidth(double scale);
    // A single-line control: 34 at scale 1, else round(28 s) + round(6 s).
    static double singleLineHeight(double scale);
    static double listContentHeight(int rows, int headers, double scale);
    static double listHeight(int rows, int headers, double scale);
    struct Placement {
        bool opensAbove = false;
        double top = 0;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    // `anchor` from the host's top-left corner, y down.
    static Placement listPlacement(const QRectF& anchor, double listHeight, double hostHeight, double scale);
};

// A key press of a date or picker field decoded against whether its list is open.
struct ExtensionFieldKeyCommand {
    enum class Kind { insert, step, open, moveUp, moveDown, choose, close, deleteBackward, ignore };
    Kind kind = Kind::ignore;
    QString text; // insert
    int step = 0; // step: -1 or +1

    static ExtensionFieldKeyCommand decode(int qtKey, const QString& characters, Qt::KeyboardModifiers modifiers, bool open);
    static bool isDeleteKey(int qtKey, const QString& characters);
    friend bool operator==(const ExtensionFieldKeyCommand&, const ExtensionFieldKeyCommand&) = default;
};

// What Return, Enter and Space mean on a form field.
struct ExtensionFormKeys {
    enum class Outcome { pass, swallow, submit, activate };
    static Outcome decide(ExtensionFormField field, int qtKey, Qt::KeyboardModifiers modifiers, bool composing, bool menuOpen);
};

// The text of a text field while the script controls its value: the text being edited and the
// last text reported and not yet rendered back, so late or repeated echoes never undo typing.
class ExtensionControlledText {
public:
    // First display: the field shows the value and reports nothing.
    void appear(const QString& value);
    // A render brought `value`; true when the shown text changed (to `text()`).
    bool render(const QString& value);
    // The user edited the text to `text`: the report to send, if any.
    std::optional<QString> edit(const QString& text);

    const QString& text() const { return m_text; }
    const std::optional<QString>& sent() const { return m_sent; }

private:
    QString m_text;
    QString m_value;
    std::optional<QString> m_sent;
};

// Which item of a form holds keyboard focus, kept in step with the palette selection.
class ExtensionFormFocus {
public:
    // First display: the item to focus; returns the selection to report, if it differs.
    std::optional<int> appear(int autoFocusIndex, int itemCount, std::int64_t selection);
    // The palette selection moved.
    void selectionChanged(std::int64_t selection, int itemCount);
    // The user focused the item at `index` (a click, a choice): the selection to report, if any.
    std::optional<int> focus(std::optional<int> index, std::int64_t selection);
    const std::optional<int>& focused() const { return m_focused; }
    bool isEditing() const { return m_focused.has_value(); }

private:
    std::optional<int> m_focused;
};

// Dropdown and tag picker: the open list, its typed query and its highlighted row.
class ExtensionPickerState {
public:
    struct Input {
        std::vector<ExtensionPickerItem> items;
        std::vector<QString> chosen;
        QString placeholder;
        bool allowsMultipleSelection = false;
    };
    struct Outcome {
        bool handled = false;
        std::optional<std::vector<QString>> report;
        bool focus = false; // the field should take the form's focus
    };

    static std::vector<ExtensionPickerItem> visibleItems(const std::vector<ExtensionPickerItem>& items, const QString& query);
    static QString summary(const Input& input);
    // Section titles the list shows for these items.
    static int headerCount(const std::vector<ExtensionPickerItem>& visible);
    static double panelHeight(const std::vector<ExtensionPickerItem>& visible, double scale);

    bool isOpen() const { return m_open; }
    const QString& query() const { return m_query; }
    int highlighted() const { return m_highlighted; }

    void open(const Input& input);
    void close();
    void highlight(int row) { m_highlighted = row; }
    Outcome choose(const Input& input, int row);
    Outcome activate(const Input& input);
    Outcome tap(const Input& input);
    // Keys other than Return and Enter.
    Outcome key(const Input& input, int qtKey, const QString& characters, Qt::KeyboardModifiers modifiers, bool menuOpen);

private:
    void moveHighlight(const Input& input, int step);
    bool m_open = false;
    QString m_query;
    int m_highlighted = 0;
};

} // namespace kv::extensions
