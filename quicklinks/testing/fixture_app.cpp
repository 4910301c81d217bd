// A stand-in application for the opening tests: it records its arguments (a JSON array, written
// whole into the file named as it was started, plus ".json", so each link to it has a record
// of its own) and fetches every http address it was given, the way a browser would, then ends.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QJsonArray recorded;
    for (const QString& argument : arguments.mid(1))
        recorded.append(argument);
    QSaveFile marker(QFile::decodeName(argv[0]) + QStringLiteral(".json"));
    if (!marker.open(QIODevice::WriteOnly))
        return 3;
    marker.write(QJsonDocument(recorded).toJson(QJsonDocument::Compact));
    if (!marker.commit())
        return 3;
    QNetworkAccessManager network;
    for (const QString& argument : arguments.mid(1)) {
        if (!argument.startsWith(QLatin1StringView("http://")))
            continue;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl::fromEncoded(argument.toUtf8())));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
    }
    return 0;
}
