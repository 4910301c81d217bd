#pragma once
// The fields of a running command's form: text, password and text area, checkbox, file picker,
// date field and the dropdown or tag picker, with the choice list that floats over the palette
// under a date or picker field. Each field shows its node's props on every render and reports the
// value the user wants to its form; what a key does is decided by the plain logic of
// extension_form_model.h and extension_date_expression.h. Main thread.

#include "extensions/forms/extension_date_expression.h"
#include "extensions/forms/extension_form_model.h"
#include "extensions/runtime/render_tree.h"
#include "extensions/views/extension_image.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace kv {
class PaletteState;
}
namespace kv::kit {
class KitEnvironment;
}

namespace kv::extensions {

class ExtensionImageStore;

// What a field needs of its form.
class ExtensionFormFieldHost {
public:
    virtual ~ExtensionFormFieldHost() = default;
    virtual kit::KitEnvironment& environment() = 0;
    virtual PaletteState* palette() = 0;
    virtual ExtensionImageStore* images() = 0;
    virtual std::optional<QString> assetsPath() const = 0;
    virtual std::optional<int> focusedIndex() const = 0;
    // The user put the focus on the field at `index`.
    virtual void focusField(std::optional<int> index) = 0;
    virtual void change(const RenderNode& node, const QJsonValue& value) = 0;
    virtual void submit() = 0;
    // A key the field leaves to the palette (Tab, Escape, the action menu, shortcuts).
    virtual void forwardKey(QKeyEvent* event) = 0;
    virtual QDateTime now() const = 0;
    virtual ExtensionDateCalendar calendar() const = 0;
    // Opens the file chooser without blocking; `done` runs with the chosen paths when confirmed.
    virtual void chooseFiles(bool multiple, bool files, bool folders, std::function<void(QStringList)> done) = 0;
};

// The frame every boxed field sits in: fill, border, the wider border while focused or open.
void paintFieldChrome(QPainter& painter, const QRectF& rect, kit::KitEnvironment& environment, bool focused, bool open);
// The accessibility hint of a field: error, then info, the non-empty ones joined by ". ".
std::optional<QString> fieldHint(const std::optional<QString>& info, const std::optional<QString>& error);

class ExtensionFormFieldWidget : public QWidget {
    Q_OBJECT
public:
    ExtensionFormFieldWidget(ExtensionFormFieldHost& host, QWidget* parent);
    // A render: the field's node and its place in the focus order.
    virtual void render(const RenderNode& node, std::optional<int> index);
    // The widget that takes keyboard focus for the field.
    virtual QWidget* focusTarget() { return this; }
    // The form's focused field changed (to another field, or to none).
    virtual void focusMoved() {}
    // The form's background was clicked or a list should close.
    virtual void dismissList() {}
    bool isFocusedField() const;
    const RenderNode& node() const { return m_node; }
    std::optional<int> index() const { return m_index; }

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // An event of the text editor of a text field or text area; true when it goes no further.
    bool editorEvent(QEvent* event, ExtensionFormField field);
    // Return, Enter and Space as the form means them; true when handled.
    bool formKey(QKeyEvent* event, ExtensionFormField field, const std::function<void()>& activate);
    kit::KitEnvironment& env() { return m_host.environment(); }

