#pragma once
// The chips over the composer: what the next message is addressed to (an icon-only capsule) and
// each staged attachment (its picture, its name shortened to 16 characters, a cross that drops
// it). Main thread.

#include "ai/chat/ai_chat_state.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

namespace kv {

namespace kit {
class KitEnvironment;
struct InterfaceMetrics;
}
class QtScheduler;

class ComposerChip : public QWidget {
    Q_OBJECT
public:
    ComposerChip(QString symbol, QString label, kit::KitEnvironment& environment, QWidget* parent = nullptr);
    ~ComposerChip() override;
    const QString& symbol() const { return m_symbol; }
    // The kit bubble's text, shown under the chip after the pointer rests on it.
    QString tooltipText() const;
    QSize sizeHint() const override;
    // 16 for the symbol and 6 on each side, scaled.
    static int widthFor(const kit::InterfaceMetrics& metrics);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_label;
    kit::KitEnvironment* m_environment;
    std::unique_ptr<QtScheduler> m_scheduler;
};

// The picture of an image attachment: the "photo" symbol until its preview is decoded.
class ComposerThumbnail : public QWidget {
    Q_OBJECT
public:
    ComposerThumbnail(QByteArray data, QUuid id, kit::KitEnvironment& environment, QWidget* parent = nullptr);
    const std::optional<QImage>& image() const { return m_image; }
    bool hasLoaded() const { return m_loaded; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray m_data;
    QUuid m_id;
    kit::KitEnvironment* m_environment;
    std::optional<QImage> m_image;
    bool m_queued = false;
    bool m_loaded = false;
};

class AttachmentChip : public QWidget {
    Q_OBJECT
public:
    AttachmentChip(const ChatAttachment& attachment, kit::KitEnvironment& environment, QWidget* parent = nullptr);
    const QUuid& attachmentID() const { return m_id; }
    // The name as shown: whole up to 16 characters, else its first 9, "…" and its last 6.
    static QString shortenedName(const QString& name);
    QString shownName() const;
    // The document symbol, or empty for an image (which shows its thumbnail).
    QString documentSymbol() const { return m_documentSymbol; }
    ComposerThumbnail* thumbnail() const { return m_thumbnail; }
    QAbstractButton* removeButton() const { return m_remove; }
    bool isHovered() const { return m_hovered; }
    // The cross's colour now: brighter while the pointer is anywhere over the chip.
    QColor crossColor() const;

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QUuid m_id;
    QString m_name;
    QString m_documentSymbol;
    kit::KitEnvironment* m_environment;
    ComposerThumbnail* m_thumbnail = nullptr;
    QAbstractButton* m_remove = nullptr;
    bool m_hovered = false;
};

} // namespace kv
