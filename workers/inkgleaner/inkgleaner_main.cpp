// Inkgleaner: the text of one image or PDF file on standard output, or a PNG thumbnail.
//   inkgleaner image|pdf <path>
//   inkgleaner thumbnail <source> <destination.png> <largest side>
// Exit status 0 on success, 1 on failure (also a file that would cost more processor time or
// memory than one item may), 2 on a bad command line; nothing on standard error.

#include "workers/inkgleaner/inkgleaner.h"
#include "workers/inkgleaner/text_extractor.h"

#include <QCoreApplication>
#include <QLocale>

#include <csignal>
#include <cstdlib>
#include <new>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The work one file may cost. A crafted file can inflate without end in ways no check of ours
// sees beforehand (a stream filtered twice, a font, an image): past the processor time the
// kernel ends the job (SIGXCPU, answered with the failure status; SIGKILL a second later), and
// past the address space every allocation fails, which ends it with the failure status too.
constexpr rlim_t kProcessorSeconds = 10;
constexpr rlim_t kAddressSpaceBytes = rlim_t(3) << 30;

[[noreturn]] void fail(int)
{
    ::_exit(kv::inkgleaner::Failed);
}

} // namespace

int main(int argc, char** argv)
{
    // The recogniser's OpenMP threads spin while they wait for each other, and the processor time
    // they spin counts against the job's limit: on a busy machine a one-line image ran out of it
    // and failed. libgomp reads its settings when it loads, before main, so the limit is set
    // through the environment and the program starts again once with it.
    if (std::getenv("OMP_THREAD_LIMIT") == nullptr) {
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        ::execv("/proc/self/exe", argv);
        // No exec: go on with the library's own settings rather than fail the job.
    }
    std::signal(SIGPIPE, SIG_IGN);
    const rlimit cpu{kProcessorSeconds, kProcessorSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // Each thread's malloc arena reserves address space of its own; a few serve the recogniser's
    // threads on a machine of many cores without eating into the limit.
    ::mallopt(M_ARENA_MAX, 4);
    const rlimit memory{kAddressSpaceBytes, kAddressSpaceBytes};
    ::setrlimit(RLIMIT_AS, &memory);
    std::signal(SIGXCPU, fail);
    // Allocation failures: ours and Qt's through operator new, the libraries' through abort().
    std::set_new_handler([] { fail(0); });
    std::signal(SIGABRT, fail);
    // Libraries may print diagnostics; standard error stays silent.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    auto recognizer = kv::inkgleaner::makeTesseractRecognizer(QLocale().uiLanguages());
    return kv::inkgleaner::run(arguments, *recognizer, STDOUT_FILENO);
}
