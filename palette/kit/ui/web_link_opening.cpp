#include "palette/kit/ui/web_link_opening.h"

#include "platform/web_link.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace kv::kit {

void openWebLinkFromWindow(const QUrl& url, QWidget* origin)
{
    QWidget* window = origin ? origin->window() : nullptr;
    QPointer<QWidget> owner(window);
    openWebLink(url, window, [owner, url](std::optional<QString> failure) {
        if (!failure)
            return;
        // Over the window the link was in while it is still up; a palette gone meanwhile has no
        // place for it, and the message stands alone.
        QWidget* parent = owner && owner->isVisible() ? owner.data() : nullptr;
        auto* box = new QMessageBox(QMessageBox::Information, QCoreApplication::translate("WebLinkOpening", "The page could not be opened"),
                                    *failure + QStringLiteral("\n\n")
                                        + QCoreApplication::translate("WebLinkOpening", "The page is at %1").arg(url.toString()),
                                    QMessageBox::Ok, parent);
        box->setObjectName(QStringLiteral("pageNotOpened"));
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        box->raise();
        box->activateWindow();
    });
}

} // namespace kv::kit
