#pragma once
// The menu of a List or Grid screen's search-bar dropdown: a search field on top, a hairline, and
// the choices as the picker list draws them, 240 wide. The palette keeps the typed text, the
// highlighted row and what a pick does; the menu reports clicks and pointer highlights back.

#include "extensions/runtime/extension_screen.h"
#include "palette/core/palette_menu.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;

namespace kv::kit {
class KitEnvironment;
}

namespace kv::extensions {

class ExtensionImageStore;
class ExtensionPickerList;

class ExtensionPickerMenu final : public QWidget, public PaletteMenuPanel {
    Q_OBJECT
public:
    ExtensionPickerMenu(kit::KitEnvironment& environment, ExtensionImageStore* images, std::vector<ExtensionPickerItem> choices,
                        std::optional<QString> chosen, std::optional<QString> assetsPath, Callbacks callbacks,
                        QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    QWidget* searchField() override;
    void present(const FilteredMenu& menu, int selection) override;
    bool handleKey(const PaletteKeyPress&, QChar) override { return false; }

    ExtensionPickerList* list() const { return m_list; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    kit::KitEnvironment& m_environment;
    std::vector<ExtensionPickerItem> m_choices;
    std::optional<QString> m_chosen;
    std::optional<QString> m_assetsPath;
    Callbacks m_callbacks;
    QLineEdit* m_search = nullptr;
    ExtensionPickerList* m_list = nullptr;
};

} // namespace kv::extensions
