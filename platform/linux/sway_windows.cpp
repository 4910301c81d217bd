#include "platform/linux/sway_windows.h"

#include "platform/linux/sway_ipc.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

namespace kv {

Q_LOGGING_CATEGORY(lcSwayWindows, "com.kestrova.sway.windows")

namespace {

// sway's criteria and commands take numbers only, so nothing from a window reaches a command.
QString criteria(quintptr id)
{
    return QStringLiteral("[con_id=%1] ").arg(qulonglong(id));
}

std::optional<SwayTree> readTree(SwayIpc& ipc)
{
    auto root = ipc.tree();
    if (!root) {
        qCWarning(lcSwayWindows).noquote() << "can't read sway's windows:" << root.error();
        return std::nullopt;
    }
    return readSwayTree(*root);
}

const SwayWindow* find(const SwayTree& tree, quintptr id)
{
    for (const SwayWindow& w : tree.windows)
        if (quintptr(w.id) == id)
            return &w;
    return nullptr;
}

// The name a window goes by: an xdg-shell window's app ID, an XWayland window's class.
QString applicationNameOf(const SwayWindow& w)
{
    return !w.appID.isEmpty() ? w.appID : w.windowClass;
}

// Where a tiled window sat among the containers beside it, to put it back there after a frame
// floated it: sway would add it after whichever tiled window had the keyboard last.
struct TilingPlace {
    enum class Side { after, before, lastChild };
    std::int64_t reference = 0;
    Side side = Side::after;
};

bool isLeaf(const QJsonObject& node)
{
    return node.value(QStringLiteral("nodes")).toArray().isEmpty() && node.value(QStringLiteral("floating_nodes")).toArray().isEmpty();
}

// A window moved to a container that holds others becomes its last child, not its neighbour:
// the window beside it is the reference where there is one, else the parent when the window was
// its last child. None when the window is alone on its workspace (sway tiles it there anyway) or
// sits between containers only.
std::optional<TilingPlace> tilingPlace(const QJsonObject& node, std::int64_t id)
{
    const QJsonArray children = node.value(QStringLiteral("nodes")).toArray();
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (children[i].toObject().value(QStringLiteral("id")).toInteger() != id)
            continue;
        const auto leafAt = [&children](qsizetype j) {
            return j >= 0 && j < children.size() && isLeaf(children[j].toObject()) ? children[j].toObject().value(QStringLiteral("id")).toInteger()
                                                                                    : std::int64_t(0);
        };
        if (const std::int64_t before = leafAt(i - 1))
            return TilingPlace{before, TilingPlace::Side::after};
        if (const std::int64_t after = leafAt(i + 1))
            return TilingPlace{after, TilingPlace::Side::before};
        if (i == children.size() - 1 && children.size() > 1 && node.value(QStringLiteral("type")).toString() == QLatin1String("con"))
            return TilingPlace{node.value(QStringLiteral("id")).toInteger(), TilingPlace::Side::lastChild};
        return std::nullopt;
    }
    for (const QJsonValue& child : children)
        if (auto place = tilingPlace(child.toObject(), id))
            return place;
    return std::nullopt;
}

// The workspace whose tiling holds the container; none when it floats, sits in the scratchpad or
// is gone.
std::optional<QString> tilingWorkspaceOf(const QJsonObject& node, std::int64_t id, const QString& workspace = QString())
{
    const QString space = node.value(QStringLiteral("type")).toString() == QLatin1String("workspace")
                              ? node.value(QStringLiteral("name")).toString()
                              : workspace;
    for (const QJsonValue& value : node.value(QStringLiteral("nodes")).toArray()) {
        const QJsonObject child = value.toObject();
        if (child.value(QStringLiteral("id")).toInteger() == id)
            return space.isEmpty() || space == QLatin1String("__i3_scratch") ? std::nullopt : std::optional(space);
        if (auto found = tilingWorkspaceOf(child, id, space))
            return found;
    }
    return std::nullopt;
}

struct SwayOutput {
    QString name;
    QRect frame;
    QRect visibleFrame;
    QString make, model, serial;
    bool focused = false;
};

std::vector<SwayOutput> readOutputs(SwayIpc& ipc)
{
    std::vector<SwayOutput> outputs;
    auto answer = ipc.requestArray(SwayIpc::Message::getOutputs);
    if (!answer)
        return outputs;
    auto workspaces = ipc.requestArray(SwayIpc::Message::getWorkspaces);
    for (const QJsonValue& value : *answer) {
        const QJsonObject o = value.toObject();
        if (!o.value(QStringLiteral("active")).toBool())
            continue;
        SwayOutput output;
        output.name = o.value(QStringLiteral("name")).toString();
        const QJsonObject r = o.value(QStringLiteral("rect")).toObject();
        output.frame = QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                             r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
        output.visibleFrame = output.frame;
        // The output's current workspace covers what its bars leave free.
        const QString current = o.value(QStringLiteral("current_workspace")).toString();
        if (workspaces)
            for (const QJsonValue& space : *workspaces) {
                const QJsonObject s = space.toObject();
                if (s.value(QStringLiteral("name")).toString() != current)
                    continue;
                const QJsonObject w = s.value(QStringLiteral("rect")).toObject();
                const QRect area(w.value(QStringLiteral("x")).toInt(), w.value(QStringLiteral("y")).toInt(),
                                 w.value(QStringLiteral("width")).toInt(), w.value(QStringLiteral("height")).toInt());
                if (area.isValid() && output.frame.contains(area))
                    output.visibleFrame = area;
            }
        output.make = o.value(QStringLiteral("make")).toString();
        output.model = o.value(QStringLiteral("model")).toString();
        output.serial = o.value(QStringLiteral("serial")).toString();
        output.focused = o.value(QStringLiteral("focused")).toBool();
        outputs.push_back(std::move(output));
    }
    return outputs;
}

QUuid displayNamespace()
{
    return QUuid(QStringLiteral("{0d1c9a7e-52f4-4b8e-a3c6-7e915f2b4d08}"));
}

// The same monitor keeps its key on any connector when it says its maker, model and serial.
std::optional<QUuid> displayUuid(const SwayOutput& output)
{
    if (!output.serial.isEmpty() && output.serial != QLatin1String("Unknown"))
        return QUuid::createUuidV5(displayNamespace(),
                                   (output.make + QLatin1Char('\n') + output.model + QLatin1Char('\n') + output.serial).toUtf8());
    if (!output.name.isEmpty())
        return QUuid::createUuidV5(displayNamespace(), output.name.toUtf8());
    return std::nullopt;
}

class SwayWindowFrames final : public WindowFrames {
public:
    explicit SwayWindowFrames(std::shared_ptr<SwayIpc> ipc) : m_ipc(std::move(ipc)) {}

