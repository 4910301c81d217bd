/*
 * Builds the usage popup and the context menu from the coordinator's current data and ties both to
 * the status item. Signals from the monitor and the coordinator lead to update(), which sets the
 * icon and tooltip every time but rebuilds the popup and menu only while they are visible, as each
 * is rebuilt when it opens anyway. Choices in the menu go to the coordinator, and a changed pin
 * comes back as a signal. Opening either one also asks for a refresh, whose result arrives through
 * the same path.
 */
#include "ai/usage/plan_usage_tray.h"

#include "ai/usage/plan_usage_gauge.h"
#include "ai/usage/plan_usage_section.h"
#include "core/localized_text.h"
#include "palette/kit/menu_text.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kv {

namespace {

// The line is the text colour at 12% opacity, so it suits light and dark palettes. The colour is
// taken when the line is made, and the parent owns the widget.
QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.12f);
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    return line;
}

} // namespace

// SetFixedSize holds the window to the layout's size, so it grows and shrinks with its contents
// and can't be resized by hand.
PlanUsagePopup::PlanUsagePopup(PlanUsageCoordinator& coordinator, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_coordinator(coordinator), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PlanUsagePopup"));
    setFrameShape(QFrame::StyledPanel);
    m_layout->setContentsMargins(0, 6, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    rebuild();
}

std::pair<QString, bool> PlanUsagePopup::placeholder(const PlanUsageCoordinator& coordinator)
{
    // Checks in progress come first: until they end, a provider may not count as trackable yet,
    // and the invitation to turn one on would be premature.
    if (coordinator.claudeIsChecking() || coordinator.chatGPTIsStarting())
        return {tr("Checking usage…"), false};
    if (coordinator.trackableProviders().empty())
        return {tr("Turn On Claude or Codex…"), true};
    return {tr("No plan limits to show"), false};
}

void PlanUsagePopup::rebuild()
{
    // takeAt() hands over the item, so both it and its widget must be deleted here. For spacing
    // the widget is null and the delete does nothing. Deleting at once, not later, means no old
    // section is left among the children.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One reading of the clock serves all sections, so their times agree with each other.
    const WallTime now = m_coordinator.monitor().clock().now();
    bool any = false;
    for (PlanUsage::Provider provider : PlanUsage::allProviders) {
        auto entry = m_coordinator.monitor().entries().find(provider);
        // An entry without usage still gets a section, which then tells that it is waiting or has
        // failed.
        if (entry == m_coordinator.monitor().entries().end())
            continue;
        if (any)
            m_layout->addWidget(separator(this));
        any = true;
        m_layout->addWidget(new PlanUsageSection(provider, entry->second, now, this));
    }
    if (!any) {
        const auto [text, acts] = placeholder(m_coordinator);
        auto* button = new QPushButton(text, this);
        button->setFlat(true);
        button->setEnabled(acts);
        button->setFixedWidth(PlanUsageSection::fixedWidth);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 16px;"));
        // Hiding comes before the call: if that call changes the provider states, update() finds
        // the popup hidden and doesn't delete this button during its own click.
        if (acts)
            connect(button, &QPushButton::clicked, this, [this] {
                hide();
                m_coordinator.showProviders();
            });
        m_layout->addWidget(button);
        m_layout->addSpacing(6);
    }
    // Applies the new size now, because showPopup() reads width and height before the popup is
    // shown.
    adjustSize();
}

// The status item gets a plain pointer to the menu, so the menu is created first and, by member
// order, destroyed after the item.
PlanUsageTray::PlanUsageTray(PlanUsageCoordinator& coordinator, std::unique_ptr<StatusItem> item)
    : m_coordinator(coordinator),
      m_menu(std::make_unique<QMenu>()),
      m_tray(item ? std::move(item) : openStatusItem(StatusItemIdentity::of(QStringLiteral("AIUsage"), tr("AI Usage"))))
{
    m_tray->setMenu(m_menu.get());
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        rebuildMenu();
        m_coordinator.monitor().refresh(false);
    });
    m_tray->onActivated = [this](StatusItem::Activation activation) {
        // A context activation is left out, since it belongs to the menu.
        if (activation == StatusItem::Activation::trigger || activation == StatusItem::Activation::doubleClick)
            showPopup();
    };
    connect(&m_coordinator.monitor(), &PlanUsageMonitor::entriesChanged, this, &PlanUsageTray::update);
    connect(&m_coordinator, &PlanUsageCoordinator::pinChanged, this, &PlanUsageTray::update);
    connect(&m_coordinator, &PlanUsageCoordinator::providerStatesChanged, this, &PlanUsageTray::update);
    // The reset item's count of free resets is its tooltip.
    m_menu->setToolTipsVisible(true);
    rebuildMenu();
    updateButton();
    // Shown last, so the item appears with its menu, icon and tooltip in place.
    m_tray->setVisible(true);
}

PlanUsageTray::~PlanUsageTray()
{
    // The popup has no parent, so nothing else deletes it. The pointer is null until the popup is
    // first opened.
    if (m_popup) {
        m_popup->hide();
        delete m_popup;
    }
    m_menu->close();
    m_tray->setVisible(false);
    m_tray->setMenu(nullptr);
}

