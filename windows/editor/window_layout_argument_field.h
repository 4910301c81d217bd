#pragma once
// The layout editor's control for what the selected entry opens: a menu (none, a file, a
// folder, a typed URL, or one of the user's quicklinks) whose label tells the kind of
// destination, and a URL field shown while the user types one. It writes only through the
// draft; nothing is saved until the editor saves. Main thread only.

#include "platform/subscription.h"
#include "windows/editor/window_layout_draft.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QMenu;
class QToolButton;

namespace kv {

class WindowLayoutArgumentField : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // The user's quicklinks as (name, link), in their stored order; read each time the
        // menu opens.
        std::function<std::vector<std::pair<QString, QString>>()> quicklinks;
        // Asks for one file (folder false) or one folder; none when cancelled. Empty: the
        // file dialog.
        std::function<std::optional<QString>(bool folder, QWidget* parent)> choosePath;
        // Paths inside it are stored with a tilde; empty: the user's home folder.
        QString homeDirectory;
    };

    WindowLayoutArgumentField(WindowLayoutDraft& draft, Environment environment, QWidget* parent = nullptr);
    ~WindowLayoutArgumentField() override;

    // The menu's actions.
    void clear();
    void choosePath(bool folder);
    void beginURLEntry();
    void useQuicklink(const QString& link);

    bool isEditingURL() const { return m_isEditingURL; }
    QString urlText() const;
    // The label: the destination's symbol (none while it reads "None") and its text.
    struct Destination {
        std::optional<QString> symbol;
        QString text;
        friend bool operator==(const Destination&, const Destination&) = default;
    };
    Destination destinationLabel() const;
    // The menu filled as it is when it opens.
    QMenu* menu();

protected:
    bool event(QEvent* event) override;

private:
    void fillMenu();
    void refresh();
    QString homeDirectory() const;

    WindowLayoutDraft& m_draft;
    Environment m_environment;
    bool m_isEditingURL = false;
    QToolButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
    QWidget* m_urlChrome = nullptr;
    QLineEdit* m_url = nullptr;
    Subscription m_draftChanged;
};

} // namespace kv
