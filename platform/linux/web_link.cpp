#include "platform/web_link.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

namespace kv {

namespace {

QString webLinkText(const char* text) { return QCoreApplication::translate("WebLink", text); }

// What xdg-mime prints for `arguments`, trimmed; nothing when it could not be asked, failed or
// took too long.
void askXdgMime(const QStringList& arguments, std::function<void(std::optional<QString>)> answer)
{
    auto* query = new QProcess;
    query->setProgram(QStringLiteral("xdg-mime"));
    query->setArguments(arguments);
    query->setStandardInputFile(QProcess::nullDevice());
    query->setStandardErrorFile(QProcess::nullDevice());
    auto once = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(answer));
    const auto tell = [once](std::optional<QString> printed) {
        if (auto told = std::exchange(*once, nullptr))
            told(std::move(printed));
    };
    QObject::connect(query, &QProcess::finished, query, [query, tell](int code, QProcess::ExitStatus status) {
        query->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            return tell(QString::fromLocal8Bit(query->readAllStandardOutput()).trimmed());
        tell(std::nullopt);
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [query, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        query->deleteLater();
        tell(std::nullopt);
    });
    QTimer::singleShot(10'000, query, [query, tell] {
        tell(std::nullopt);
        query->kill();
    });
    query->start();
}

// Whether the desktop has a program set for what `target` is (a local file's type, a folder, a
// link's scheme), as its list of default programs tells: `answer` hears false only when the list
// names none, true when it names one or could not be read.
void askWhetherProgramIsSet(const QString& target, std::function<void(bool)> answer)
{
    const auto askDefault = [answer](const QString& type) {
        askXdgMime({QStringLiteral("query"), QStringLiteral("default"), type},
                   [answer](std::optional<QString> program) { answer(!program || !program->isEmpty()); });
    };
    const QUrl url(target);
    const QString local = url.isLocalFile() ? url.toLocalFile() : url.scheme().isEmpty() ? target : QString();
    if (local.isEmpty())
        return askDefault(QStringLiteral("x-scheme-handler/") + url.scheme().toLower());
    if (QFileInfo(local).isDir())
        return askDefault(QStringLiteral("inode/directory"));
    // The type as the desktop reads it, which is the one its list is kept by.
    askXdgMime({QStringLiteral("query"), QStringLiteral("filetype"), local}, [answer, askDefault](std::optional<QString> type) {
        if (!type || type->isEmpty())
            return answer(true);
        askDefault(*type);
    });
}

void openThroughXdgOpen(const QString& target, QObject* context, std::function<void(std::optional<QString>)> done, int settleMs,
                        const QString& noProgram, const char* failedFormat)
{
    // Not parented to `context`: a browser xdg-open runs in the foreground must outlive the
    // window that asked for it. It deletes itself once xdg-open ends.
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({target});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    struct State {
        bool answered = false;
        QPointer<QObject> context;
        std::function<void(std::optional<QString>)> done;
    };
    auto state = std::make_shared<State>(State{false, context, std::move(done)});
    // An empty sentence: opened.
    const auto answer = [state](const QString& failure) {
        if (std::exchange(state->answered, true) || !state->context || !state->done)
            return;
        if (failure.isEmpty())
            state->done(std::nullopt);
        else
            state->done(failure);
    };
    QObject::connect(process, &QProcess::finished, process, [process, answer, noProgram, failedFormat](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            return answer(QString());
        // Status 3 is xdg-open's "no program for this": none is set or installed.
        if (status == QProcess::NormalExit && code == 3)
            return answer(noProgram);
        // Status 4, "it failed", is also what GNOME's and Xfce's openers end with where no
        // program is set: the desktop's list tells which it was.
        if (status == QProcess::NormalExit && code == 4) {
            return askWhetherProgramIsSet(process->arguments().value(0), [answer, noProgram, failed = webLinkText(failedFormat).arg(code)](bool set) {
                answer(set ? failed : noProgram);
            });
        }
        answer(webLinkText(failedFormat).arg(code));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        answer(webLinkText("xdg-open, which opens links on this desktop, is not installed. Install the xdg-utils package."));
    });
    QTimer::singleShot(settleMs, process, [answer] { answer(QString()); });
    process->start();
}

} // namespace

void openWebLink(const QUrl& url, QObject* context, std::function<void(std::optional<QString> failure)> done, int settleMs)
{
    const bool mail = url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
    openThroughXdgOpen(url.toString(QUrl::FullyEncoded), context, std::move(done), settleMs,
                       mail ? webLinkText("No email program is set to write the message. Install one, or choose one in your "
                                          "desktop's Default Applications settings (xdg-mime default PROGRAM.desktop "
                                          "x-scheme-handler/mailto does it from a terminal).")
                            : webLinkText("No web browser is set to open links. Install one, or choose one in your desktop's "
                                          "Default Applications settings (xdg-settings set default-web-browser "
                                          "PROGRAM.desktop does it from a terminal)."),
                       QT_TRANSLATE_NOOP("WebLink", "The web browser could not open the page (xdg-open ended with status %1)."));
}

QString noFileManagerSentence()
{
    return webLinkText("No file manager is set to open folders. Install one (such as Nautilus, Dolphin or "
                       "Thunar), or run xdg-mime default PROGRAM.desktop inode/directory.");
}

void openFolderWithDesktop(const QString& folder, QObject* context, std::function<void(std::optional<QString> failure)> done,
                           int settleMs)
{
    openThroughXdgOpen(folder, context, std::move(done), settleMs, noFileManagerSentence(),
                       QT_TRANSLATE_NOOP("WebLink", "The file manager could not open the folder (xdg-open ended with status %1)."));
}

QString noFileApplicationSentence()
{
    return webLinkText("No program is set to open files of this kind. Choose one in your file manager (Open With → "
                       "Other Application, set as default), or run xdg-mime default PROGRAM.desktop TYPE, with the "
                       "TYPE that xdg-mime query filetype FILE prints.");
}

void openFileWithDesktop(const QUrl& file, QObject* context, std::function<void(std::optional<QString> failure)> done,
                         int settleMs)
{
    // The URL's encoded form carries a name that is not UTF-8 as its bytes, never as another name.
    openThroughXdgOpen(QString::fromLatin1(file.toEncoded()), context, std::move(done), settleMs, noFileApplicationSentence(),
                       QT_TRANSLATE_NOOP("WebLink", "The program could not open the file (xdg-open ended with status %1)."));
}

} // namespace kv
