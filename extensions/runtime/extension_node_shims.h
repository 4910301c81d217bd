#pragma once
// The synchronous Node modules of extension scripts (fs, os, child_process, crypto, zlib and
// atomics.wait), served on the runtime's thread: each call takes JSON arguments and answers
// with the envelope {"ok":true,"value":…} or {"ok":false,"error":…,"code":…}.

#include "extensions/runtime/extension_runtime.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <expected>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
struct ifaddrs;

namespace kv {
class ChildProcess;
}

namespace kv::extensions {

// A path with a leading "~" or "~/" taken from the user's home folder; others unchanged.
QString expandHome(const QString& path);

struct ShimError {
    QString message;
    QString code;
};

// Limits that keep a script from exhausting memory with one call.
struct ShimLimits {
    std::int64_t maxFileRead = std::int64_t(512) << 20;
    std::int64_t maxInflate = std::int64_t(64) << 20;
    std::int64_t maxRandomBytes = std::int64_t(64) << 20;
    std::int64_t maxKeyLength = std::int64_t(1) << 20;
    std::int64_t maxCapturedOutput = std::int64_t(256) << 20;
};

class ExtensionNodeShims final : public ExtensionSyncModules {
public:
    // The IPv4 addresses of a host name in dotted form, each once, in the resolver's order;
    // empty for any failure. Blocks on the resolver: call it off the main thread.
    static QStringList lookupHost(const QString& host);

    explicit ExtensionNodeShims(ShimLimits limits = {});
    ~ExtensionNodeShims() override;

    QString call(const QString& module, const QString& function, const QString& argumentsJson) override;
    void closeAllFiles() override;
    void interrupt() override;

    // The Linux open(2) flags for the BSD numbering scripts send.
    static int openFlags(std::int32_t wireFlags);
    static ShimError errnoError(const QString& syscall, const std::optional<QString>& path = std::nullopt, int error = -1);

    std::size_t openFileCount() const { return m_files.size(); }

    // The os module's readings, apart from the system so that tests can hand them any input.
    // One processor record per "cpuN" line of /proc/stat, its tick counters in milliseconds.
    static std::expected<QJsonArray, ShimError> cpuRecords(const QByteArray& procStat, long ticksPerSecond, const QString& model);
    // One record per address of an interface that is up and running, in the list's order.
    static std::expected<QJsonArray, ShimError> interfaceRecords(const ::ifaddrs* list);
    // The prefix length of a mask, or nothing when its one bits are not all in front.
    static std::optional<int> prefixLength(const unsigned char* mask, int length);

private:
    using Result = std::expected<QJsonValue, ShimError>;
    Result fs(const QString& function, const QJsonArray& args);
    Result os(const QString& function, const QJsonArray& args);
    Result proc(const QString& function, const QJsonArray& args);
    Result crypto(const QString& function, const QJsonArray& args);
    Result zlib(const QString& function, const QJsonArray& args);
    // A child's standard streams named by open descriptors of the table (-1: the default).
    std::array<int, 3> stdioDescriptors(const QJsonValue& stdio) const;

    ShimLimits m_limits;
    std::map<int, int> m_files; // descriptor -> descriptor, closed by closeAllFiles
    // The program a synchronous run waits for, and whether the session is ending; both may be
    // read from the main thread through `interrupt`, which also wakes a synchronous sleep.
    std::mutex m_runMutex;
    std::condition_variable m_wake;
    std::shared_ptr<ChildProcess> m_running;
    bool m_ending = false;
};

// The children started with child_process.spawn/exec: read their output and wait for them from
// the asynchronous "proc" host calls. The table is process-wide; blocking reads run off the
// main thread.
namespace ExtensionAsyncProcess {
void read(std::vector<RenderValue> args, QObject* context, HostCallReply reply);
void wait(std::vector<RenderValue> args, QObject* context, HostCallReply reply);
// Children of `owner`'s table entries that nobody will wait for any more (the command ended):
// their output is drained and they are reaped in the background.
void abandonAll(const void* owner);
std::size_t trackedCount();
} // namespace ExtensionAsyncProcess

} // namespace kv::extensions
