/*
 * Reads and sets volume and mute and lists inputs through PulseAudio, with blocking calls over its
 * asynchronous interface. Each public call takes the call mutex, connects if needed, locks the
 * loop and sends a request. A static callback on the loop's thread then fills a reply on the
 * caller's stack and signals the loop, which wakes wait(). A deadline bounds each wait, and an
 * unfinished operation is cancelled before its reply goes out of scope. The library's functions
 * are reached through a table filled at run time.
 */
#include "platform/audio_backend.h"

#include <pulse/pulseaudio.h>

#include <QLibrary>

#include <algorithm>
#include <mutex>

namespace kv {
namespace {

// A server that does not answer within this time counts as failed, so no worker waits forever.
constexpr pa_usec_t kReplyDeadline = 3 * PA_USEC_PER_SEC;

// libpulse is loaded at the first call, not with the program: it and the sound-file and codec
// libraries it brings were about a tenth of the libraries every start mapped and relocated, for
// a backend that is used only when dictation or a volume command runs.
#define KV_PULSE_FUNCTIONS(X) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_errno) X(pa_context_get_sink_info_by_name) X(pa_context_get_source_info_by_name) X(pa_context_get_source_info_list) X(pa_context_get_state) X(pa_context_new_with_proplist) X(pa_context_rttime_new) X(pa_context_set_sink_mute_by_name) X(pa_context_set_sink_volume_by_name) X(pa_context_set_source_mute_by_name) X(pa_context_set_state_callback) X(pa_context_unref) X(pa_cvolume_max) X(pa_cvolume_scale) X(pa_cvolume_set) X(pa_operation_cancel) X(pa_operation_unref) X(pa_proplist_free) X(pa_proplist_new) X(pa_proplist_sets) X(pa_rtclock_now) X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_lock) X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_signal) X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_unlock) X(pa_threaded_mainloop_wait)

// One pointer for each listed function, with the same name and with its type taken from the
// header. The program thus needs no link to the library, but a function called through the table
// must be in the list.
struct Pulse {
#define KV_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    KV_PULSE_FUNCTIONS(KV_PULSE_MEMBER)
#undef KV_PULSE_MEMBER
    bool loaded = false;
};

// Loaded once, on first use, from any thread; not loaded, the backend finds no device.
const Pulse& pulseLibrary()
{
    // A local static is initialised once even when several threads arrive together; the others
    // wait for it.
    static const Pulse library = [] {
        Pulse pulse;
        // Never unloaded: its threads may outlive any one backend.
        auto* file = new QLibrary(QStringLiteral("pulse"), 0);
        // On failure `loaded` stays false and the pointers null, so callers must test `loaded`
        // before using one.
        if (!file->load())
            return pulse;
        pulse.loaded = true;
// Looks the function up by its own name. A single missing one clears `loaded` for good, as the
// results are joined with "and".
#define KV_PULSE_RESOLVE(name)                                                                                         \
    pulse.name = reinterpret_cast<decltype(&::name)>(file->resolve(#name));                                             \
    pulse.loaded = pulse.loaded && pulse.name;
        KV_PULSE_FUNCTIONS(KV_PULSE_RESOLVE)
#undef KV_PULSE_RESOLVE
        return pulse;
    }();
    return library;
}

// Holds one connection, made at the first call and reused. Public calls follow one order: m_calls,
// connect(), then the loop lock.
class PulseAudioBackend final : public AudioBackend {
public:
    PulseAudioBackend() = default;
    // Stops the loop's thread without taking m_calls, so no call may still be running.
    ~PulseAudioBackend() override { disconnect(); }

    std::expected<OutputLevels, AudioFailure> readOutput() override
    {
        std::lock_guard guard(m_calls);
        auto ready = connect(AudioFailure::Kind::noOutputDevice);
        if (!ready)
            return std::unexpected(ready.error());
        // Taken after connect(), which may stop and replace the loop; stopping it with its lock
        // held would deadlock. From here the callbacks can run only while wait() sleeps.
        Lock lock(m_loop);
        // The server resolves this name at each request, so a changed default output is followed.
        const auto reply = sinkInfo("@DEFAULT_SINK@");
        if (!reply)
            return std::unexpected(reply.error());
        // The server answered but knows no such sink; this is told apart from a request that
        // failed.
        if (!reply->found)
            return std::unexpected(AudioFailure{AudioFailure::Kind::noOutputDevice, 0});
        return reply->levels;
    }

    std::expected<void, AudioFailure> setOutputVolume(double level) override
    {
        std::lock_guard guard(m_calls);
        auto ready = connect(AudioFailure::Kind::noOutputDevice);
        if (!ready)
            return std::unexpected(ready.error());
        Lock lock(m_loop);
        const auto sink = sinkInfo("@DEFAULT_SINK@");
        if (!sink)
            return std::unexpected(sink.error());
        if (!sink->found)
            return std::unexpected(AudioFailure{AudioFailure::Kind::noOutputDevice, 0});
        pa_cvolume volume;
        // The channel count must be the sink's own. Every channel gets the same value, so a
        // balance between them is lost. Level 0.5 gives 0.5 * 65536 + 0.5, cut to 32768. The level
        // is not clamped here.
        pulseLibrary().pa_cvolume_set(&volume, sink->channelCount, pa_volume_t(level * PA_VOLUME_NORM + 0.5));
        // The callback writes to this local object, so finish() must return before it goes out of
        // scope.
        Result result{.loop = m_loop};
        return finish(pulseLibrary().pa_context_set_sink_volume_by_name(m_context, "@DEFAULT_SINK@", &volume, &PulseAudioBackend::onSuccess,
                                                         &result),
                      result);
    }

    std::expected<std::optional<std::string>, AudioFailure> defaultOutputName() override
    {
        std::lock_guard guard(m_calls);
        auto ready = connect(AudioFailure::Kind::noOutputDevice);
        if (!ready)
            return std::unexpected(ready.error());
        Lock lock(m_loop);
        const auto reply = sinkInfo("@DEFAULT_SINK@");
        if (!reply)
            return std::unexpected(reply.error());
        // Having no default output is a normal answer here, an empty optional and not a failure.
        if (!reply->found)
            return std::optional<std::string>();
        return std::optional<std::string>(reply->name);
    }

    std::expected<std::optional<double>, AudioFailure> readNamedOutputVolume(const std::string& name) override
    {
        std::lock_guard guard(m_calls);
        auto ready = connect(AudioFailure::Kind::noOutputDevice);
        if (!ready)
            return std::unexpected(ready.error());
        Lock lock(m_loop);
        const auto reply = sinkInfo(name.c_str());
        if (!reply)
            return std::unexpected(reply.error());
        if (!reply->found)
            return std::optional<double>();
        // The loudest channel stands for the sink: 32768 and 65536 give 1.0. A boosted sink can
        // give more than 1.0.
        return std::optional<double>(double(pulseLibrary().pa_cvolume_max(&reply->volume)) / PA_VOLUME_NORM);
    }

    std::expected<void, AudioFailure> setNamedOutputVolume(const std::string& name, double level) override
    {
        std::lock_guard guard(m_calls);
        auto ready = connect(AudioFailure::Kind::noOutputDevice);
        if (!ready)
            return std::unexpected(ready.error());
        Lock lock(m_loop);
        const auto sink = sinkInfo(name.c_str());
        if (!sink)
            return std::unexpected(sink.error());
        if (!sink->found)
            return std::unexpected(AudioFailure{AudioFailure::Kind::noOutputDevice, 0});
        // Starts from the sink's present volume so that the balance between channels can be kept.
        pa_cvolume volume = sink->volume;
        // Limits the result to 0 through 65536, and the added half rounds to the nearest step.
        const auto target = pa_volume_t(std::clamp(level, 0.0, 1.0) * PA_VOLUME_NORM + 0.5);
        // With all channels at zero there is no ratio to keep, so each gets the target. Otherwise
        // the loudest becomes the target and the rest follow: 65536 and 32768 at level 0.5 become
        // 32768 and 16384.
        if (pulseLibrary().pa_cvolume_max(&volume) == PA_VOLUME_MUTED)
            pulseLibrary().pa_cvolume_set(&volume, volume.channels, target);
        else
            pulseLibrary().pa_cvolume_scale(&volume, target);
        Result result{.loop = m_loop};
        return finish(pulseLibrary().pa_context_set_sink_volume_by_name(m_context, name.c_str(), &volume, &PulseAudioBackend::onSuccess, &result),
                      result);
    }

    std::expected<void, AudioFailure> setOutputMute(bool muted) override
    {
        std::lock_guard guard(m_calls);
        auto ready = connect(AudioFailure::Kind::noOutputDevice);
        if (!ready)
            return std::unexpected(ready.error());
        Lock lock(m_loop);
        Result result{.loop = m_loop};
        // No lookup comes first; a missing sink shows up as an error that finish() translates.
        return finish(pulseLibrary().pa_context_set_sink_mute_by_name(m_context, "@DEFAULT_SINK@", muted ? 1 : 0, &PulseAudioBackend::onSuccess,
                                                       &result),
                      result);
    }

    std::expected<std::optional<bool>, AudioFailure> readInputMute() override
    {
        std::lock_guard guard(m_calls);
        auto ready = connect(AudioFailure::Kind::noInputDevice);
        if (!ready)
            return std::unexpected(ready.error());
        Lock lock(m_loop);
        // The callback needs the loop in the reply, because it gets no other pointer to the object
        // it must signal.
        SourceReply reply{.loop = m_loop};
        if (auto done = wait(pulseLibrary().pa_context_get_source_info_by_name(m_context, "@DEFAULT_SOURCE@", &PulseAudioBackend::onSource,
                                                                &reply),
                             reply.done);
            !done)
            return std::unexpected(done.error());
        // `done` without `found` means that the answer came but described no source.
        if (!reply.found)
            return std::unexpected(AudioFailure{AudioFailure::Kind::noInputDevice, 0});
        return std::optional<bool>(reply.muted);
    }

    std::expected<void, AudioFailure> setInputMute(bool muted) override
    {
        std::lock_guard guard(m_calls);
        auto ready = connect(AudioFailure::Kind::noInputDevice);
        if (!ready)
            return std::unexpected(ready.error());
        Lock lock(m_loop);
        Result result{.loop = m_loop};
        return finish(pulseLibrary().pa_context_set_source_mute_by_name(m_context, "@DEFAULT_SOURCE@", muted ? 1 : 0,
                                                         &PulseAudioBackend::onSuccess, &result),
                      result);
    }

    std::expected<std::vector<std::string>, AudioFailure> inputNames() override
    {
        std::lock_guard guard(m_calls);
        // For a list, no server is reported as a plain failure, so it differs from an empty list.
        auto ready = connect(AudioFailure::Kind::failed);
        if (!ready)
            return std::unexpected(ready.error());
        Lock lock(m_loop);
        SourceList reply{.loop = m_loop};
        if (auto done = wait(pulseLibrary().pa_context_get_source_info_list(m_context, &PulseAudioBackend::onSourceListed, &reply),
                             reply.done);
            !done)
            return std::unexpected(done.error());
        // Reached only after the last entry was announced, so the list is whole.
        return reply.names;
    }

private:
    // Holds the loop's lock for a scope, so early returns release it too. Waiting on the loop
    // gives the lock up for that time, which lets the callbacks run.
    struct Lock {
        explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pulseLibrary().pa_threaded_mainloop_lock(loop); }
        ~Lock() { pulseLibrary().pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };
    // Filled on the loop's thread and read by the caller, both under the loop's lock. `done` says
    // that the answer is complete, `found` that it held a sink.
    struct SinkReply {
        bool done = false, found = false;
        std::uint8_t channelCount = 0;
        OutputLevels levels;
        std::string name;
        pa_cvolume volume{};
        pa_threaded_mainloop* loop = nullptr;
    };
    // One sink's description; the caller holds the call lock and the loop's lock, connected.
    std::expected<SinkReply, AudioFailure> sinkInfo(const char* name)
    {
        SinkReply reply{.loop = m_loop};
        if (auto done = wait(pulseLibrary().pa_context_get_sink_info_by_name(m_context, name, &PulseAudioBackend::onSink, &reply), reply.done);
            !done)
            return std::unexpected(done.error());
        return reply;
    }
    struct SourceReply {
        bool done = false, found = false, muted = false;
        pa_threaded_mainloop* loop = nullptr;
    };
    struct SourceList {
        bool done = false;
        std::vector<std::string> names;
        pa_threaded_mainloop* loop = nullptr;
    };
    struct Result {
        bool done = false, success = false;
        pa_threaded_mainloop* loop = nullptr;
    };
    // Lives on the waiting thread's stack, so its timer must be freed before the wait returns.
    struct Deadline {
        bool passed = false;
        pa_threaded_mainloop* loop = nullptr;
    };

    // Runs once with the sink's data and once more with `eol` set to close the answer. An error
    // also arrives as a nonzero `eol` but without data, so it ends the wait with `found` still
    // false.
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
    {
        auto* reply = static_cast<SinkReply*>(data);
        if (info) {
            reply->found = true;
            reply->channelCount = info->volume.channels;
            reply->levels.channels.clear();
            // Full volume is 65536, so a channel at 32768 becomes 0.5.
            for (std::uint8_t i = 0; i < info->volume.channels; ++i)
                reply->levels.channels.push_back(double(info->volume.values[i]) / PA_VOLUME_NORM);
            reply->levels.muted = info->mute != 0;
            // Copied, because the server's data is valid only during the callback.
            reply->name = info->name ? info->name : "";
            reply->volume = info->volume;
        }
        if (eol != 0) {
            // Set before the signal, since the woken thread looks at this flag to decide whether
            // to go on sleeping.
            reply->done = true;
            pulseLibrary().pa_threaded_mainloop_signal(reply->loop, 0);
        }
    }
    static void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        auto* reply = static_cast<SourceReply*>(data);
        if (info) {
            reply->found = true;
            reply->muted = info->mute != 0;
        }
        if (eol != 0) {
            reply->done = true;
            pulseLibrary().pa_threaded_mainloop_signal(reply->loop, 0);
        }
    }
    // Called once for each source and then with `eol` set, so names gather over several calls.
    static void onSourceListed(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        auto* reply = static_cast<SourceList*>(data);
        // A sink's monitor plays back what goes out; it records no one.
        if (info && info->monitor_of_sink == PA_INVALID_INDEX)
            reply->names.emplace_back(info->name ? info->name : "");
        if (eol != 0) {
            reply->done = true;
            pulseLibrary().pa_threaded_mainloop_signal(reply->loop, 0);
        }
    }
    // Comes once per request, so it completes the wait at once. A refusal is `done` with `success`
    // false.
    static void onSuccess(pa_context*, int success, void* data)
    {
        auto* result = static_cast<Result*>(data);
        result->done = true;
        result->success = success != 0;
        pulseLibrary().pa_threaded_mainloop_signal(result->loop, 0);
    }
    // Changes nothing itself: it wakes the waiting thread, which reads the state again. That is
    // how wait() learns of a connection lost in the middle of a request.
    static void onState(pa_context*, void* loop) { pulseLibrary().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data)
    {
        auto* deadline = static_cast<Deadline*>(data);
        deadline->passed = true;
        pulseLibrary().pa_threaded_mainloop_signal(deadline->loop, 0);
    }
    // Waits (with the loop locked) until `done` or the deadline; the operation is released.
    std::expected<void, AudioFailure> wait(pa_operation* op, const bool& done)
    {
        // A null operation means that the request was not sent, so no callback will come to wait
        // for.
        if (!op)
            return std::unexpected(AudioFailure{AudioFailure::Kind::failed, pulseLibrary().pa_context_errno(m_context)});
        Deadline deadline{false, m_loop};
        pa_time_event* timer = pulseLibrary().pa_context_rttime_new(m_context, pulseLibrary().pa_rtclock_now() + kReplyDeadline, &PulseAudioBackend::onDeadline,
                                                     &deadline);
        // Tested again after each wake-up, because state changes, replies and timers all signal
        // the same loop. `done` is a reference to the caller's flag, which the callback changes
        // while this thread sleeps. A lost connection ends the wait early.
        while (!done && !deadline.passed && pulseLibrary().pa_context_get_state(m_context) == PA_CONTEXT_READY)
            pulseLibrary().pa_threaded_mainloop_wait(m_loop);
        pa_mainloop_api* api = pulseLibrary().pa_threaded_mainloop_get_api(m_loop);
        // Freed before `deadline` goes out of scope, or the timer could write to it later.
        if (timer)
            api->time_free(timer);
        // After this the callback no longer runs, so it cannot write to a reply whose owner has
        // returned.
        if (!done)
            pulseLibrary().pa_operation_cancel(op);
        pulseLibrary().pa_operation_unref(op);
        // A reply that came together with the deadline still counts as success.
        if (done)
            return {};
        const int status = deadline.passed ? PA_ERR_TIMEOUT : pulseLibrary().pa_context_errno(m_context);
        return std::unexpected(AudioFailure{AudioFailure::Kind::failed, status});
    }

    // For requests that only succeed or fail. A failed wait is passed on as it is; an answered but
    // refused request gets its reason from the context's last error.
    std::expected<void, AudioFailure> finish(pa_operation* op, const Result& result)
    {
        if (auto done = wait(op, result.done); !done)
            return done;
        if (!result.success) {
            const int status = pulseLibrary().pa_context_errno(m_context);
            if (status == PA_ERR_NOENTITY)
                return std::unexpected(AudioFailure{AudioFailure::Kind::noOutputDevice, status});
            return std::unexpected(AudioFailure{AudioFailure::Kind::failed, status});
        }
        return {};
    }

    // A connection that has failed (the server restarted) is made again at the next call.
    std::expected<void, AudioFailure> connect(AudioFailure::Kind missing)
    {
        // The usual case: the connection still stands and is used again.
        if (m_context && pulseLibrary().pa_context_get_state(m_context) == PA_CONTEXT_READY)
            return {};
        // Clears what a failed connection left behind, so the steps below start with both pointers
        // null.
        disconnect();
        // Must come before any call through the table, whose pointers may be null. `missing` is
        // the kind the caller wants when there is no server to ask.
        if (!pulseLibrary().loaded)
            return std::unexpected(AudioFailure{missing, 0});
        m_loop = pulseLibrary().pa_threaded_mainloop_new();
        if (!m_loop)
            return std::unexpected(AudioFailure{missing, 0});
        pa_proplist* properties = pulseLibrary().pa_proplist_new();
        pulseLibrary().pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kestrova");
        pulseLibrary().pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.lornquist.kestrova");
        m_context = pulseLibrary().pa_context_new_with_proplist(pulseLibrary().pa_threaded_mainloop_get_api(m_loop), "Kestrova", properties);
        pulseLibrary().pa_proplist_free(properties);
        if (!m_context) {
            disconnect();
            return std::unexpected(AudioFailure{missing, 0});
        }
        // Set before the loop starts, so that no state change goes by without a signal.
        pulseLibrary().pa_context_set_state_callback(m_context, &PulseAudioBackend::onState, m_loop);
        // Never start a server of our own: no server means no device.
        if (pulseLibrary().pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pulseLibrary().pa_threaded_mainloop_start(m_loop) < 0) {
            disconnect();
            return std::unexpected(AudioFailure{missing, 0});
        }
        {
            // The inner scope releases the lock before the disconnect() below, which waits for the
            // loop's thread to end.
            Lock lock(m_loop);
            Deadline deadline{false, m_loop};
            pa_time_event* timer = pulseLibrary().pa_context_rttime_new(m_context, pulseLibrary().pa_rtclock_now() + kReplyDeadline,
                                                         &PulseAudioBackend::onDeadline, &deadline);
            for (;;) {
                const pa_context_state_t state = pulseLibrary().pa_context_get_state(m_context);
                // Ends on success, on a failed or closed connection, or at the deadline; the steps
                // in between, such as authorising, keep waiting.
                if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || deadline.passed)
                    break;
                pulseLibrary().pa_threaded_mainloop_wait(m_loop);
            }
            // Freed while the lock is held, as the loop's thread is running by now.
            if (timer)
                pulseLibrary().pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
            // Success is judged by the state alone, so becoming ready just as the deadline passes
            // still counts.
            if (pulseLibrary().pa_context_get_state(m_context) == PA_CONTEXT_READY)
                return {};
        }
        disconnect();
        return std::unexpected(AudioFailure{missing, 0});
    }

    // Copes with a half-made connection, since connect() calls it from several points, and leaves
    // both pointers null for a new try.
    void disconnect()
    {
        // The thread is stopped first; after that no callback can run, and the context can be
        // taken down without the lock.
        if (m_loop)
            pulseLibrary().pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pulseLibrary().pa_context_disconnect(m_context);
            pulseLibrary().pa_context_unref(m_context);
            m_context = nullptr;
        }
        if (m_loop) {
            // Last, because the context uses the loop's interface until it is released.
            pulseLibrary().pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
        }
    }

    // Held for a whole public call, so one request is under way at a time and no other call can
    // replace the loop or context during it.
    std::mutex m_calls;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

} // namespace

// Connects to nothing yet, so a missing server or library shows only at the first call.
std::unique_ptr<AudioBackend> AudioBackend::pulse() { return std::make_unique<PulseAudioBackend>(); }

} // namespace kv
