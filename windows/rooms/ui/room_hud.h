#pragma once
// The badge that confirms entering a room: a door, the room's name and the icons of up to six of
// its applications, shown by the shared HUD presenter and faded out after its dwell.

#include "palette/kit/kit_environment.h"
#include "windows/rooms/room.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

namespace kv {

// The icons of a room's applications: each application once, in the order it first occurs, the
// first six only; one that no longer resolves is left out and not replaced by a seventh.
std::vector<QString> roomHUDApplications(const Room& room,
                                         const std::function<std::optional<QString>(const QString& bundleID)>& resolve);

class RoomHUDView : public QWidget {
    Q_OBJECT
public:
    RoomHUDView(QString name, std::vector<QIcon> icons, kit::KitEnvironment& environment, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    std::vector<QIcon> m_icons;
    kit::KitEnvironment& m_environment;
};

class RoomHUDController {
public:
    // `iconOf`: the icon name or file of an installed application, none when it is not installed.
    // `present`: hands the view (owned by the presenter from then on) to the shared HUD.
    RoomHUDController(kit::KitEnvironment& environment, std::function<std::optional<QString>(const QString& bundleID)> iconOf,
                      std::function<void(QWidget* view)> present);
    void show(const Room& room);
    // The view `show` presents, for screenshots.
    RoomHUDView* makeView(const Room& room) const;

private:
    kit::KitEnvironment& m_environment;
    std::function<std::optional<QString>(const QString&)> m_iconOf;
    std::function<void(QWidget*)> m_present;
};

} // namespace kv
