// A window with a plain text field and a password field for the desktop tests of the password
// check and of edits over the accessibility bus that come too late, driven through its standard
// input, one command a line:
//   "plain"   the plain field takes the focus;
//   "secret"  the password field takes the focus, and the program then answers nothing (its
//             main thread, where the toolkit answers the accessibility bus, waits on the next
//             line) until a line comes, as a program busy past the bus's time-out would.
//   "text …"  the plain field takes the focus holding the rest of the line, the caret at its end;
//   "hold"    the program answers nothing until the next line, with the focus where it is;
//   "stall"   the next change of the plain field's text (an edit over the bus) is carried out,
//             and the program then answers nothing until the next line: the edit's answer
//             comes too late.
//   "refuse"  the next change of the plain field's text (a deletion over the bus) is carried out
//             and answered; the program then answers nothing for most of the bus's time-out and
//             refuses the edit's next step (its field is a new one by then, holding the same
//             text and the focus), as a slow program that says no would.
// Each command is acknowledged with "done <word>" on standard output once carried out ("held"
// before the wait of "secret" and "hold"; "armed" for "stall" and "refuse", "stalled" before the
// stall's wait and "done stall" after it, "done refuse" once the field was made anew).
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

namespace {

void say(const char* line)
{
    std::cout << line << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Password Field Window"));
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QLineEdit(&window);
    auto* secret = new QLineEdit(&window);
    secret->setEchoMode(QLineEdit::Password);
    layout->addWidget(plain);
    layout->addWidget(secret);
    window.show();
    window.activateWindow();
    bool stallOnEdit = false;
    bool refuseAfterEdit = false;
    // Shows the field anew: the bus's questions about the one before find no object to ask.
    const auto replacePlain = [&] {
        auto* fresh = new QLineEdit(&window);
        fresh->setText(plain->text());
        layout->replaceWidget(plain, fresh);
        delete plain;
        plain = fresh;
        plain->setFocus();
        plain->end(false);
    };
    std::function<void()> watchPlain = [&] {
        QObject::connect(plain, &QLineEdit::textChanged, [&] {
            if (std::exchange(refuseAfterEdit, false)) {
                // After the edit's answer has gone, and before its next step is read: posted now,
                // this comes first.
                QMetaObject::invokeMethod(&window, [&] {
                    QThread::msleep(930);
                    replacePlain();
                    watchPlain();
                    say("done refuse");
                }, Qt::QueuedConnection);
                return;
            }
            if (!std::exchange(stallOnEdit, false))
                return;
            say("stalled");
            std::string next;
            std::getline(std::cin, next);
            say("done stall");
        });
    };
    watchPlain();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            app.quit();
            return;
        }
        window.activateWindow();
        if (line == "plain") {
            plain->setFocus();
            say("done plain");
        } else if (line.rfind("text ", 0) == 0) {
            plain->setFocus();
            plain->setText(QString::fromStdString(line.substr(5)));
            plain->end(false);
            say("done text");
        } else if (line == "hold") {
            say("held");
            std::string next;
            std::getline(std::cin, next);
            say("done hold");
        } else if (line == "stall") {
            stallOnEdit = true;
            say("armed");
        } else if (line == "refuse") {
            refuseAfterEdit = true;
            say("armed");
        } else if (line == "secret") {
            secret->setFocus();
            say("held");
            std::string next;
            std::getline(std::cin, next);
            say("done secret");
        }
    });
    return app.exec();
}
