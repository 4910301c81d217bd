#pragma once
// The list items a program publishes on the accessibility bus, as a screen reader reads them:
// name, description and whether selected, and the texts of its labels, walked afresh with
// libatspi so a state that just changed is seen. `startAtspi()` must have run,
// with the session bus of the program in the environment.
//
// Every read runs in a child process of its own, forked from the test, with a fresh connection
// of libatspi's, and is abandoned at a deadline: libatspi answers bus events while it waits for
// a reply, and its own event handling can then make a call of its own (a state read of an
// object whose states it does not keep) that deadlocks inside libdbus. A reader stuck that way
// is killed and the read comes back empty, which the test's wait takes as not yet. A reader
// starts with nothing cached, so it keeps libatspi's cache on: a tree comes in one call per
// program, its reads are fresh, and the states it keeps are never asked for from within an event.

#include <QString>
#include <QStringList>

#include <atspi/atspi.h>

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <ostream>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::testing {

struct ListItem {
    QString name;
    QString description;
    bool selected = false;
    friend bool operator==(const ListItem&, const ListItem&) = default;
};

inline void PrintTo(const ListItem& item, std::ostream* out)
{
    *out << item.name.toStdString() << " / " << item.description.toStdString() << (item.selected ? " [selected]" : "");
}

namespace atspi_detail {

inline void put(QDataStream& out, const QString& value) { out << value; }
inline void put(QDataStream& out, const QStringList& value) { out << value; }
inline void put(QDataStream& out, bool value) { out << value; }
inline void put(QDataStream& out, const ListItem& item) { out << item.name << item.description << item.selected; }
template <typename T>
void put(QDataStream& out, const std::vector<T>& values)
{
    out << quint32(values.size());
    for (const T& value : values)
        put(out, value);
}
inline void get(QDataStream& in, QString& value) { in >> value; }
inline void get(QDataStream& in, QStringList& value) { in >> value; }
inline void get(QDataStream& in, bool& value) { in >> value; }
inline void get(QDataStream& in, ListItem& item) { in >> item.name >> item.description >> item.selected; }
template <typename T>
void get(QDataStream& in, std::vector<T>& values)
{
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i)
        get(in, values.emplace_back());
}

} // namespace atspi_detail

// `work` (libatspi calls) in a reader process of its own; its answer, or an empty one when the
// bus could not be reached or the reader did not finish within `deadline`.
template <typename Work>
std::invoke_result_t<Work> readOverAtspi(Work work, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    using Result = std::invoke_result_t<Work>;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return Result{};
    std::fflush(nullptr);
    const pid_t reader = ::fork();
    if (reader < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return Result{};
    }
    if (reader == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(pipe[0]);
        QByteArray bytes;
        if (atspi_init() >= 0) {
            atspi_set_timeout(5000, 15000);
            QDataStream out(&bytes, QIODevice::WriteOnly);
            atspi_detail::put(out, work());
        }
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::write(pipe[1], bytes.constData() + sent, std::size_t(bytes.size() - sent));
            if (n <= 0)
                break;
            sent += n;
        }
        ::_exit(bytes.isEmpty() ? 1 : 0);
    }
    ::close(pipe[1]);
    QByteArray answer;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{pipe[0], POLLIN, 0};
        if (::poll(&fd, 1, int(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n > 0)
            answer.append(buffer, qsizetype(n));
        else
            ended = n == 0;
    }
    ::close(pipe[0]);
    if (!ended)
        ::kill(reader, SIGKILL);
    int status = 0;
    ::waitpid(reader, &status, 0);
    Result result{};
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        QDataStream in(answer);
        atspi_detail::get(in, result);
    }
    return result;
}

// 0 when a reader reaches the accessibility bus of the session in DBUS_SESSION_BUS_ADDRESS.
inline int startAtspi()
{
    return readOverAtspi([] { return true; }) ? 0 : -1;
}

inline QString atspiText(gchar* text)
{
    const QString out = QString::fromUtf8(text ? text : "");
    g_free(text);
    return out;
}

// Calls `visit` with each program's application object on the accessibility bus, or only those
// of the process `pid` where it is above 0, until `visit` answers false.
inline void forEachApplication(qint64 pid, const std::function<bool(AtspiAccessible*)>& visit)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    bool going = true;
    for (int i = 0; i < apps && going; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && (pid <= 0 || qint64(atspi_accessible_get_process_id(app, nullptr)) == pid))
            going = visit(app);
        if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
}

// Calls `visit` on `node` and below it, depth first, to `maxDepth` and at most `maxChildren` of
// each, until `visit` answers false. False once stopped.
inline bool visitAccessibles(AtspiAccessible* node, int maxDepth, int maxChildren, const std::function<bool(AtspiAccessible*)>& visit, int depth = 0)
{
    if (!node || depth > maxDepth)
        return true;
    if (!visit(node))
        return false;
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count && i < maxChildren; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        const bool going = visitAccessibles(child, maxDepth, maxChildren, visit, depth + 1);
        if (child)
            g_object_unref(child);
        if (!going)
            return false;
    }
    return true;
}

inline void collectListItems(AtspiAccessible* node, int depth, std::vector<ListItem>& items)
{
    if (!node || depth > 12)
        return;
    if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_LIST_ITEM) {
        ListItem item;
        item.name = atspiText(atspi_accessible_get_name(node, nullptr));
        item.description = atspiText(atspi_accessible_get_description(node, nullptr));
        if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
            item.selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
            g_object_unref(states);
        }
        items.push_back(std::move(item));
        return;
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count && i < 64; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        collectListItems(child, depth + 1, items);
        if (child)
            g_object_unref(child);
    }
}

inline void collectLabels(AtspiAccessible* node, int depth, std::vector<QString>& labels)
{
    if (!node || depth > 16)
        return;
    if (const AtspiRole role = atspi_accessible_get_role(node, nullptr); role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC)
        labels.push_back(atspiText(atspi_accessible_get_name(node, nullptr)));
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count && i < 64; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        collectLabels(child, depth + 1, labels);
        if (child)
            g_object_unref(child);
    }
}

// The texts of the labels the program with this process id shows, read afresh.
inline std::vector<QString> labelsOf(qint64 pid)
{
    return readOverAtspi([pid] {
        std::vector<QString> labels;
        forEachApplication(pid, [&](AtspiAccessible* app) {
            collectLabels(app, 0, labels);
            return true;
        });
        return labels;
    });
}

// The list items of the program with this process id, read afresh.
inline std::vector<ListItem> listItemsOf(qint64 pid)
{
    return readOverAtspi([pid] {
        std::vector<ListItem> items;
        forEachApplication(pid, [&](AtspiAccessible* app) {
            collectListItems(app, 0, items);
            return true;
        });
        return items;
    });
}

// The texts the programs on the accessibility bus show, read afresh: names, and the whole text
// of labels and text fields (a label's name may stop at its first line, a field's text is no name).
inline QStringList accessibleTexts()
{
    return readOverAtspi([] {
        QStringList texts;
        forEachApplication(0, [&](AtspiAccessible* app) {
            visitAccessibles(app, 24, 200, [&](AtspiAccessible* node) {
                texts << atspiText(atspi_accessible_get_name(node, nullptr));
                const AtspiRole role = atspi_accessible_get_role(node, nullptr);
                if (role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY)
                    if (AtspiText* content = atspi_accessible_get_text_iface(node)) {
                        texts << atspiText(atspi_text_get_text(content, 0, -1, nullptr));
                        g_object_unref(content);
                    }
                return true;
            });
            return true;
        });
        return texts;
    });
}

} // namespace kv::testing
