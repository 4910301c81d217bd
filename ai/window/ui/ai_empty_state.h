#pragma once
// What a chat shows before its first message: the sparkles, "Ask anything", and either the hint
// to send a message with its Return key cap, or the message that says why the AI cannot answer
// yet, with a button into the AI settings when the caller can open them. The palette's Quick AI
// and the chat window's detail view both show it. Main thread.

#include "palette/kit/interface_metrics.h"
#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QSpacerItem;

namespace kv {

class KeyCapChip;

class AIEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit AIEmptyState(QWidget* parent = nullptr);

    // None shows the send hint; a message replaces it, with "Configure AI" when `canConfigure`.
    void setMessage(const std::optional<QString>& message, bool canConfigure);
    // A send was refused for the message's reason: the message takes the warning symbol and the
    // text colour, and "Configure AI" the default look, so that the press is answered where the
    // user looks; screen readers hear the message again at each refusal.
    void setRefused(bool refused);
    void announceRefusal();
    bool isRefused() const { return m_refused; }
    // The symbol's and the texts' colours for the appearance.
    void setColors(const QColor& symbol, const QColor& secondary, const QColor& muted, bool dark);
    // The interface size: the spacing, the side insets and the callout font grow with its scale.
    void setMetrics(const kit::InterfaceMetrics& metrics);

    const std::optional<QString>& message() const { return m_message; }
    // Where the sparkles are painted, in the view's coordinates.
    QRect symbolRect() const;
    QLabel* messageLabel() const { return m_messageLabel; }
    QWidget* hint() const { return m_hint; }
    QPushButton* configureButton() const { return m_configure; }

Q_SIGNALS:
    void configureRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyMessageLook();

private:
    std::optional<QString> m_message;
    // The sparkles' room in the column: they are painted there by the view itself, so a screen
    // reader meets the sentences with no nameless picture before them.
    QSpacerItem* m_symbolRoom = nullptr;
    // The symbol's colour and side (the large title's 34 at the interface scale).
    QColor m_symbolColor;
    int m_symbolSide = 34;
    QLabel* m_title = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLabel* m_refusedSymbol = nullptr;
    bool m_refused = false;
    bool m_dark = false;
    QColor m_mutedColor;
    QWidget* m_hint = nullptr;
    QLabel* m_hintText = nullptr;
    KeyCapChip* m_returnCap = nullptr;
    QPushButton* m_configure = nullptr;
};

} // namespace kv