    std::optional<QRect> frame(quintptr window) const override
    {
        const auto tree = readTree(*m_ipc);
        const SwayWindow* w = tree ? find(*tree, window) : nullptr;
        if (!w)
            return std::nullopt;
        return w->frame;
    }

    std::vector<Screen> placementScreens() const override
    {
        std::vector<Screen> screens;
        std::int64_t id = 0;
        for (const SwayOutput& output : readOutputs(*m_ipc))
            screens.push_back({++id, output.frame, output.visibleFrame});
        return screens;
    }

    std::vector<Display> displays() const override
    {
        std::vector<Display> displays;
        std::int64_t id = 0;
        for (const SwayOutput& output : readOutputs(*m_ipc))
            displays.push_back({++id, output.name, displayUuid(output)});
        return displays;
    }

    std::optional<bool> canMove(quintptr window) const override { return exists(window); }
    std::optional<bool> canResize(quintptr window) const override { return exists(window); }

    std::optional<QRect> setFrame(quintptr window, const QRect& frame, std::chrono::milliseconds timeout) override
    {
        if (!request(window, frame))
            return std::nullopt;
        // sway applies a floating window's frame in a transaction the client may delay.
        const auto until = std::chrono::steady_clock::now() + timeout;
        auto asked = std::chrono::steady_clock::now();
        int askedAgain = 0;
        std::optional<QRect> landed;
        for (;;) {
            landed = this->frame(window);
            if (!landed || *landed == frame || std::chrono::steady_clock::now() >= until)
                return landed;
            if (askAgain(asked, askedAgain) && !request(window, frame))
                return landed;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The same request, with the read-backs on a timer: the main thread goes on with its events
    // while the client takes its time over the transaction.
    void setFrameLater(quintptr window, const QRect& frame, std::chrono::milliseconds timeout,
                       std::function<void(std::optional<QRect>)> done) override
    {
        if (m_writes.contains(window))
            finishWrite(window, this->frame(window));
        if (!request(window, frame)) {
            answerFrameLater(m_alive, std::move(done), std::nullopt);
            return;
        }
        auto write = std::make_unique<Write>();
        Write& w = *write;
        w.target = frame;
        w.until = std::chrono::steady_clock::now() + timeout;
        w.asked = std::chrono::steady_clock::now();
        w.done = std::move(done);
        w.timer.setSingleShot(true);
        QObject::connect(&w.timer, &QTimer::timeout, [this, window] { readBack(window); });
        m_writes[window] = std::move(write);
        readBack(window);
    }

    bool isTiled(quintptr window) const override
    {
        const auto tree = readTree(*m_ipc);
        const SwayWindow* w = tree ? find(*tree, window) : nullptr;
        return w && !w->floating && !w->scratchpad;
    }

    void tileLater(quintptr window, std::function<void(std::optional<QRect>)> done) override
    {
        if (m_writes.contains(window))
            finishWrite(window, this->frame(window));
        const auto place = m_tilingPlaces.extract(window);
        const auto root = m_ipc->tree();
        const std::optional<SwayTree> tree = root ? std::optional(readSwayTree(*root)) : std::nullopt;
        const SwayWindow* w = tree ? find(*tree, window) : nullptr;
        if (!w) {
            answerFrameLater(m_alive, std::move(done), std::nullopt);
            return;
        }
        QString command = criteria(window);
        if (w->fullScreen)
            command += QStringLiteral("fullscreen disable, ");
        command += QStringLiteral("floating disable");
        // The place is found again through a mark on the container beside it; the underscore
        // keeps the mark out of title bars, and it goes once the window is back.
        const QString mark = QStringLiteral("_kestrova_tiling");
        bool marked = false;
        // Only beside a neighbour still tiled on the window's own workspace: one moved to another
        // would take the window along, out of the user's sight.
        if (!place.empty() && w->floating && tilingWorkspaceOf(*root, place.mapped().reference) == w->workspace) {
            const TilingPlace& p = place.mapped();
            marked = true;
            command = QStringLiteral("[con_id=%1] mark --add %2; ").arg(qulonglong(p.reference)).arg(mark) + command
                      + QStringLiteral(", move container to mark %1").arg(mark);
            if (p.side == TilingPlace::Side::before)
                command += QStringLiteral(", swap container with con_id %1").arg(qulonglong(p.reference));
        }
        const auto ran = m_ipc->runCommand(command);
        if (marked)
            (void)m_ipc->runCommand(QStringLiteral("unmark %1").arg(mark));
        if (!ran)
            qCWarning(lcSwayWindows).noquote() << "sway didn't tile the window again:" << ran.error();
        // sway lays tiled windows out itself: the frame it reports is the one it gives.
        answerFrameLater(m_alive, std::move(done), ran ? this->frame(window) : std::nullopt);
    }

    Subscription observeDestroyed(std::function<void(quintptr window)> callback) override
    {
        auto watch = m_ipc->observeWindows([callback = std::move(callback)](const QString& change, const std::int64_t& id) {
            if (change == QLatin1String("close"))
                callback(quintptr(id));
        });
        if (!watch) {
            qCWarning(lcSwayWindows).noquote() << "closed windows aren't reported:" << watch.error();
            return {};
        }
        return std::move(*watch);
    }

    std::optional<bool> isFullScreen(quintptr window) const override
    {
        const auto tree = readTree(*m_ipc);
        const SwayWindow* w = tree ? find(*tree, window) : nullptr;
        if (!w)
            return std::nullopt;
        return w->fullScreen;
    }

    FullScreenRequest setFullScreen(quintptr window, bool on) override
    {
        if (!exists(window).value_or(false))
            return FullScreenRequest::unsupported;
        const auto ran = m_ipc->runCommand(criteria(window) + (on ? QStringLiteral("fullscreen enable") : QStringLiteral("fullscreen disable")));
        return ran ? FullScreenRequest::requested : FullScreenRequest::requestedWithError;
    }

    std::vector<quintptr> clientList() const override
    {
        std::vector<quintptr> list;
        if (const auto tree = readTree(*m_ipc)) {
            for (const SwayWindow& w : tree->windows)
                list.push_back(quintptr(w.id));
            // sway numbers containers as they are made: the oldest has the smallest id.
            std::sort(list.begin(), list.end());
        }
        return list;
    }

    std::vector<quintptr> stackingOrder() const override
    {
        std::vector<quintptr> list;
        if (const auto tree = readTree(*m_ipc))
            for (std::int64_t id : tree->focusOrder)
                list.push_back(quintptr(id));
        return list;
    }

    std::vector<std::optional<Description>> describe(const std::vector<quintptr>& windows) const override
    {
        std::vector<std::optional<Description>> described;
        const auto tree = readTree(*m_ipc);
        for (quintptr id : windows) {
            const SwayWindow* w = tree ? find(*tree, id) : nullptr;
            if (!w) {
                described.push_back(std::nullopt);
                continue;
            }
            Description d;
            d.window = id;
            d.frame = w->frame;
            d.pid = w->pid;
            d.instanceName = !w->instance.isEmpty() ? w->instance : w->appID;
            d.className = !w->windowClass.isEmpty() ? w->windowClass : w->appID;
            if (!w->appID.isEmpty())
                d.applicationID = w->appID;
            d.title = w->title;
            d.standard = !w->transient;
            // A window in the scratchpad is sway's hidden one.
            d.minimized = w->scratchpad;
            d.fullScreen = w->fullScreen;
            d.movable = true;
            d.canMinimize = true;
            described.push_back(std::move(d));
        }
        return described;
    }

    std::optional<bool> isStandardWindow(quintptr window) const override
    {
        const auto tree = readTree(*m_ipc);
        const SwayWindow* w = tree ? find(*tree, window) : nullptr;
        if (!w)
            return std::nullopt;
        return !w->transient;
    }

    QString title(quintptr window) const override
    {
        const auto tree = readTree(*m_ipc);
        const SwayWindow* w = tree ? find(*tree, window) : nullptr;
        return w ? w->title : QString();
    }

    std::optional<QString> applicationID(quintptr window) const override
    {
        const auto tree = readTree(*m_ipc);
        const SwayWindow* w = tree ? find(*tree, window) : nullptr;
        if (!w || w->appID.isEmpty())
            return std::nullopt;
        return w->appID;
    }

    std::optional<int> currentDesktop() const override
    {
        const auto spaces = workspaces();
        for (std::size_t i = 0; i < spaces.size(); ++i)
            if (spaces[i].second)
                return int(i);
        return std::nullopt;
    }

    std::optional<int> desktopCount() const override
    {
        const auto spaces = workspaces();
        if (spaces.empty())
            return std::nullopt;
        return int(spaces.size());
    }

    void switchToDesktop(int index, std::function<void(bool)> done) override
    {
        const auto spaces = workspaces();
        if (index < 0 || std::size_t(index) >= spaces.size()) {
            done(false);
            return;
        }
        // The name goes quoted, with sway's own escapes: a workspace may be named anything.
        QString name = spaces[std::size_t(index)].first;
        name.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        done(m_ipc->runCommand(QStringLiteral("workspace \"%1\"").arg(name)).has_value());
    }

private:
    // A client that commits a buffer of its tiled size after being floated (a terminal on a
    // loaded machine) has sway take that size for the floating frame, where it then stays: the
    // frame is asked for again while it has not landed.
    static constexpr auto kAskAgainAfter = std::chrono::milliseconds(500);
    static constexpr int kAsksAgain = 4;
    static constexpr auto kHoldBeforeAnswer = std::chrono::milliseconds(250);
    static bool askAgain(std::chrono::steady_clock::time_point& asked, int& askedAgain)
    {
        const auto now = std::chrono::steady_clock::now();
        if (askedAgain >= kAsksAgain || now - asked < kAskAgainAfter)
            return false;
        asked = now;
        ++askedAgain;
        return true;
    }

    struct Write {
        QRect target;
        std::chrono::steady_clock::time_point until;
        std::chrono::steady_clock::time_point asked;
        int askedAgain = 0;
        // Since when the frame has been the one asked for.
        std::optional<std::chrono::steady_clock::time_point> heldSince;
        std::function<void(std::optional<QRect>)> done;
        QTimer timer;
    };

    // The command that asks for the frame; false when the window is gone or sway refused it.
    bool request(quintptr window, const QRect& frame)
    {
        const auto root = m_ipc->tree();
        if (!root) {
            qCWarning(lcSwayWindows).noquote() << "can't read sway's windows:" << root.error();
            return false;
        }
        const SwayTree tree = readSwayTree(*root);
        const SwayWindow* w = find(tree, window);
        if (!w)
            return false;
        // Floated from the tiling: where it sat is kept for a later "tile it again".
        if (!w->floating && !w->scratchpad) {
            if (auto place = tilingPlace(*root, w->id))
                m_tilingPlaces[window] = *place;
            else
                m_tilingPlaces.erase(window);
            // sway's ids are never given again, so the places of closed windows are only dropped
            // once there are many.
            while (m_tilingPlaces.size() > 256)
                m_tilingPlaces.erase(m_tilingPlaces.begin());
        }
        QString command = criteria(window);
        // A full-screen window ignores its frame, and a tiled one has none of its own. The size
        // goes first: sway keeps a floating window's centre when it resizes it.
        if (w->fullScreen)
            command += QStringLiteral("fullscreen disable, ");
        if (!w->floating)
            command += QStringLiteral("floating enable, ");
        command += QStringLiteral("resize set width %1 px height %2 px, move absolute position %3 px %4 px")
                       .arg(std::max(1, frame.width()))
                       .arg(std::max(1, frame.height()))
                       .arg(frame.x())
                       .arg(frame.y());
        if (auto ran = m_ipc->runCommand(command); !ran) {
            qCWarning(lcSwayWindows).noquote() << "sway didn't move the window:" << ran.error();
            return false;
        }
        return true;
    }

    void readBack(quintptr window)
    {
        const auto it = m_writes.find(window);
        if (it == m_writes.end())
            return;
        Write& w = *it->second;
        const auto landed = frame(window);
        const auto now = std::chrono::steady_clock::now();
        if (!landed || now >= w.until) {
            finishWrite(window, landed);
            return;
        }
        if (*landed == w.target) {
            // sway shows the frame before the client has drawn at its size: a buffer the client
            // was already drawing at its tiled size, committed now, still resizes the floating
            // window. The answer waits until the frame has held a moment.
            if (!w.heldSince)
                w.heldSince = now;
            if (now - *w.heldSince >= kHoldBeforeAnswer) {
                finishWrite(window, landed);
                return;
            }
        } else if (w.heldSince) {
            // Landed, then undone by such a buffer: asked for again at once.
            w.heldSince.reset();
            const bool mayAsk = w.askedAgain < kAsksAgain;
            if (mayAsk) {
                w.asked = now;
                ++w.askedAgain;
            }
            if (!mayAsk || !request(window, w.target)) {
                finishWrite(window, landed);
                return;
            }
        } else if (askAgain(w.asked, w.askedAgain) && !request(window, w.target)) {
            finishWrite(window, landed);
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(w.until - std::chrono::steady_clock::now());
        // A frame that has landed is only watched: read back less often while it holds.
        const auto every = w.heldSince ? std::chrono::milliseconds(25) : std::chrono::milliseconds(10);
        w.timer.start(std::clamp(left, std::chrono::milliseconds(1), every));
    }

    void finishWrite(quintptr window, std::optional<QRect> landed)
    {
        const auto it = m_writes.find(window);
        if (it == m_writes.end())
            return;
        // Its timer may be the one whose signal runs now: it goes with the answer, later.
        std::shared_ptr<Write> finished(std::move(it->second));
        m_writes.erase(it);
        finished->timer.stop();
        auto done = std::move(finished->done);
        answerFrameLater(m_alive, std::move(done), landed, std::move(finished));
    }

    std::optional<bool> exists(quintptr window) const
    {
        const auto tree = readTree(*m_ipc);
        if (!tree || !find(*tree, window))
            return std::nullopt;
        return true;
    }

    // sway's workspaces in its own order (by number, then name), with the focused one marked.
    std::vector<std::pair<QString, bool>> workspaces() const
    {
        std::vector<std::pair<QString, bool>> spaces;
        if (auto answer = m_ipc->requestArray(SwayIpc::Message::getWorkspaces))
            for (const QJsonValue& value : *answer) {
                const QJsonObject s = value.toObject();
                spaces.emplace_back(s.value(QStringLiteral("name")).toString(), s.value(QStringLiteral("focused")).toBool());
            }
        return spaces;
    }

    std::shared_ptr<SwayIpc> m_ipc;
    std::map<quintptr, std::unique_ptr<Write>> m_writes;
    std::map<quintptr, TilingPlace> m_tilingPlaces;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class SwayApplicationWindows final : public ApplicationWindows {
public:
    explicit SwayApplicationWindows(std::shared_ptr<SwayIpc> ipc) : m_ipc(std::move(ipc)) {}

    std::vector<ApplicationWindow> clientWindows() const override
    {
        std::vector<ApplicationWindow> windows;
        if (const auto tree = readTree(*m_ipc))
            for (const SwayWindow& w : tree->windows)
                windows.push_back({quintptr(w.id), w.pid, !w.instance.isEmpty() ? w.instance : w.appID,
                                   !w.windowClass.isEmpty() ? w.windowClass : w.appID, w.scratchpad});
        std::sort(windows.begin(), windows.end(), [](const ApplicationWindow& a, const ApplicationWindow& b) { return a.id < b.id; });
        return windows;
    }

    quintptr activeWindow() const override
    {
        if (const auto tree = readTree(*m_ipc))
            for (const SwayWindow& w : tree->windows)
                if (w.focused)
                    return quintptr(w.id);
        return 0;
    }

    bool activate(quintptr id) override { return command(id, QStringLiteral("focus")); }
    // sway has no minimised state; its scratchpad is the place a window goes out of sight.
    bool minimize(quintptr id) override { return command(id, QStringLiteral("move scratchpad")); }
    bool close(quintptr id) override { return command(id, QStringLiteral("kill")); }

    Subscription observeClientList(std::function<void()> callback) override
    {
        auto watch = m_ipc->observeWindows([callback = std::move(callback)](const QString& change, const std::int64_t&) {
            if (change == QLatin1String("new") || change == QLatin1String("close"))
                callback();
        });
        if (!watch)
            return {};
        return std::move(*watch);
    }

private:
    bool command(quintptr id, const QString& what)
    {
        const auto tree = readTree(*m_ipc);
        if (!tree || !find(*tree, id))
            return false;
        if (auto ran = m_ipc->runCommand(criteria(id) + what); !ran) {
            qCWarning(lcSwayWindows).noquote() << "sway refused" << what << ran.error();
            return false;
        }
        return true;
    }

    std::shared_ptr<SwayIpc> m_ipc;
};

class SwayWindowSystem final : public WindowSystem {
public:
    explicit SwayWindowSystem(std::shared_ptr<SwayIpc> ipc) : m_ipc(std::move(ipc)) {}

    std::optional<DesktopWindow> activeWindow() const override
    {
        if (const auto tree = readTree(*m_ipc))
            for (const SwayWindow& w : tree->windows)
                if (w.focused)
                    return DesktopWindow{quintptr(w.id), w.pid, applicationNameOf(w)};
        return std::nullopt;
    }

    bool activateWindow(quintptr id) override
    {
        const auto tree = readTree(*m_ipc);
        if (!tree || !find(*tree, id))
            return false;
        return m_ipc->runCommand(criteria(id) + QStringLiteral("focus")).has_value();
    }

    bool isWindowMapped(quintptr id) const override
    {
        const auto tree = readTree(*m_ipc);
        const SwayWindow* w = tree ? find(*tree, id) : nullptr;
        return w && !w->scratchpad;
    }

    bool hasKeyboardFocus(quintptr id) const override
    {
        const auto tree = readTree(*m_ipc);
        const SwayWindow* w = tree ? find(*tree, id) : nullptr;
        return w && w->focused;
    }

    bool placeOwnFocusedWindow(const QRect& frame) override
    {
        // Our pid keeps the command off another program's window that took the keyboard meanwhile.
        const QString command = QStringLiteral("[pid=%1 con_id=__focused__] move absolute position %2 px %3 px")
                                    .arg(::getpid())
                                    .arg(frame.x())
                                    .arg(frame.y());
        return m_ipc->runCommand(command).has_value();
    }

    bool floatOwnWindow(const QString& title, const QRect& frame) override
    {
        // Our own title, but quotes would end sway's value early.
        if (title.isEmpty() || title.contains(QLatin1Char('"')))
            return false;
        // The panel's title follows what it shows; the last one asked for is the one that maps.
        m_floating = {title, frame};
        if (!m_events.isActive()) {
            auto watch = m_ipc->observeWindows([this](const QString& change, const std::int64_t& id) {
                if (change == QLatin1String("new") && m_floating)
                    floatWindow(m_floating->first, m_floating->second, QStringLiteral(" con_id=%1").arg(id));
            });
            if (watch)
                m_events = std::move(*watch);
            else
                qCWarning(lcSwayWindows).noquote() << "panels are tiled as sway maps them:" << watch.error();
        }
        floatWindow(title, frame, {});
        return true;
    }

    // sway does not tell where the pointer is; the palette then goes to the focused output.
    std::optional<QPoint> pointerPosition() const override { return std::nullopt; }

    std::optional<QRect> focusedScreen() const override
    {
        for (const SwayOutput& o : readOutputs(*m_ipc))
            if (o.focused)
                return o.frame;
        return std::nullopt;
    }

    std::vector<DesktopScreen> screens() const override
    {
        std::vector<DesktopScreen> screens;
        const std::vector<SwayOutput> outputs = readOutputs(*m_ipc);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const SwayOutput& o = outputs[i];
            const auto uuid = displayUuid(o);
            screens.push_back({o.frame, o.visibleFrame,
                               uuid ? uuid->toString(QUuid::WithoutBraces).toLower() : QStringLiteral("primary"),
                               // sway has no primary output; the first one stands in.
                               i == 0});
        }
        return screens;
    }

private:
    // Fails while the window is not mapped, which is no fault: it floats as it maps.
    void floatWindow(const QString& title, const QRect& frame, const QString& extraCriteria)
    {
        // One pass: the title is a note's, and a "%1" in it must not take a number meant for the
        // markers after it.
        (void)m_ipc->runCommand(QStringLiteral("[pid=%1 title=\"^%2$\"%3] floating enable, resize set width %4 px height %5 px, "
                                               "move absolute position %6 px %7 px")
                                    .arg(QString::number(::getpid()), QRegularExpression::escape(title), extraCriteria,
                                         QString::number(frame.width()), QString::number(frame.height()),
                                         QString::number(frame.x()), QString::number(frame.y())));
    }

    std::shared_ptr<SwayIpc> m_ipc;
    std::optional<std::pair<QString, QRect>> m_floating;
    Subscription m_events;
};

// The app ID is ours, never another program's text; quotes would end sway's value early.
bool swayCanMatch(const QString& appID)
{
    return !appID.isEmpty() && !appID.contains(QLatin1Char('"'));
}

} // namespace

std::expected<std::unique_ptr<SwayUnfocusedWindows>, QString> SwayUnfocusedWindows::install(std::shared_ptr<SwayIpc> ipc,
                                                                                              const QString& appIDPrefix)
{
    if (!swayCanMatch(appIDPrefix))
        return std::unexpected(QStringLiteral("no app ID sway can match"));
    // One rule for every kind: the prefix and its dot, so the program's own windows (the prefix
    // alone) still take the keyboard.
    const QString rule = QStringLiteral("no_focus [app_id=\"^%1\\.\"]").arg(QRegularExpression::escape(appIDPrefix));
    if (auto ran = ipc->runCommand(rule); !ran)
        return std::unexpected(ran.error());
    std::unique_ptr<SwayUnfocusedWindows> windows(new SwayUnfocusedWindows(ipc, appIDPrefix));
    auto watch = ipc->observeWindows([raw = windows.get()](const QString& change, const std::int64_t& id) {
        if (change != QLatin1String("new"))
            return;
        // The event doesn't say the window's app ID: each criteria list names one, and only the
        // one the window has moves it.
        for (const auto& [appID, position] : raw->m_positions)
            raw->move(appID, position, QStringLiteral(" con_id=%1").arg(id));
    });
    if (watch)
        windows->m_events = std::move(*watch);
    else
        qCWarning(lcSwayWindows).noquote() << "messages stay where sway puts them:" << watch.error();
    return windows;
}

SwayUnfocusedWindows::SwayUnfocusedWindows(std::shared_ptr<SwayIpc> ipc, QString appIDPrefix)
    : m_ipc(std::move(ipc)), m_prefix(std::move(appIDPrefix))
{
}

SwayUnfocusedWindows::~SwayUnfocusedWindows() = default;

void SwayUnfocusedWindows::place(const QString& appID, const QRect& frame)
{
    if (!swayCanMatch(appID) || !appID.startsWith(m_prefix + QLatin1Char('.'))) {
        qCWarning(lcSwayWindows).noquote() << "not placing a window outside our rule:" << appID;
        return;
    }
    m_positions[appID] = frame.topLeft();
    move(appID, frame.topLeft(), {});
}

void SwayUnfocusedWindows::move(const QString& appID, const QPoint& position, const QString& extraCriteria)
{
    // Fails while none of them is mapped, which is no fault: the next one to map is moved then.
    (void)m_ipc->runCommand(QStringLiteral("[app_id=\"^%1$\" pid=%2%3] move absolute position %4 px %5 px")
                                .arg(QRegularExpression::escape(appID))
                                .arg(::getpid())
                                .arg(extraCriteria)
                                .arg(position.x())
                                .arg(position.y()));
}

std::unique_ptr<WindowFrames> makeSwayWindowFrames(std::shared_ptr<SwayIpc> ipc)
{
    return std::make_unique<SwayWindowFrames>(std::move(ipc));
}

std::unique_ptr<ApplicationWindows> makeSwayApplicationWindows(std::shared_ptr<SwayIpc> ipc)
{
    return std::make_unique<SwayApplicationWindows>(std::move(ipc));
}

std::unique_ptr<WindowSystem> makeSwayWindowSystem(std::shared_ptr<SwayIpc> ipc)
{
    return std::make_unique<SwayWindowSystem>(std::move(ipc));
}

} // namespace kv
