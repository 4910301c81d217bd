#include "launcher/apps/ui/alias_field.h"

#include "launcher/alias_store.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QStyle>

#include <algorithm>

namespace kv {

namespace {

QString aliasText(const char* source)
{
    return QCoreApplication::translate("kv::AliasField", source);
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

} // namespace

AliasField::AliasField(AliasStore& aliases, QString key, QString name, QWidget* parent)
    : QLineEdit(parent), m_aliases(aliases), m_key(std::move(key))
{
    setPlaceholderText(aliasText("Add Alias"));
    setFixedWidth(120);
    m_clear = addAction(style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, this), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("aliasClear"));
    connect(m_clear, &QAction::triggered, this, [this] {
        setText(QString());
        commit();
    });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& draft) { m_clear->setVisible(!draft.isEmpty()); });
    connect(this, &QLineEdit::textEdited, this, [this] { flattenLineBreaks(); });
    // Return, Tab and focus moving elsewhere all end editing here.
    connect(this, &QLineEdit::editingFinished, this, [this] { commit(); });
    m_revision = m_aliases.observeRevision([this](const std::int64_t&) {
        if (!hasFocus())
            reload();
    });
    setName(std::move(name));
    reload();
}

void AliasField::setKey(QString key, QString name)
{
    if (key == m_key) {
        setName(std::move(name));
        return;
    }
    if (hasFocus()) {
        commit();
        clearFocus();
    }
    m_key = std::move(key);
    setName(std::move(name));
    reload();
}

void AliasField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Back to what is stored; the commit that follows the focus loss then changes nothing.
        reload();
        clearFocus();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AliasField::commit()
{
    // The store trims, removes a blank alias and writes nothing when unchanged.
    m_aliases.setAlias(text(), m_key);
    reload();
}

void AliasField::reload()
{
    const QString stored = m_aliases.alias(m_key).value_or(QString());
    if (text() != stored)
        setText(stored);
    m_clear->setVisible(!stored.isEmpty());
}

void AliasField::flattenLineBreaks()
{
    const QString draft = text();
    if (std::none_of(draft.begin(), draft.end(), isLineBreak))
        return;
    QString flat;
    flat.reserve(draft.size());
    int cursor = cursorPosition();
    const int oldCursor = cursor;
    for (qsizetype i = 0; i < draft.size(); ++i) {
        if (draft[i] == u'\r' && i + 1 < draft.size() && draft[i + 1] == u'\n') {
            // A CR LF pair is one break.
            flat += u' ';
            if (i + 1 < oldCursor)
                --cursor;
            ++i;
            continue;
        }
        flat += isLineBreak(draft[i]) ? QChar(u' ') : draft[i];
    }
    setText(flat);
    setCursorPosition(qBound(0, cursor, int(flat.size())));
}

void AliasField::setName(QString name)
{
    m_name = std::move(name);
    setAccessibleName(aliasText("Alias for %1").arg(m_name));
    m_clear->setText(aliasText("Clear alias for %1").arg(m_name));
    m_clear->setToolTip(m_clear->text());
}

} // namespace kv