    ExtensionFormFieldHost& m_host;
    RenderNode m_node;
    std::optional<int> m_index;
    bool m_rendered = false;
};

class ExtensionTextField final : public ExtensionFormFieldWidget {
    Q_OBJECT
public:
    ExtensionTextField(ExtensionFormFieldHost& host, bool secure, QWidget* parent);
    void render(const RenderNode& node, std::optional<int> index) override;
    QWidget* focusTarget() override;
    QLineEdit* editor() const { return m_edit; }
    const ExtensionControlledText& controlled() const { return m_text; }
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_edit = nullptr;
    ExtensionControlledText m_text;
    bool m_secure = false;
};

class ExtensionTextArea final : public ExtensionFormFieldWidget {
    Q_OBJECT
public:
    ExtensionTextArea(ExtensionFormFieldHost& host, QWidget* parent);
    void render(const RenderNode& node, std::optional<int> index) override;
    QWidget* focusTarget() override;
    QPlainTextEdit* editor() const { return m_edit; }
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* m_edit = nullptr;
    ExtensionControlledText m_text;
    bool m_applying = false;
};

class ExtensionCheckbox final : public ExtensionFormFieldWidget {
    Q_OBJECT
public:
    ExtensionCheckbox(ExtensionFormFieldHost& host, QWidget* parent);
    void render(const RenderNode& node, std::optional<int> index) override;
    void toggle();
    bool isChecked() const;
    bool isHovered() const { return m_hovered; }
    QColor borderColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};

class ExtensionFilePicker final : public ExtensionFormFieldWidget {
    Q_OBJECT
public:
    ExtensionFilePicker(ExtensionFormFieldHost& host, QWidget* parent);
    void render(const RenderNode& node, std::optional<int> index) override;
    void choose();
    static QStringList paths(const RenderNode& node);
    static QString summary(const QStringList& paths);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class ExtensionPickerList;

// The typing caret of a field's query blinks from the last keystroke: shown for the first half of
// every second after it, hidden for the second half.
bool extensionCaretShown(qint64 millisecondsSinceKeystroke);

// A date or picker field: a painted line that opens a choice list floating over the palette.
class ExtensionListField : public ExtensionFormFieldWidget {
    Q_OBJECT
public:
    ExtensionListField(ExtensionFormFieldHost& host, QWidget* parent);
    ~ExtensionListField() override;
    // Whether the field's list is open (shown while the field is on screen).
    virtual bool isOpen() const = 0;
    ExtensionPickerList* list() const { return m_list; }
    void focusMoved() override;
    void dismissList() override;
    QSize sizeHint() const override;
    bool isFlipped() const { return m_flipped; }
    // The field leaves the form with its list open: close it and give the palette its keys back.
    void leave();
    // After a change of the open state, the list's content or the field's place.
    void syncList();

protected:
    // The items of the list, the chosen values and the highlighted row as they are now.
    virtual std::vector<ExtensionPickerItem> listItems() const = 0;
    virtual std::vector<QString> chosenValues() const { return {}; }
    virtual int highlightedRow() const = 0;
    virtual double panelHeight() const = 0;
    virtual void chooseRow(int row) = 0;
    virtual void highlightRow(int row) = 0;
    virtual void closeState() = 0;
    // After the open state may have changed: what the field tells assistive technology.
    virtual void describeState() {}
    // Gives assistive technology the field's hint, and its value when that changed.
    void announce(const QString& hint, const QString& value);
    void paintLine(QPainter& painter, const QString& symbol, const QString& text, bool placeholder, bool query,
                   const std::optional<ExtensionImage::Resolved>& icon = std::nullopt);
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QString m_spokenValue;
    QPointer<ExtensionPickerList> m_list;
    bool m_flipped = false;
    QString m_caretQuery;
    QElapsedTimer m_caretPhase;
    QTimer m_caretBlink;
};

class ExtensionDateField final : public ExtensionListField {
    Q_OBJECT
public:
    // What a screen reader hears after the field's name: its error and information, then
    // whether its dates are showing.
    static QString accessibilityHintText(const std::optional<QString>& info, const std::optional<QString>& error, bool open);
    // The query while one is typed into the open list, else the value written out.
    QString accessibilityValueText() const;
    ExtensionDateField(ExtensionFormFieldHost& host, QWidget* parent);
    void render(const RenderNode& node, std::optional<int> index) override;
    bool includesTime() const;
    QString valueText() const;
    const QString& query() const { return m_query; }
    int highlighted() const { return m_highlighted; }
    bool isOpen() const override { return m_open; }
    std::vector<ExtensionDateExpression::Suggestion> currentSuggestions() const;
    void open();
    void close();

protected:
    std::vector<ExtensionPickerItem> listItems() const override;
    int highlightedRow() const override { return m_highlighted; }
    double panelHeight() const override;
    void chooseRow(int row) override;
    void highlightRow(int row) override;
    void closeState() override { close(); }
    void describeState() override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void choose(const std::vector<ExtensionDateExpression::Suggestion>& rows, int row);
    bool m_open = false;
    QString m_query;
    int m_highlighted = 0;
};

class ExtensionPickerField final : public ExtensionListField {
    Q_OBJECT
public:
    // What a screen reader hears after the field's name: its error and information, then
    // whether its list is showing.
    static QString accessibilityHintText(const std::optional<QString>& info, const std::optional<QString>& error, bool open);
    // The field's value as a screen reader reads it: the query while one is typed into the open
    // list (after the chosen titles, if any), else the chosen titles or the placeholder.
    QString accessibilityValueText() const;
    ExtensionPickerField(ExtensionFormFieldHost& host, bool multiple, QWidget* parent);
    void render(const RenderNode& node, std::optional<int> index) override;
    const ExtensionPickerState& state() const { return m_state; }
    bool isOpen() const override { return m_state.isOpen(); }
    const ExtensionPickerState::Input& input() const { return m_input; }
    // The icon of a dropdown's choice, shown before its title.
    std::optional<ExtensionImage::Resolved> chosenIcon() const;

protected:
    void describeState() override;
    std::vector<ExtensionPickerItem> listItems() const override;
    std::vector<QString> chosenValues() const override { return m_input.chosen; }
    int highlightedRow() const override { return m_state.highlighted(); }
    double panelHeight() const override;
    void chooseRow(int row) override;
    void highlightRow(int row) override;
    void closeState() override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void apply(const ExtensionPickerState::Outcome& outcome);
    ExtensionPickerState m_state;
    ExtensionPickerState::Input m_input;
};

// The painted choice list: rows under section titles, check marks on chosen values, the host's
// highlighted row kept in view; clicks and pointer highlights go back to the host as row indices.
class ExtensionPickerList final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(int)> select;
        std::function<void(int)> highlight;
    };
    ExtensionPickerList(kit::KitEnvironment& environment, ExtensionImageStore* images, QWidget* parent);
    void setContent(std::vector<ExtensionPickerItem> items, std::vector<QString> chosen, int selection,
                    std::optional<QString> assetsPath, Callbacks callbacks);
    const std::vector<ExtensionPickerItem>& items() const { return m_items; }
    int selection() const { return m_selection; }
    // Inside a menu with its own search field (the search-bar dropdown): no panel of its own
    // behind it, rows inset 8 instead of 6, and "No Results" when nothing is left.
    void setInMenu(bool inMenu);
    // The rows, titles and insets from top to bottom.
    double contentHeight() const { return m_contentHeight; }
    // The row at a point of the list, if any.
    std::optional<int> rowAt(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Line {
        std::optional<QString> header;
        int item = -1;
        double top = 0;
        double height = 0;
    };
    void relayout();
    void keepSelectionVisible();
    kit::KitEnvironment& m_environment;
    QPointer<ExtensionImageStore> m_images;
    std::vector<ExtensionPickerItem> m_items;
    std::vector<QString> m_chosen;
    int m_selection = 0;
    std::optional<QString> m_assetsPath;
    Callbacks m_callbacks;
    std::vector<Line> m_lines;
    double m_offset = 0;
    double m_contentHeight = 0;
    // Where the pointer was when hover last lost the highlight (the list opened or scrolled
    // under it); rows take the highlight again once it has moved more than 3 points away.
    void disarmHover(QPointF pointer);
    QPointF m_hoverAnchor;
    bool m_hoverArmed = false;
    bool m_imagesWatched = false;
    bool m_inMenu = false;
    double inset() const;
};

} // namespace kv::extensions
