#pragma once
// The program's own rich and plain text editors (the note editor, the chat composer) as
// injected text sees them. The view follows the editor only while it exists: once the editor
// is gone it is empty and not editable, so a delivery queued for it fails instead of touching
// a destroyed widget. Main thread.

#include "snippets/injection/injection_target.h"

#include <QPointer>

#include <memory>

class QPlainTextEdit;
class QTextEdit;
class QWidget;

namespace kv {

class TextEditInjectableView : public InjectableTextView {
public:
    explicit TextEditInjectableView(QTextEdit& editor);
    explicit TextEditInjectableView(QPlainTextEdit& editor);

    QString text() const override;
    qsizetype selectionStart() const override;
    qsizetype selectionLength() const override;
    bool isEditable() const override;
    void replace(qsizetype start, qsizetype length, const QString& text, qsizetype caret) override;
    void takeFocus() override;

private:
    QPointer<QTextEdit> m_rich;
    QPointer<QPlainTextEdit> m_plain;
};

// The injectable view of an editor; the caller decides which editors take injected text.
std::shared_ptr<InjectableTextView> injectableTextEditor(QTextEdit& editor);
std::shared_ptr<InjectableTextView> injectableTextEditor(QPlainTextEdit& editor);

} // namespace kv
