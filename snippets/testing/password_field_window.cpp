// A window with a plain text field and a password field for the desktop tests of the password
// check, driven through its standard input, one word a line:
//   "plain"   the plain field takes the focus;
//   "secret"  the password field takes the focus, and the program then answers nothing (its
//             main thread, where the toolkit answers the accessibility bus, waits on the next
//             line) until a line comes, as a program busy past the bus's time-out would.
// Each command is acknowledged with "done <word>" on standard output once carried out ("held"
// before the wait of "secret").
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>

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