QString PlanUsageTray::targetLabel(const std::optional<PlanUsagePin::Target>& target)
{
    if (!target)
        return tr("AI Usage");
    // A single arg() call fills all three places in one pass, so a window title that contains "%1"
    // is not itself replaced.
    return tr("%1 %2: %3 used")
        .arg(PlanUsage::displayName(target->provider), target->window.title,
             PlanUsageTexts::percentText(target->window.usedPercent));
}

void PlanUsageTray::showPopup()
{
    if (!m_popup)
        m_popup = new PlanUsagePopup(m_coordinator);
    else
        m_popup->rebuild();
    // The popup opens at once with the data at hand, and a later reading updates it through
    // entriesChanged.
    m_coordinator.monitor().refresh(false);
    // Beside the tray icon when the tray tells where it is, else at the pointer.
    QRect anchor = m_tray->geometry();
    QPoint at = anchor.isValid() ? anchor.bottomLeft() : QCursor::pos();
    if (QScreen* screen = QGuiApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        // Keeps the popup within the screen: with an area from 0 to 1919 and a width of 320, x is
        // at most 1599. The inner max() keeps the upper bound from falling below the lower one,
        // which clamp() requires, when the popup is wider than the screen.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_popup->width())));
        // If the popup would pass the bottom edge it goes above the icon, or above the pointer: an
        // icon top of 1050 and a height of 200 give y = 850. One too tall for that is then held at
        // the top edge.
        if (at.y() + m_popup->height() > area.bottom())
            at.setY((anchor.isValid() ? anchor.top() : at.y()) - m_popup->height());
        at.setY(std::max(at.y(), area.top()));
    }
    m_popup->move(at);
    m_popup->show();
}

void PlanUsageTray::update()
{
    updateButton();
    if (m_popup && m_popup->isVisible())
        m_popup->rebuild();
    if (m_menu->isVisible())
        rebuildMenu();
}

void PlanUsageTray::updateButton()
{
    // Icon and tooltip come from one target, so they can't describe different windows.
    const std::optional<PlanUsagePin::Target> target = m_coordinator.target();
    m_tray->setIcon(PlanUsageGauge::forTarget(target).trayIcon());
    m_tray->setToolTip(targetLabel(target));
}

void PlanUsageTray::rebuildMenu()
{
    m_menu->clear();
    const auto& entries = m_coordinator.monitor().entries();
    for (PlanUsage::Provider provider : PlanUsage::allProviders) {
        auto entry = entries.find(provider);
        if (entry == entries.end() || !entry->second.usage || !entry->second.usage->resetCredit)
            continue;
        // Copied, because the handler runs later, when a refresh may have replaced the entry.
        const PlanUsage::ResetCredit credit = *entry->second.usage->resetCredit;
        QAction* reset = m_menu->addAction(tr("Reset ChatGPT Limits…"));
        reset->setToolTip(tr("%1 free resets available").arg(QLocale().toString(static_cast<qlonglong>(credit.availableCount))));
        connect(reset, &QAction::triggered, this, [this, credit] { m_coordinator.requestReset(credit); });
    }
    if (!m_menu->isEmpty())
        m_menu->addSeparator();

    const std::map<PlanUsage::Provider, PlanUsage> usages = PlanUsageEntry::usages(entries);
    std::size_t windows = 0;
    for (const auto& [provider, usage] : usages)
        windows += usage.windows.size();
    // Windows are counted across providers. With fewer than two there is no choice to offer.
    if (windows >= 2) {
        // The check marks follow the effective pin. If the pinned window has no reading, "Most
        // Used" is checked, as that is what the icon shows, while the stored pin stays as it was.
        const PlanUsagePin effective = m_coordinator.pin().effective(usages);
        QMenu* pins = m_menu->addMenu(tr("Show in System Tray"));
        QAction* most = pins->addAction(tr("Most Used"));
        most->setCheckable(true);
        most->setChecked(effective.isAutomatic());
        connect(most, &QAction::triggered, this, [this] { m_coordinator.setPin(PlanUsagePin::automatic()); });
        for (const auto& [provider, usage] : usages) {
            pins->addSection(PlanUsage::displayName(provider));
            for (const PlanUsage::Window& window : usage.windows) {
                const PlanUsagePin pin = PlanUsagePin::window(provider, window.id);
                // Provider titles may contain "&", which a menu would otherwise take as a key
                // marker.
                QAction* choice = pins->addAction(kit::literalMenuText(window.title));
                choice->setCheckable(true);
                choice->setChecked(effective == pin);
                // Dereferenced without a check because a window pin has stored text; it is the
                // automatic pin that has none.
                const QString stored = *pin.storedValue();
                connect(choice, &QAction::triggered, this,
                        [this, stored] { m_coordinator.setPin(PlanUsagePin::fromStoredValue(stored)); });
            }
        }
    }
    connect(m_menu->addAction(tr("Refresh")), &QAction::triggered, this, [this] { m_coordinator.monitor().refresh(false); });
    connect(m_menu->addAction(tr("AI Settings…")), &QAction::triggered, this, [this] { m_coordinator.showSettings(); });
}

} // namespace kv
