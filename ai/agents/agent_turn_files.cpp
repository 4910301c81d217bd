/*
 * Turns a conversation into one prompt string and creates the uniquely named, owner-only files
 * that go with a turn. turnPrompt only builds text, and the name functions return bare names, so
 * the caller picks the folder. writeImageFiles joins the parts: it names each image, passes it to
 * writePrivateFile and cleans up when a write fails. Failures come back as std::error_code holding
 * an errno value.
 */
#include "ai/agents/agent_turn_files.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kv {

const QString& agentToolsInstructions()
{
    // Built once, on the first call, so the returned reference stays valid until exit. A test pins
    // the length.
    static const QString text = QStringLiteral(
        "You are generating text inside Kestrova. The only tools you may use are the MCP tools supplied with this "
        "request, and you may use them for anything they offer. Do not run commands, read files, inspect the "
        "environment, access external resources, or modify anything except through them.");
    return text;
}

const QString& agentNoToolsInstructions()
{
    static const QString text = QStringLiteral(
        "You are generating text inside Kestrova. Do not invoke tools, read files, inspect the environment, access "
        "external resources, or modify anything. Use only the conversation and instructions in this request.");
    return text;
}

namespace {

QString roleLabel(AIMessage::Role role)
{
    // There is no default case, so a compiler with switch warnings on can point out a new role.
    // Without a label its text would stand under a bare colon.
    switch (role) {
    case AIMessage::Role::user: return QStringLiteral("User");
    case AIMessage::Role::assistant: return QStringLiteral("Assistant");
    case AIMessage::Role::tool: return QStringLiteral("Tool result");
    case AIMessage::Role::system: return QStringLiteral("System instructions");
    }
    return {};
}

QString freshUUID()
{
    // toString gives lower-case hex; the tests accept only upper case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString turnPrompt(const AIRequest& request, bool offersTools)
{
    QStringList blocks = {offersTools ? agentToolsInstructions() : agentNoToolsInstructions()};
    if (request.instructions) {
        const QString instructions = request.instructions->trimmed();
        if (!instructions.isEmpty())
            blocks.append(QStringLiteral("Instructions:\n") + instructions);
    }
    // Order is kept. A message with only images or tool calls has blank text and leaves no block.
    for (const AIMessage& message : request.messages) {
        const QString text = message.text.trimmed();
        if (!text.isEmpty())
            blocks.append(roleLabel(message.role) + QStringLiteral(":\n") + text);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString agentMCPConfigurationFileName()
{
    return QStringLiteral("kestrova-mcp-") + freshUUID() + QStringLiteral(".json");
}

QString agentPromptFileName()
{
    return QStringLiteral("kestrova-prompt-") + freshUUID() + QStringLiteral(".txt");
}

QString agentImageExtension(const QString& mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid() || type.preferredSuffix().isEmpty())
        return QStringLiteral("png");
    return type.preferredSuffix();
}

QString agentImageFileName(const QString& mimeType)
{
    return QStringLiteral("kestrova-image-") + freshUUID() + QLatin1Char('.') + agentImageExtension(mimeType);
}

std::expected<void, std::error_code> writePrivateFile(const QByteArray& bytes, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the existence check and the creation one step, and the mode applies from the
    // start, so there is no moment when others could open the file.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    qsizetype written = 0;
    // write may take fewer bytes than asked, so the loop goes on from the offset. Empty input
    // skips it and leaves an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const std::error_code error(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(error);
        }
        written += n;
    }
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
}

std::expected<std::vector<QString>, std::error_code> writeImageFiles(const std::vector<AIImage>& images,
                                                                     const QString& folder)
{
    std::vector<QString> paths;
    for (const AIImage& image : images) {
        // Listed before the write, so the cleanup also reaches a file that was created but only
        // partly filled.
        paths.push_back(QDir(folder).filePath(agentImageFileName(image.mimeType)));
        if (auto written = writePrivateFile(image.data, paths.back()); !written) {
            for (const QString& path : paths) {
                // The failed one is removed only if this open created it.
                if (&path != &paths.back() || written.error() != std::errc::file_exists)
                    QFile::remove(path);
            }
            return std::unexpected(written.error());
        }
    }
    return paths;
}

} // namespace kv
