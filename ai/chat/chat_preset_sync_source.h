#pragma once
// The chat presets as a sync source: one item per preset, offered only while AI is on and the
// presets file can be read. Presets that arrive are stored even while AI is off.

#include "ai/chat/chat_preset_store.h"
#include "sync/record_sync_source.h"

#include <memory>

namespace kv {

using ChatPresetSyncSource = RecordSyncSource<ChatPreset>;

// The payload of a preset: its JSON with the creation date as ISO 8601 text in whole seconds.
QByteArray chatPresetSyncPayload(const ChatPreset& preset);
std::optional<ChatPreset> chatPresetFromSyncPayload(const QByteArray& bytes);

// `aiEnabled` answers whether the AI features are switched on now; `observeAIEnabled`, when
// given, calls back when that switch changes, which changes what the source offers.
std::unique_ptr<ChatPresetSyncSource> makeChatPresetSyncSource(ChatPresetStore& store, std::function<bool()> aiEnabled,
                                                               std::function<Subscription(std::function<void()>)> observeAIEnabled = {});

} // namespace kv
