#pragma once
// The Form screen of a running command in the palette: its nodes top to bottom, each field with
// its title in a right-aligned column and its control in a column centred in the palette, error
// lines, separators and descriptions. One view is kept across renders, so a field whose node
// keeps its id keeps its typed text and open list. Keyboard focus follows the palette selection
// and the selection follows focus; changes and submits go to the host. Main thread.

#include "extensions/forms/ui/extension_form_widgets.h"
#include "extensions/views/extension_command_screen.h"
#include "extensions/views/extension_image_store.h"
#include "platform/subscription.h"

#include <QScrollArea>

#include <functional>
#include <map>

class QLabel;

namespace kv {
class Scheduler;
}

namespace kv::extensions {

class ExtensionFormView final : public QScrollArea, public ExtensionFormFieldHost {
    Q_OBJECT
public:
    using FileChooser = std::function<void(bool multiple, bool files, bool folders, std::function<void(QStringList)> done)>;

    ExtensionFormView(kit::KitEnvironment& environment, PaletteState* palette, ExtensionImageStore* images,
                      QWidget* parent = nullptr);
    ~ExtensionFormView() override;

    // A render, a selection or a scroll request.
    void show(const ExtensionFormRequest& request);

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setCalendar(std::optional<ExtensionDateCalendar> calendar) { m_calendar = std::move(calendar); }
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    // The palette's thin overlay scroll bar, which shows while the form scrolls (the native bars
    // are always hidden).
    void installScrollbar(Scheduler& scheduler);

    // The field of an item index, none when no such field is shown.
    ExtensionFormFieldWidget* field(int index) const;
    ExtensionFormFieldWidget* fieldOfNode(std::int64_t id) const;
    const std::optional<int>& focused() const { return m_focus.focused(); }
    QWidget* rowOfNode(std::int64_t id) const;

    // ExtensionFormFieldHost
    kit::KitEnvironment& environment() override { return m_environment; }
    PaletteState* palette() override { return m_palette; }
    ExtensionImageStore* images() override { return m_images; }
    std::optional<QString> assetsPath() const override { return m_request.assetsPath; }
    std::optional<int> focusedIndex() const override { return m_focus.focused(); }
    void focusField(std::optional<int> index) override;
    void change(const RenderNode& node, const QJsonValue& value) override;
    void submit() override;
    void forwardKey(QKeyEvent* event) override;
    QDateTime now() const override;
    ExtensionDateCalendar calendar() const override;
    void chooseFiles(bool multiple, bool files, bool folders, std::function<void(QStringList)> done) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QString type;
        QWidget* row = nullptr;
        ExtensionFormFieldWidget* field = nullptr;
        QLabel* text = nullptr;
    };
    QWidget* makeRow(const RenderNode& node, Entry& entry);
    void renderRow(const RenderNode& node, Entry& entry, std::optional<int> index);
    void focusChanged();
    void applyFocus();
    void follow();
    void dismissLists();

    kit::KitEnvironment& m_environment;
    PaletteState* m_palette = nullptr;
    QPointer<ExtensionImageStore> m_images;
    QWidget* m_content = nullptr;
    ExtensionFormRequest m_request;
    std::map<std::int64_t, Entry> m_entries;
    ExtensionFormFocus m_focus;
    std::optional<std::int64_t> m_root;
    std::int64_t m_selection = -1;
    QUuid m_scrollNonce;
    QUuid m_dismissToken;
    Subscription m_paletteWatch;
    std::function<QDateTime()> m_clock;
    std::optional<ExtensionDateCalendar> m_calendar;
    FileChooser m_fileChooser;
};

} // namespace kv::extensions
