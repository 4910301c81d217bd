#include "settings/link/ui/settings_app.h"

#include "settings/app_settings.h"
#include "settings/appearance_mode.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QTimer>

namespace kv {

Q_LOGGING_CATEGORY(lcSettingsApp, "com.kestrova.settings-app")

QString settingsProcessDisplayName(const QString& appName)
{
    return QCoreApplication::translate("SettingsApp", "%1 (Settings)").arg(appName);
}

SettingsWindow::SettingsWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(tr("Settings"));
    setObjectName(QStringLiteral("settingsWindow"));
    resize(720, 520);
    auto* central = new QWidget(this);
    setCentralWidget(central);

    const QString appName = QApplication::applicationName();
    QMenu* appMenu = menuBar()->addMenu(appName);
    connect(appMenu->addAction(tr("About %1").arg(appName)), &QAction::triggered, this,
            [this] { Q_EMIT showRequested(QStringLiteral("about")); });
    connect(appMenu->addAction(tr("Check for Updates\u2026")), &QAction::triggered, this,
            [this] { Q_EMIT checkForUpdatesRequested(); });
    appMenu->addSeparator();
    QAction* settings = appMenu->addAction(tr("Settings\u2026"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] { Q_EMIT showRequested(QString()); });
    appMenu->addSeparator();
    // There is no Quit: Ctrl+Q closes the window, which ends this process, never the main one.
    QAction* close = appMenu->addAction(tr("Close Window"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(close, &QAction::triggered, this, &QWidget::close);
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    Q_EMIT closeRequested();
}

SettingsApp::SettingsApp(UserDefaults& defaults, AppSettings& settings, SystemAppearance& desktop, Scheduler& scheduler,
                         QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_settings(settings)
    , m_desktop(desktop)
    , m_scheduler(scheduler)
{
}

SettingsApp::~SettingsApp()
{
    delete m_window;
}

void SettingsApp::applyLaunchSettings()
{
    // The appearance applies to the whole application now and follows the setting (and, for
    // "system", the desktop) from here on; a change made in the main application arrives
    // through the mirror's reload.
    const QColor startWindow = QApplication::palette().color(QPalette::Window);
    m_appearanceMode = std::make_unique<AppearanceMode>(m_settings, m_desktop, startWindow);
    m_applicationAppearance = std::make_unique<ApplicationAppearance>(m_appearanceMode->isDark());
}

void SettingsApp::reloadFromDefaults()
{
    // The stores of this process kept in user defaults; the settings panes' own stores join
    // here when they are hosted.
    m_settings.reload();
}

bool SettingsApp::start(std::unique_ptr<SettingsSideLink> link)
{
    if (!link) {
        qCWarning(lcSettingsApp) << "no link to the main application; ending";
        requestTermination();
        return false;
    }
    applyLaunchSettings();
    m_mainApp = std::make_unique<MainAppLink>(std::move(link), *this, m_defaults, m_scheduler,
                                              std::map<SharedDomain, SharedStateDomain>{});
    m_mainApp->start();
    return true;
}

void SettingsApp::show(const SettingsRequest& request)
{
    (void)request; // the panes that apply tab, target and hand-off are hosted later
    if (!m_window) {
        m_window = new SettingsWindow();
        connect(m_window, &SettingsWindow::showRequested, this, [this](const QString& tab) {
            SettingsRequest r;
            if (!tab.isEmpty())
                r.tab = tab;
            show(r);
        });
        connect(m_window, &SettingsWindow::checkForUpdatesRequested, this, [this] {
            if (m_mainApp)
                m_mainApp->perform(SettingsAction::make(SettingsActionKind::checkForUpdates));
        });
        connect(m_window, &SettingsWindow::closeRequested, this, [this] {
            if (m_mainApp)
                m_mainApp->beginClose();
            requestTermination();
        });
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SettingsApp::closeWindow()
{
    if (m_window)
        m_window->close();
}

void SettingsApp::requestTermination()
{
    if (m_terminating)
        return;
    m_terminating = true;
    auto quit = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); };
    if (m_mainApp && m_mainApp->requestClose(quit))
        return; // the handshake's end quits
    quit();
}

} // namespace kv
