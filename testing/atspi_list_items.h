#pragma once
// The list items a program publishes on the accessibility bus, as a screen reader reads them:
// name, description and whether selected, and the texts of its labels, walked afresh with
// libatspi (its cache off) so a state that just changed is seen. `startAtspi()` must have run,
// with the session bus of the program in the environment.
//
// All of a test's libatspi runs on one thread of its own, from a main loop on a context of that
// thread: on the test's main thread libatspi's connection was served by the toolkit's event loop
// as the test waited, and a call made from within that dispatch (a state read while the bus
// delivered an event) deadlocked inside libdbus. `onAtspiThread` runs a read there and waits for it.

#include <QString>
#include <QStringList>

#include <atspi/atspi.h>

#include <functional>
#include <future>
#include <ostream>
#include <thread>
#include <type_traits>
#include <vector>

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

class AtspiThread {
public:
    static AtspiThread& instance()
    {
        // Never destroyed: the thread serves until the test process ends.
        static AtspiThread* thread = new AtspiThread();
        return *thread;
    }

    template <typename Work>
    std::invoke_result_t<Work> run(Work work)
    {
        using Result = std::invoke_result_t<Work>;
        std::packaged_task<Result()> task(std::move(work));
        std::future<Result> answer = task.get_future();
        g_main_context_invoke(
            m_context,
            [](gpointer data) -> gboolean {
                (*static_cast<std::packaged_task<Result()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            &task);
        // Each bus call ends at libatspi's time-out (set below), so this wait ends too.
        return answer.get();
    }

private:
    AtspiThread() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE))
    {
        std::thread([this] {
            g_main_context_push_thread_default(m_context);
            g_main_loop_run(m_loop);
        }).detach();
    }

    GMainContext* m_context;
    GMainLoop* m_loop;

    friend int startAtspi();
};

// `work` on the test's accessibility thread; its answer.
template <typename Work>
std::invoke_result_t<Work> onAtspiThread(Work work)
{
    return AtspiThread::instance().run(std::move(work));
}

// atspi_init() on the accessibility thread, whose context then serves libatspi's connection;
// atspi_init()'s answer (1: already started).
inline int startAtspi()
{
    AtspiThread& thread = AtspiThread::instance();
    return thread.run([&thread] {
        const int started = atspi_init();
        if (started >= 0) {
            atspi_set_main_context(thread.m_context);
            atspi_set_timeout(5000, 30000);
        }
        return started;
    });
}

inline QString atspiText(gchar* text)
{
    const QString out = QString::fromUtf8(text ? text : "");
    g_free(text);
    return out;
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
    return onAtspiThread([pid] {
    std::vector<QString> labels;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && qint64(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            atspi_accessible_clear_cache(app);
            collectLabels(app, 0, labels);
        }
        if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return labels;
    });
}

// The list items of the program with this process id, read afresh.
inline std::vector<ListItem> listItemsOf(qint64 pid)
{
    return onAtspiThread([pid] {
    std::vector<ListItem> items;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && qint64(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            atspi_accessible_clear_cache(app);
            collectListItems(app, 0, items);
        }
        if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return items;
    });
}

// The texts the programs on the accessibility bus show, read afresh: names, and the whole text
// of labels and text fields (a label's name may stop at its first line, a field's text is no name).
inline QStringList accessibleTexts()
{
    return onAtspiThread([] {
    QStringList texts;
    const std::function<void(AtspiAccessible*, int)> collect = [&](AtspiAccessible* node, int depth) {
        if (!node || depth > 24)
            return;
        gchar* name = atspi_accessible_get_name(node, nullptr);
        texts << QString::fromUtf8(name ? name : "");
        g_free(name);
        const AtspiRole role = atspi_accessible_get_role(node, nullptr);
        if (role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY)
            if (AtspiText* content = atspi_accessible_get_text_iface(node)) {
                gchar* shown = atspi_text_get_text(content, 0, -1, nullptr);
                texts << QString::fromUtf8(shown ? shown : "");
                g_free(shown);
                g_object_unref(content);
            }
        const int count = atspi_accessible_get_child_count(node, nullptr);
        for (int i = 0; i < count && i < 200; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            collect(child, depth + 1);
            if (child)
                g_object_unref(child);
        }
    };
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app) {
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            atspi_accessible_clear_cache(app);
            collect(app, 0);
            g_object_unref(app);
        }
    }
    g_object_unref(desktop);
    return texts;
    });
}

} // namespace kv::testing
