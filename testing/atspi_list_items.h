#pragma once
// The list items a program publishes on the accessibility bus, as a screen reader reads them:
// name, description and whether selected, and the texts of its labels, walked afresh with
// libatspi (its cache off) so a state that just changed is seen. atspi_init() must have run, with the session bus of the program.

#include <QString>

#include <atspi/atspi.h>

#include <ostream>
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
}

// The list items of the program with this process id, read afresh.
inline std::vector<ListItem> listItemsOf(qint64 pid)
{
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
}

} // namespace kv::testing
