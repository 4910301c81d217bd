#pragma once
// Starting applications whose desktop entry says DBusActivatable=true: they are asked over the
// session bus (org.freedesktop.Application) under the well-known name their file is named for,
// and the bus starts them when they are not running yet.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

struct BusActivationRequest {
    QString busName;   // the desktop-file ID without ".desktop"
    QString action;    // an action of the entry's Actions=; empty for Activate or Open
    QStringList uris;  // Open when there are any (never with an action)
    QString startupID; // handed on as the platform data's startup ID and activation token
};

// Whether a desktop-file ID can be a well-known bus name ("org.gnome.Maps": two or more
// elements of letters, digits, "_" and "-", none starting with a digit).
bool isBusActivatableName(const QString& busName);
// "/org/gnome/Maps" for "org.gnome.Maps"; "-" becomes "_".
QString applicationObjectPath(const QString& busName);

class BusApplicationActivator {
public:
    virtual ~BusApplicationActivator() = default;
    // Returns at once; `done` hears, on the main thread, nothing when the application took the
    // call, else why not.
    virtual void activate(const BusActivationRequest& request, std::function<void(std::optional<QString> error)> done) = 0;

    // The session bus, or the bus at `address` when one is given.
    static std::shared_ptr<BusApplicationActivator> sessionBus(const QString& address = {});
};

} // namespace kv
