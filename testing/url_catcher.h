#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace kv::testing {

// Stands in for the desktop's handler of a scheme (QDesktopServices::setUrlHandler), so a test
// sees which addresses a control opened without starting a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl& url);
};

} // namespace kv::testing
