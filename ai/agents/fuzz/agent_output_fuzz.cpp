// Untrusted agent output through the frame parser of every kind and the readers of the agents'
// own commands: no crash, and every line of a text yields the same frame whether the text is
// read as a whole or line by line.

#include "ai/agents/agent_json.h"
#include "ai/agents/agent_output_readers.h"
#include "ai/agents/installed_ai_stream_frame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<kv::AIToolServer> servers = {
        {QStringLiteral("files"), QStringLiteral("Files"), kv::AIToolServer::URL{}}};
    for (const QByteArrayView line : kv::agentOutputLines(QByteArrayView(input))) {
        if (line.contains('\n'))
            std::abort();
        for (kv::InstalledAIKind kind : kv::allInstalledAIKinds) {
            const auto frame = kv::InstalledAIStreamFrame::parse(line, kind, servers);
            if (frame != kv::InstalledAIStreamFrame::parse(line.toByteArray(), kind, servers))
                std::abort();
            for (const kv::AIStreamEvent& event : frame.events) {
                if (event.kind == kv::AIStreamEvent::Kind::toolCall && event.title.size() > 65)
                    std::abort();
            }
        }
    }
    const QString text = QString::fromUtf8(input);
    (void)kv::grokModels(text);
    (void)kv::cursorModels(text);
    (void)kv::claudeModels(text);
    (void)kv::claudeAccount(text);
    (void)kv::openCodeModels(text);
    (void)kv::outputShowsSignedIn(text);
    return 0;
}
