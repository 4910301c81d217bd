#pragma once
// The "Custom Sizes" section of the Window Management pane, in the settings process: one row
// per stored size (its summary, alias, shortcut, edit, delete and launcher checkbox) and "New
// Custom Size", with the editor panel both open. The section stores nothing itself: edits go
// to the size store, whose preferences the main application mirrors, and deletions to the main
// application, which also removes the size's shortcut and launcher references.

#include "windows/custom_window_size.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace kv {

namespace kit {
class KitEnvironment;
}

class CustomWindowSizeStore;
class WindowLayoutNumberField;
class SettingsEditorPresenter;
class SettingsForm;
struct SettingsEnvironment;

// Adds the section to `form`; the section itself is answered for the pane to dim with the
// feature switch. Without a store in the environment nothing is added.
QWidget* addCustomWindowSizesSection(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter);

// The editor panel: a working copy of the size, saved through the store only when Save passes
// validation; a rejected save shows why and keeps the panel and its edits.
class CustomWindowSizeEditor : public QWidget {
    Q_OBJECT
public:
    // `size` none: a new size. `reference`: the visible size of the Settings window's screen, for
    // unit switches. `kit`: the look of the modal buttons; none: the process's shared one.
    CustomWindowSizeEditor(CustomWindowSizeStore& store, std::optional<CustomWindowSize> size, QSizeF reference,
                           std::function<void()> dismiss, kit::KitEnvironment* kit = nullptr, QWidget* parent = nullptr);
    ~CustomWindowSizeEditor() override;

    const CustomWindowSize& workingCopy() const { return m_size; }
    // What Save does; false when the panel stays open.
    bool save();
    void setUnit(bool width, CustomWindowSize::Dimension::Unit unit);
    QLabel* errorLabel() const { return m_error; }
    QLineEdit* nameField() const { return m_name; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showSize();
    void showErrorInk();

    CustomWindowSizeStore& m_store;
    CustomWindowSize m_size;
    QSizeF m_reference;
    std::function<void()> m_dismiss;
    QLineEdit* m_name = nullptr;
    WindowLayoutNumberField* m_width = nullptr;
    WindowLayoutNumberField* m_height = nullptr;
    WindowLayoutNumberField* m_x = nullptr;
    WindowLayoutNumberField* m_y = nullptr;
    QWidget* m_widthUnit = nullptr;
    QWidget* m_heightUnit = nullptr;
    std::vector<QWidget*> m_cells;       // the nine anchors
    QLabel* m_error = nullptr;
    QWidget* m_saveButton = nullptr;
};

} // namespace kv
