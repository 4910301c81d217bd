#pragma once
// The small field in which a settings list shows and edits the alias of a launcher entry. It
// shows the stored alias, stores what was typed as soon as editing ends (Return, Tab, a click
// elsewhere) and then shows the stored, trimmed form; Escape puts the stored alias back, and
// the clear button removes it. Text pasted over several lines becomes one line. An alias
// changed elsewhere shows up unless the user is typing in the field. Main thread only.

#include "platform/subscription.h"

#include <QLineEdit>

class QAction;

namespace kv {

class AliasStore;

class AliasField : public QLineEdit {
    Q_OBJECT
public:
    // `key` is the entry's launcher key, under which the store keeps its alias; `name` the
    // entry's name, for assistive technology.
    AliasField(AliasStore& aliases, QString key, QString name, QWidget* parent = nullptr);

    const QString& key() const { return m_key; }
    // Another entry in the same place: what was being typed is stored for the entry it was
    // typed for, then the new entry's alias is shown.
    void setKey(QString key, QString name);
    QAction* clearAction() const { return m_clear; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void commit();
    void reload();
    void flattenLineBreaks();
    void setName(QString name);
    void applyLook();

    AliasStore& m_aliases;
    QString m_key;
    QString m_name;
    QAction* m_clear = nullptr;
    Subscription m_revision;
    bool m_applyingLook = false;
};

} // namespace kv
