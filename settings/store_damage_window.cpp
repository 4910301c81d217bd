/*
 * Shows the entries of a damage report as rows in a window, each with its reason, the place of the
 * kept file and, where the entry offers it, a Restore button. showIfDamaged is the way in: it
 * makes or refreshes one lasting window and then marks the report told. The rows are never edited
 * in place; rebuild discards them and makes them again from the report. A successful restore
 * removes its entry, runs the callback and queues a refresh, which closes the window once the
 * report is empty.
 */
#include "settings/store_damage_window.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kv {

namespace {

// Plain text keeps a reason or path containing angle brackets from being read as markup.
QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QString StoreDamageWindow::windowTitleText()
{
    return tr("Kestrova Couldn't Read Some of Your Data");
}

// The report is held by reference and must outlive the window.
StoreDamageWindow::StoreDamageWindow(StoreDamageReport& report, std::function<void(const StoreDamage&)> afterRestore)
    : QWidget(nullptr, Qt::Dialog), m_report(report), m_afterRestore(std::move(afterRestore))
{
    // Closing only hides the window, so showIfDamaged can show the same one again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(windowTitleText());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrappedLabel(tr("These files couldn't be read when Kestrova started. Each is kept exactly as it was, "
                                      "so nothing in it is lost. Once you have mended a file, choose Restore to use it again."),
                                   this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    // The layout installs itself on m_list, where rebuild finds it; rebuild therefore has to come
    // after this.
    new QVBoxLayout(m_list);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QWidget::close);
    layout->addWidget(buttons);
    resize(560, 360);
    rebuild();
}

// A plain window gets none of a dialog's keys: Return would do nothing on OK, Escape nothing at all.
void StoreDamageWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad arrives with KeypadModifier, so it counts as plain too.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // With the focus on a Restore button, Return presses that button; with the focus elsewhere
        // or nowhere, the cast gives null and the window closes.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            close();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool StoreDamageWindow::refresh()
{
    rebuild();
    return !m_report.isEmpty();
}

void StoreDamageWindow::rebuild()
{
    auto* layout = static_cast<QVBoxLayout*>(m_list->layout());
    // takeAt hands over the item but leaves its widget a child of m_list, so both need deleting.
    // The stretch at the end is an item without a widget.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const StoreDamage& damage : m_report.entries()) {
        auto* row = new QFrame(m_list);
        row->setFrameShape(QFrame::StyledPanel);
        auto* rowLayout = new QVBoxLayout(row);
        auto* title = wrappedLabel(damage.store, row);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        rowLayout->addWidget(title);
        rowLayout->addWidget(wrappedLabel(damage.reason, row));
        for (const QString& value : damage.unread)
            rowLayout->addWidget(wrappedLabel(QStringLiteral("• ") + value, row));
        // Equal paths mean that no separate copy exists, so the text names the file itself.
        const QString where = damage.keptPath == damage.path ? tr("The file is left as it is: %1").arg(damage.keptPath)
                                                             : tr("The file as it was is kept as: %1").arg(damage.keptPath);
        rowLayout->addWidget(wrappedLabel(where, row));
        // An entry without a restore function gets no button.
        if (damage.restore) {
            auto* outcome = wrappedLabel(QString(), row);
            outcome->hide();
            auto* restore = new QPushButton(tr("Restore"), row);
            restore->setAccessibleName(tr("Restore %1").arg(damage.store));
            // The entry is captured by value because the click comes long after the loop, and its
            // own removal from the report must not pull it away from the callback. The outcome
            // label belongs to the same row as the button.
            connect(restore, &QPushButton::clicked, this, [this, damage, outcome] {
                auto restored = damage.restore();
                // The entry and its row stay, so the user can mend the file further and try again.
                if (!restored) {
                    outcome->setText(restored.error());
                    outcome->show();
                    return;
                }
                m_report.remove(damage.keptPath);
                if (m_afterRestore)
                    m_afterRestore(damage);
                // Removed from the list after the click has returned to the button.
                QMetaObject::invokeMethod(this, [this] {
                    if (!refresh())
                        close();
                }, Qt::QueuedConnection);
            });
            auto* buttonRow = new QHBoxLayout();
            buttonRow->addStretch(1);
            buttonRow->addWidget(restore);
            rowLayout->addWidget(outcome);
            rowLayout->addLayout(buttonRow);
        }
        layout->addWidget(row);
    }
    // Keeps a few rows together at the top instead of spreading them over the height.
    layout->addStretch(1);
}

StoreDamageWindow* StoreDamageWindow::showIfDamaged(StoreDamageReport& report, std::function<void(const StoreDamage&)> afterRestore)
{
    // Turns null by itself if the window is ever destroyed, and the next call then makes a new
    // one. While it exists, it keeps the report and callback of the call that made it.
    static QPointer<StoreDamageWindow> shown;
    if (report.isEmpty())
        return nullptr;
    if (!shown)
        shown = new StoreDamageWindow(report, std::move(afterRestore));
    else
        shown->refresh();
    shown->show();
    shown->raise();
    shown->activateWindow();
    report.markTold();
    return shown.data();
}

} // namespace kv
