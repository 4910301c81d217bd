#include "app/features/support_window.h"

#include "app/features/support_reminder_store.h"
#include "palette/kit/symbols.h"
#include "platform/clock.h"
#include "settings/app_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

QString supportText(const char* text)
{
    return QCoreApplication::translate("SupportWindow", text);
}

} // namespace

SupportCoordinator::SupportCoordinator(SupportReminderStore& store, AppSettings& settings, const Clock& clock,
                                       ActivationPolicy& activation, std::function<void(const QUrl&)> openURL)
    : m_store(store), m_settings(settings), m_clock(clock), m_activation(activation), m_openURL(std::move(openURL))
{
}

AppWindowController& SupportCoordinator::window()
{
    if (!m_window) {
        AppWindowSettings settings;
        settings.title = supportText("Support Kestrova");
        settings.contentSize = QSize(460, 400);
        settings.minimumSize = QSize(460, 400);
        settings.activation = &m_activation;
        m_window = std::make_unique<AppWindowController>(std::move(settings));
    }
    return *m_window;
}

void SupportCoordinator::show()
{
    m_store.markAsked(m_clock.now());
    showWindow();
}

void SupportCoordinator::showWindow()
{
    const QString name = QApplication::applicationDisplayName();
    window().show([this, name] {
        auto* content = new QWidget;
        auto* stack = new QVBoxLayout(content);
        stack->setSpacing(28);
        stack->setContentsMargins(28, 8, 28, 28);
        stack->setAlignment(Qt::AlignTop);

        auto* mark = new QLabel;
        mark->setPixmap(QPixmap::fromImage(
            kit::brandMarkImage(64, content->palette().color(QPalette::WindowText), content->devicePixelRatioF())));
        mark->setAlignment(Qt::AlignHCenter);
        stack->addWidget(mark);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(8);
        auto* title = new QLabel(supportText("Enjoying %1?").arg(name));
        QFont titleFont = title->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 2);
        titleFont.setBold(true);
        title->setFont(titleFont);
        title->setAlignment(Qt::AlignHCenter);
        title->setAccessibleName(title->text());
        texts->addWidget(title);
        auto* message = new QLabel(supportText("If it earns a place on your computer, consider supporting its development."));
        message->setWordWrap(true);
        message->setFixedWidth(260);
        message->setAlignment(Qt::AlignHCenter);
        message->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(message, 0, Qt::AlignHCenter);
        stack->addLayout(texts);

        auto* support = new QPushButton(supportText("Support %1").arg(name));
        support->setDefault(true);
        QObject::connect(support, &QPushButton::clicked, support, [this] { openSupportPage(); });
        stack->addWidget(support, 0, Qt::AlignHCenter);

        auto* remind = new QCheckBox(supportText("Remind me occasionally"));
        remind->setToolTip(supportText("About once a month. Turn this off and %1 asks at most once a year.").arg(name));
        remind->setChecked(m_settings.supportRemindersEnabled.value());
        QObject::connect(remind, &QCheckBox::toggled, remind, [this](bool on) { m_settings.supportRemindersEnabled.set(on); });
        stack->addWidget(remind, 0, Qt::AlignHCenter);
        return content;
    });
}

void SupportCoordinator::openSupportPage()
{
    if (m_openURL)
        m_openURL(supportPageURL());
    if (m_window)
        m_window->close();
}

} // namespace kv
