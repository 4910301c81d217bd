#pragma once
// The editable copy of one window layout behind the layout editor, with the editor's selection
// (which entry, which display). Every view reads and changes the layout only through it; it
// knows nothing of storage or of the other saved layouts. Observers hear of every real change.
// Main thread only.

#include "platform/observable.h"
#include "windows/window_layout.h"

#include <optional>
#include <vector>

namespace kv {

class WindowLayoutDraft {
public:
    static constexpr int kMinPercent = 5;
    static constexpr int kMaxPercent = 100;
    static constexpr int kMaxOffset = 4000;

    // `displays`: the connected displays, in screen order.
    WindowLayoutDraft(const std::optional<WindowLayout>& layout, bool isCapture,
                      const std::vector<WindowLayoutDisplay>& displays);

    const std::optional<QUuid>& existingID() const { return m_existingID; }
    bool isCapture() const { return m_isCapture; }
    const QString& name() const { return m_name; }
    const std::optional<QString>& iconSymbol() const { return m_iconSymbol; }
    bool usesPreferredGap() const { return m_usesPreferredGap; }
    const std::vector<WindowLayoutEntry>& entries() const { return m_entries; }
    const std::optional<QUuid>& frontmostEntryID() const { return m_frontmostEntryID; }
    const std::optional<QUuid>& selectedEntryID() const { return m_selectedEntryID; }
    const std::optional<QString>& selectedDisplayUUID() const { return m_selectedDisplayUUID; }

    void setName(const QString& name);
    void setIconSymbol(const std::optional<QString>& symbol);
    void setUsesPreferredGap(bool on);
    // Direct assignments: each moves only its own half of the selection.
    void setSelectedEntryID(const std::optional<QUuid>& id);
    void setSelectedDisplayUUID(const std::optional<QString>& uuid);

    // The layout as it would be saved; a new draft gets a new identifier on every call. The
    // name is as typed: the caller trims it.
    WindowLayout makeLayout() const;
    // A name that is more than white space, and at least one entry.
    bool isValid() const;

    const WindowLayoutEntry* selectedEntry() const;
    std::vector<WindowLayoutEntry> entries(const QString& displayUUID) const;
    std::optional<QUuid> firstEntryID(const QString& displayUUID) const;
    // The connected displays, then each display only entries still name, as the first of
    // those entries names it.
    std::vector<WindowLayoutDisplay> allDisplays(const std::vector<WindowLayoutDisplay>& connected) const;
    bool isSelectedEntryFrontmost() const;
    // The whole percent shown for a fraction, 5 … 100; 100 for a fraction that is not finite.
    static int percent(double fraction);

    void select(const QUuid& entryID);
    void selectDisplay(const QString& displayUUID);
    void addEntry(const QString& bundleID, const WindowLayoutDisplay& display);
    void removeSelectedEntry();

    // Each changes the selected entry; with nothing selected they do nothing.
    void setSelectedArgument(const std::optional<QString>& argument);
    void setSelectedAnchor(WindowLayoutAnchor anchor);
    void setSelectedWidthPercent(int percent);
    void setSelectedHeightPercent(int percent);
    void setSelectedOffsetX(int points);
    void setSelectedOffsetY(int points);
    void setSelectedEntryFrontmost(bool frontmost);

    [[nodiscard]] Subscription observe(std::function<void()> changed) { return m_observers.add(std::move(changed)); }

private:
    WindowLayoutEntry* selectedEntryForEdit();
    template <typename Edit>
    void editSelected(Edit edit);
    template <typename T>
    void assign(T& field, const T& value);
    void changed() const { m_observers.notify(); }

    std::optional<QUuid> m_existingID;
    bool m_isCapture = false;
    QString m_name;
    std::optional<QString> m_iconSymbol;
    bool m_usesPreferredGap = true;
    std::vector<WindowLayoutEntry> m_entries;
    std::optional<QUuid> m_frontmostEntryID;
    std::optional<QUuid> m_selectedEntryID;
    std::optional<QString> m_selectedDisplayUUID;
    ObserverList<> m_observers;
};

} // namespace kv
