#pragma once
// Choices of the AI settings. They have no stored raw value of their own: the AI settings
// store keeps them in its own form, and the settings file writes them as tokens.

namespace kv {

enum class AINewChatAfter { twoMinutes, fiveMinutes, tenMinutes, thirtyMinutes, never };
enum class AIOpensTo { recent, newConversation };
enum class AIRetention { week, month, threeMonths, forever };
enum class AIToolRounds { ten, twentyFive, fifty, hundred, unlimited };

} // namespace kv
