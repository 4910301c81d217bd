#pragma once
// Form building blocks: a labelled row with a fixed label column, the field chrome, the
// single-line input, the revealable secret field, redacted text, the focus release on outside
// clicks, and the folder chooser.

#include "palette/kit/forms.h"
#include "palette/kit/kit_environment.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>

#include <functional>

class QLabel;
class QGraphicsBlurEffect;
#include <optional>

namespace kv::kit {

class FormRow : public QWidget {
    Q_OBJECT
public:
    FormRow(const QString& title, QWidget* content, FormRowAlignment alignment, std::optional<double> labelInset,
            KitEnvironment& environment, QWidget* parent = nullptr);
    int labelColumnWidth() const;

private:
    void relayout();
    QLabel* m_label;
    QWidget* m_content;
    QWidget* m_spacer;
    FormRowAlignment m_alignment;
    std::optional<double> m_labelInset;
    KitEnvironment& m_environment;
};

// Paints the field look (faint fill, thin border that thickens with focus) around one field.
class FormFieldChrome : public QWidget {
    Q_OBJECT
public:
    FormFieldChrome(QWidget* field, KitEnvironment& environment, QWidget* parent = nullptr);
    void setFocused(bool focused);
    bool isFocused() const { return m_focused; }
    double borderWidth() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    KitEnvironment& m_environment;
    bool m_focused = false;
};

class FormTextInput : public QLineEdit {
    Q_OBJECT
public:
    explicit FormTextInput(KitEnvironment& environment, QWidget* parent = nullptr);
    // Replaces the text without reporting an edit and without moving focus.
    void setBoundText(const QString& text);
    void setFieldEnabled(bool enabled);
    std::function<void(bool backward)> moveFocus;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void inputMethodEvent(QInputMethodEvent*) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void applyLook();
    KitEnvironment& m_environment;
    bool m_composing = false; // an input method has marked text here
};

// Tab, Shift+Tab, Escape and Ctrl+Return: while an input method composes in a field they belong
// to the text being composed, not to the form or the window around it.
bool isFormKeyWhileComposing(const QKeyEvent& event);

// A secret field with an eye button that shows and hides the text, keeping focus and selection.
class RevealableSecureField : public QWidget {
    Q_OBJECT
public:
    RevealableSecureField(const QString& title, KitEnvironment& environment, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void setPrompt(const QString& prompt);
    void setRevealed(bool revealed);
    bool isRevealed() const { return m_revealed; }
    QLineEdit* field() const { return m_field; }
    QAbstractButton* eyeButton() const { return m_eye; }

Q_SIGNALS:
    void textEdited(const QString& text);

private:
    void updateEye();
    QString m_title;
    QLineEdit* m_field;
    QAbstractButton* m_eye;
    bool m_revealed = false;
    KitEnvironment& m_environment;
};

// A stored secret shown as a stable, blurred mask of the same length; a click reveals it.
class RedactedTextView : public QAbstractButton {
    Q_OBJECT
public:
    RedactedTextView(QString value, QString revealHelp, QString hideHelp, QWidget* parent = nullptr);
    bool isRevealed() const { return m_revealed; }
    QString shownText() const;
    QSize sizeHint() const override;
    // The blur over the mask: 3 while hidden, 0 while shown, eased out over the toggle.
    double blurRadius() const;
    static constexpr int toggleMilliseconds = 180;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void toggle();
    QString m_value, m_revealHelp, m_hideHelp;
    bool m_revealed = false;
    bool m_animateToggles = false;
    QGraphicsBlurEffect* m_blur = nullptr;
    QVariantAnimation m_blurAnimation;
};

// Ends single-line editing when the user clicks elsewhere in the same window, so the field
// commits and loses its focus ring. Multi-line editors are left alone.
class FocusReleaseOnOutsideClick : public QObject {
    Q_OBJECT
public:
    explicit FocusReleaseOnOutsideClick(QWidget* content);
    ~FocusReleaseOnOutsideClick() override;
    static int installedCount();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_content;
};

// Asks for one folder; nothing when cancelled.
std::optional<QUrl> chooseFolder(const QString& message, const QUrl& startingFolder);

} // namespace kv::kit
