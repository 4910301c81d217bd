#pragma once
// What the install tests share: folders of built extensions and running blocking work off the
// test's thread while its event loop (and so the fixture store) keeps turning.

#include "platform/async.h"
#include "testing/event_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace kv::extensions::test_support {

inline void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

inline QByteArray manifest(const QString& name, const QStringList& commands, const QString& title = {})
{
    QJsonArray list;
    for (const QString& command : commands)
        list.append(QJsonObject{{"name", command}, {"title", command.toUpper()}, {"mode", "no-view"}});
    QJsonObject object{{"name", name}, {"commands", list}};
    if (!title.isEmpty())
        object.insert("title", title);
    return QJsonDocument(object).toJson();
}

// A built extension: its manifest and one script per command.
inline QString builtExtension(const QString& folder, const QString& name, const QStringList& commands = {QStringLiteral("run")})
{
    writeFile(folder + QStringLiteral("/package.json"), manifest(name, commands));
    for (const QString& command : commands)
        writeFile(folder + u'/' + command + QStringLiteral(".js"), "module.exports = {};\n");
    return folder;
}

inline QString readAllText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

template <typename Work>
auto offThread(Work work)
{
    auto future = kv::futureOffMain(std::move(work));
    kv::testing::waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(60));
    return future.result();
}

} // namespace kv::extensions::test_support
