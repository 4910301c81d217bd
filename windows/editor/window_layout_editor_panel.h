#pragma once
// The window layout editor: a preview of the selected display on the left with its display tabs,
// the inspector on the right (name, icon, gap, the entry picker and the selected entry's
// argument, front mark, size, offset and position), Cancel and Save below. It edits a draft and
// writes the layout into the store only on a Save that passes validation; a refused Save shows
// why and keeps the panel and its edits. Main thread only.

#include "platform/subscription.h"
#include "settings/link/settings_request.h"
#include "windows/editor/window_layout_argument_field.h"
#include "windows/editor/window_layout_draft.h"
#include "windows/editor/window_layout_preview.h"
#include "windows/window_layout_plan.h"
#include "windows/window_layout_store.h"

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QAbstractButton;
class QPushButton;
class QToolButton;

namespace kv {

class SettingsSwitch;

namespace kit {
class AppCatalog;
}
class WindowLayoutNumberField;


// A request for a layout (none: a new one) in its wire form, and the layout read back from one;
// an unreadable layout reads as none.
WindowLayoutEditRequest makeWindowLayoutEditRequest(const std::optional<WindowLayout>& layout, bool isCapture);
std::optional<WindowLayout> requestedWindowLayout(const WindowLayoutEditRequest& request);

class WindowLayoutEditorPanel : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        WindowLayoutStore* store = nullptr;
        // The connected screens, left to right.
        std::function<std::vector<WindowLayoutScreen>()> screens;
        // The applications the picker offers: (desktop-file ID, name).
        std::function<std::vector<std::pair<QString, QString>>()> applications;
        // Told when the applications were scanned again (their names may have come).
        std::function<Subscription(std::function<void()>)> observeApplications;
        // An application's icon `side` points square; a null pixmap when there is none (the
        // generic application symbol stands in).
        std::function<QPixmap(const QString& bundleID, int side)> applicationIcon;
        std::function<int()> windowGap;
        // The argument menu's quicklinks, file panel and home folder.
        WindowLayoutArgumentField::Environment argument;
    };

    WindowLayoutEditorPanel(Environment environment, const WindowLayoutEditRequest& request,
                            std::function<void()> dismiss, QWidget* parent = nullptr);
    ~WindowLayoutEditorPanel() override;

    // 900 wide where there is room.
    QSize sizeHint() const override;
    QString title() const;
    WindowLayoutDraft& draft() { return m_draft; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    double previewGap() const;

    // What Save does; false when the panel stays open.
    bool save();
    void cancel();
    // What choosing an application in the add menu does.
    void addApp(const QString& bundleID);
    std::optional<WindowLayoutDisplay> displayForNewEntry() const;
    // The screens are read again (a display came or went); the draft is left as it is.
    void refreshScreens();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitInto(const QSize& host);
    void showErrorInk();
    void buildInspector(QWidget* column);
    // The icon choices under the icon button, in the shared symbol picker.
    void showIconChoices();
    void refresh();
    // A popover under `anchor` (a popup that a click outside or Escape closes), in place of any
    // other one open; `place` shows it once it holds its content.
    QFrame* openPopover(QWidget* anchor, const QString& name);
    static void place(QFrame* popover, QWidget* anchor);
    // The application popover under the add button, and the entry list under the entry button.
    void showAddChoices();
    void showEntryChoices();
    QString applicationName(const QString& bundleID) const;
    QIcon applicationIcon(const QString& bundleID) const;
    std::vector<WindowLayoutDisplay> connectedDisplays() const;

    Environment m_environment;
    bool m_isCapture;
    bool m_hasLayout;
    std::function<void()> m_dismiss;
    std::vector<WindowLayoutScreen> m_screens;
    WindowLayoutDraft m_draft;
    std::optional<QString> m_errorMessage;
    Subscription m_draftChanged;
    Subscription m_applicationsChanged;

    WindowLayoutDisplayTabs* m_tabs = nullptr;
    QLabel* m_caption = nullptr;
    WindowLayoutPreviewCanvas* m_preview = nullptr;
    QLineEdit* m_name = nullptr;
    QToolButton* m_icon = nullptr;
    SettingsSwitch* m_gap = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_entry = nullptr;
    // The applications as the application popover reads them.
    std::unique_ptr<kit::AppCatalog> m_catalog;
    QPointer<QFrame> m_popover;
    QWidget* m_entryControls = nullptr;
    WindowLayoutArgumentField* m_argument = nullptr;
    SettingsSwitch* m_front = nullptr;
    WindowLayoutNumberField* m_width = nullptr;
    WindowLayoutNumberField* m_height = nullptr;
    WindowLayoutNumberField* m_offsetX = nullptr;
    WindowLayoutNumberField* m_offsetY = nullptr;
    QButtonGroup* m_anchors = nullptr;
    QLabel* m_error = nullptr;
    QAbstractButton* m_save = nullptr;
};

} // namespace kv
