#pragma once
// A model hub on loopback for the downloader and store tests: serves the listing and the files
// of one repository per model (and the tokenizer's) at fixed revisions.

#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_hub.h"
#include "testing/loopback_http_server.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace kv::testing {

struct HubFile {
    QString path;
    QByteArray body;
    bool lfs = false;
    QString type = QStringLiteral("file");
    std::optional<qint64> listedSize; // the body's size unless set
};

class TestHub {
public:
    TestHub() { server.listen(); }

    static QString repository(DictationModel model) { return QStringLiteral("kestrova-test/") + folderName(model); }
    static QString revision(char digit) { return QString(40, QLatin1Char(digit)); }

    DictationHub hub() const
    {
        DictationHub result;
        result.baseAddress = server.base();
        for (DictationModel model : allCases<DictationModel>())
            result.models[model] = {repository(model), revision('a')};
        result.tokenizer = {QStringLiteral("kestrova-test/tokenizer"), revision('b')};
        return result;
    }

    QString listingTarget(const QString& repo, const QString& rev) const
    {
        return QStringLiteral("/api/models/") + repo + QStringLiteral("/tree/") + rev + QStringLiteral("?recursive=true");
    }
    QString fileTarget(const QString& repo, const QString& rev, const QString& path) const
    {
        return QLatin1Char('/') + repo + QStringLiteral("/resolve/") + rev + QLatin1Char('/') + path;
    }

    // Serves `files` (bodies too) as the repository's contents.
    void serve(const QString& repo, const QString& rev, const std::vector<HubFile>& files)
    {
        QJsonArray listing;
        for (const HubFile& file : files) {
            QJsonObject entry{{"path", file.path}, {"type", file.type},
                              {"size", static_cast<double>(file.listedSize.value_or(file.body.size()))}};
            if (file.lfs)
                entry.insert("lfs", QJsonObject{{"oid", QString::fromLatin1(QCryptographicHash::hash(file.body, QCryptographicHash::Sha256).toHex())}});
            listing.append(entry);
            if (file.type == QLatin1String("file"))
                server.answers[fileTarget(repo, rev, file.path)] = {200, file.body};
        }
        server.answers[listingTarget(repo, rev)] = {200, QJsonDocument(listing).toJson(QJsonDocument::Compact)};
    }

    // A complete Parakeet model, with a stray README and a folder entry the download skips.
    static std::vector<HubFile> parakeetFiles()
    {
        return {
            {"README.md", "# readme"},
            {"model.safetensors", QByteArray(300'000, 'w'), true},
            {"docs", {}, false, "directory"},
            {"config.json", R"({"kind":"parakeet"})"},
            {"parakeet_vocab.json", R"(["a","b"])", true},
        };
    }

    void serveModel(DictationModel model, std::vector<HubFile> files)
    {
        serve(repository(model), revision('a'), files);
    }

    LoopbackHttpServer server;
};

} // namespace kv::testing
