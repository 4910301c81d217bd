#pragma once

#include "palette/kit/message_hud.h"

#include <QVariantAnimation>
#include <QWidget>

namespace kv::kit {

class MessageHUDView : public QWidget {
    Q_OBJECT
public:
    MessageHUDView(QString message, MessageHUDAccessory accessory, std::function<void()> onCancel,
                   KitEnvironment& environment, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The lines the message takes at the pill's widest: 1 while it fits on one.
    int lineCount() const;
    bool isHovered() const { return m_hovered; }
    bool isCancellable() const { return static_cast<bool>(m_onCancel); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    // The text's box at the pill's widest, and its lines.
    struct TextLayout {
        double width = 0, height = 0;
        int lines = 1;
    };
    TextLayout textLayout() const;

    QString m_message;
    MessageHUDAccessory m_accessory;
    std::function<void()> m_onCancel;
    KitEnvironment& m_environment;
    bool m_hovered = false;
    QVariantAnimation m_spin; // the progress glyph turns while motion is on
    double m_phase = 0;
};

} // namespace kv::kit
