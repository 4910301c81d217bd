// Inkgleaner: the text of one image or PDF file on standard output, or a PNG thumbnail.
//   inkgleaner image|pdf <path>
//   inkgleaner thumbnail <source> <destination.png> <largest side>
// Exit status 0 on success, 1 on failure, 2 on a bad command line; nothing on standard error.

#include "workers/inkgleaner/inkgleaner.h"
#include "workers/inkgleaner/text_extractor.h"

#include <QCoreApplication>
#include <QLocale>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // A crafted file may inflate without end: past a minute of processor time the kernel ends
    // the job (SIGXCPU, then SIGKILL), which the caller sees as a failure.
    const rlimit cpu {60, 65};
    ::setrlimit(RLIMIT_CPU, &cpu);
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
