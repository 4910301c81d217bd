#include "platform/web_link.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace kv {

namespace {

QString webLinkText(const char* text) { return QCoreApplication::translate("WebLink", text); }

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
