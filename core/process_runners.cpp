#include "core/process_runners.h"

#include "core/localized_text.h"
#include "platform/async.h"
#include "platform/clock.h"

#include <QCoroFuture>
#include <QFile>
#include <QStringDecoder>


namespace kv {

std::expected<ProcessExit, std::error_code> ProcessExit::launch(const ProcessSpec& spec)
{
    auto child = ChildProcess::spawn(spec);
    if (!child)
        return std::unexpected(child.error());
    return ProcessExit(std::shared_ptr<ChildProcess>(std::move(*child)));
}

namespace ToolRunner {

QString decodeOutput(const std::string& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString Result::excerpt() const
{
    // A carriage return and line feed pair is one character that is not a line feed, so only
    // a bare line feed splits.
    QStringList pieces;
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= output.size(); ++i) {
        const bool end = i == output.size();
        if (!end && (output.at(i) != QLatin1Char('\n') || (i > 0 && output.at(i - 1) == QLatin1Char('\r'))))
            continue;
        if (i > begin)
            pieces.append(output.mid(begin, i - begin));
        begin = i + 1;
    }
    if (pieces.size() > 8)
        pieces = pieces.mid(pieces.size() - 8);
    const QString text = pieces.join(QLatin1Char('\n')).trimmed();
    return text.isEmpty() ? tr("no output") : text;
}

QFuture<Outcome> start(const QString& executable, const QStringList& arguments, std::optional<double> timeLimitSeconds)
{
    ProcessSpec spec;
    spec.executable = QFile::encodeName(executable).toStdString();
    for (const QString& argument : arguments)
        spec.arguments.push_back(argument.toStdString());
    // Not the program's own standard input: in the settings role that is its link to the
    // main program.
    spec.standardInput = ProcessSpec::Stream::null;
    spec.mergeStandardError = true;
    CaptureLimits limits;
    if (timeLimitSeconds)
        limits.timeLimit = secondsToDuration(*timeLimitSeconds);
    limits.grace = kTerminationGrace;
    limits.outputCap = kOutputCap;

    // A thread of its own rather than the shared pool: a tool may run for minutes.
    return futureOnOwnThread([spec = std::move(spec), limits]() mutable -> Outcome {
        auto captured = runCaptured(std::move(spec), limits);
        if (!captured)
            return Outcome(std::unexpected(captured.error()));
        Result result;
        result.status = captured->status.code;
        result.signaled = captured->status.signaled;
        result.output = decodeOutput(captured->output);
        result.timedOut = captured->timedOut;
        result.truncated = captured->truncated;
        return Outcome(std::move(result));
    });
}

QCoro::Task<Outcome> run(QString executable, QStringList arguments, std::optional<double> timeLimitSeconds)
{
    QFuture<Outcome> future = start(executable, arguments, timeLimitSeconds);
    co_return co_await future;
}

} // namespace ToolRunner
} // namespace kv
