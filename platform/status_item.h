#pragma once
// An item of the desktop's status area (a panel's tray): an icon, a tooltip, a menu and clicks.
// Each item carries an identity: an id that stays the same from one run to the next (the
// desktop keeps under it whether the user shows or hides the item, and where) and a title (what
// the desktop's tray settings and a screen reader call the item), so that several items of the
// one program can be told apart. Main thread.

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>

class QIcon;
class QObject;
class QMenu;
class QRect;

namespace kv {

struct StatusItemIdentity {
    QString id;
    QString title;

    // The program's own item is known by the program's name, every other one by that name and
    // `part` ("Kestrova-Notes"), so that no other program's item takes its place.
    static StatusItemIdentity of(const QString& part, QString title)
    {
        const QString program = QCoreApplication::applicationName();
        return {part.isEmpty() ? program : program + u'-' + part, std::move(title)};
    }
};

class StatusItem {
public:
    enum class Activation { trigger, doubleClick, middleClick, context };

    virtual ~StatusItem() = default;
    virtual const StatusItemIdentity& identity() const = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual QString toolTip() const = 0;
    // The menu the item opens, or none. Not owned: it outlives the item, or is taken away first.
    virtual void setMenu(QMenu* menu) = 0;
    virtual QMenu* menu() const = 0;
    // Whether the item is wanted on the desktop; a hidden item leaves the status area.
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // Where the item is on screen when the desktop says so; an invalid rectangle otherwise.
    virtual QRect geometry() const = 0;

    // A click on the item, as the desktop reports it.
    std::function<void(Activation)> onActivated;
};

// A new item in the desktop's status area, hidden until shown. Made by the status-area backend
// (platform/linux/status_item/), which links with the widgets.
std::unique_ptr<StatusItem> openStatusItem(StatusItemIdentity identity);

// Whether the desktop runs a status area that shows items (a StatusNotifier host, or on X11 an
// embedding tray), asked without waiting on the bus: `answer` runs later on the main thread,
// and not at all once `context` is gone.
void askStatusAreaAvailable(QObject* context, std::function<void(bool available)> answer);

} // namespace kv
