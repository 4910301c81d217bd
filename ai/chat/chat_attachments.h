#pragma once
// Staging what the user attaches to a chat message: files by their extension (images become
// PNG no larger than 1568 pixels with a 40-pixel preview, PDFs go as they are, text files as
// UTF-8), pasted image data, and the text documents written into the text that reaches the
// model. Only regular files are read, and never more than the limit allows, so a link to a
// device or an endless file cannot fill memory. Pure functions; any thread.

#include "ai/chat/ai_chat_state.h"

#include <QImage>

#include <variant>

namespace kv {

enum class AttachmentKind { image, pdf, text };
std::optional<AttachmentKind> attachmentKind(const QString& fileName);

struct ChatStagingFailure {
    ChatAttachmentRefusal refusal;
    QString extension;
    QString message() const { return chatAttachmentRefusalMessage(refusal, extension); }
    bool operator==(const ChatStagingFailure&) const = default;
};
using ChatStagingOutcome = std::variant<ChatAttachment, ChatStagingFailure>;

namespace ChatAttachmentReader {
inline constexpr qint64 kTextLimit = 32768;
inline constexpr qint64 kFileLimit = 10485760;
inline constexpr int kLongestSide = 1568;
inline constexpr int kPreviewSide = 40;

ChatStagingOutcome stage(const QString& path);
ChatStagingOutcome stageImageData(const QByteArray& data);
// PNG bytes of the image scaled so its longer side is at most `side` (never enlarged).
QByteArray scaledPNG(const QImage& image, int side);
// PNG bytes of decoded image data, scaled down to 1568 pixels; empty when it does not decode.
QByteArray downscaledPNG(const QByteArray& data);
} // namespace ChatAttachmentReader

// The text documents written as fenced blocks before the message text.
QString inlineTextDocuments(const QString& text, const std::vector<AIDocument>& documents);

} // namespace kv
