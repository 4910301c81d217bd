#pragma once
// The user's own quick actions as a sync source: one item per action, offered while the
// actions file can be read.

#include "ai/quick_actions/custom_quick_action_store.h"
#include "sync/record_sync_source.h"

#include <memory>

namespace kv {

using CustomQuickActionSyncSource = RecordSyncSource<CustomQuickAction>;

// The payload of an action: compact sorted-key JSON, the creation date as ISO 8601 text in
// whole seconds.
QByteArray customQuickActionSyncPayload(const CustomQuickAction& action);
std::optional<CustomQuickAction> customQuickActionFromSyncPayload(const QByteArray& bytes);

std::unique_ptr<CustomQuickActionSyncSource> makeCustomQuickActionSyncSource(CustomQuickActionStore& store);

} // namespace kv
