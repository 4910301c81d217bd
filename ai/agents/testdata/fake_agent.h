#pragma once
// The fake agent of testdata/fake_agent.py installed in a temporary folder under the commands
// of the agents (claude, grok, opencode, agent), with its scenario and its log beside it.

#include "core/executable_locator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <vector>

namespace kv::testing {

class FakeAgent {
public:
    FakeAgent()
    {
        for (const char* name : {"claude", "grok", "opencode", "agent"}) {
            const QString target = m_dir.filePath(QLatin1String(name));
            QFile::copy(QStringLiteral(KV_FAKE_AGENT_SCRIPT), target);
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    QString folder() const { return m_dir.path(); }
    QString executable(const QString& name) const { return m_dir.filePath(name); }
    QString scenarioPath() const { return m_dir.filePath(QStringLiteral("scenario.json")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("log.jsonl")); }

    // The runs of the scenario (the log is added); see fake_agent.py for their form.
    void setScenario(const QJsonArray& runs, const QJsonObject& fallback = {})
    {
        QJsonObject scenario{{"log", logPath()}, {"runs", runs}};
        if (!fallback.isEmpty())
            scenario.insert("default", fallback);
        QFile file(scenarioPath());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(scenario).toJson());
    }

    // An environment that finds the scenario wherever the fake is started from.
    Environment environment(const QString& name) const
    {
        return childProcessEnvironment(executable(name), {{QStringLiteral("KV_FAKE_AGENT_SCENARIO"), scenarioPath()}},
                                       currentEnvironment());
    }

    // The log entries so far, optionally only those of one event.
    std::vector<QJsonObject> log(const QString& event = {}) const
    {
        std::vector<QJsonObject> entries;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (!entry.isEmpty() && (event.isEmpty() || entry.value("event").toString() == event))
                entries.push_back(entry);
        }
        return entries;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace kv::testing
