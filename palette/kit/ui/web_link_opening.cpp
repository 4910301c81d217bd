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
        // An email address is no page: the message names what was to be written, and to whom.
        const bool mail = url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
        const QString title = mail ? QCoreApplication::translate("WebLinkOpening", "The message could not be written")
                                   : QCoreApplication::translate("WebLinkOpening", "The page could not be opened");
        const QString where = mail ? QCoreApplication::translate("WebLinkOpening", "Write to %1").arg(url.path())
                                   : QCoreApplication::translate("WebLinkOpening", "The page is at %1").arg(url.toString());
        auto* box = new QMessageBox(QMessageBox::Information, title, *failure + QStringLiteral("\n\n") + where, QMessageBox::Ok, parent);
        box->setObjectName(QStringLiteral("pageNotOpened"));
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        box->raise();
        box->activateWindow();
    });
}

} // namespace kv::kit
