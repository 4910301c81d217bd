#pragma once
// What a message shows besides its text: the numbered sources under a finished reply (a click
// opens the address in the user's default handler), and the documents and images attached to a
// question. Main thread.

#include "ai/providers/ai_request.h"
#include "ai/transcript/chat_references.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <optional>

class QLabel;

namespace kv {

namespace kit {
class KitEnvironment;
}

class ChatFlowLayout;

// One cited source: its number on a round badge, its title (cut in the middle past 200 points)
// and its host when that says something the title does not.
class ChatSourceChip : public QAbstractButton {
    Q_OBJECT
public:
    ChatSourceChip(int index, ChatReference reference, kit::KitEnvironment& environment, QWidget* parent = nullptr);
    int index() const { return m_index; }
    const ChatReference& reference() const { return m_reference; }
    // The texts as drawn at the chip's current width; the host is empty when not shown.
    QString shownTitle() const;
    QString shownHost() const;
    QRect badgeRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    struct Layout {
        QRect badge;
        QRect title;
        QRect host;
    };
    Layout layout() const;
    QFont badgeFont() const;
    int titleWidth() const;

    int m_index;
    ChatReference m_reference;
    QString m_host;
    kit::KitEnvironment* m_environment;
    bool m_hovered = false;
};

class ChatSourcesView : public QWidget {
    Q_OBJECT
public:
    ChatSourcesView(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    // Same sources: the chips stay.
    void setReferences(const std::vector<ChatReference>& references);
    const std::vector<ChatReference>& references() const { return m_references; }
    ChatSourceChip* chip(int index) const;
    QLabel* heading() const { return m_heading; }

private:
    void applyEnvironment();

    kit::KitEnvironment* m_environment;
    QLabel* m_heading;
    QWidget* m_chips;
    ChatFlowLayout* m_flow;
    std::vector<ChatReference> m_references;
};

// A document attached to a question: a document symbol and its name in a tinted capsule.
class ChatDocumentChip : public QWidget {
    Q_OBJECT
public:
    ChatDocumentChip(AIDocument document, kit::KitEnvironment& environment, QWidget* parent = nullptr);
    // "doc.richtext" for a PDF, else "doc.plaintext".
    QString symbol() const;
    QString shownName() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AIDocument m_document;
    kit::KitEnvironment* m_environment;
};

// An image attached to a question: a square with rounded corners that the image fills, decoded
// once the thumbnail shows; data that is no image leaves it a transparent square.
class ChatImageThumbnail : public QWidget {
    Q_OBJECT
public:
    ChatImageThumbnail(AIImage image, int edge, kit::KitEnvironment& environment, QWidget* parent = nullptr);
    const std::optional<QImage>& decoded() const { return m_decoded; }
    bool hasDecoded() const { return m_decodeDone; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AIImage m_image;
    kit::KitEnvironment* m_environment;
    std::optional<QImage> m_decoded;
    bool m_decodeQueued = false;
    bool m_decodeDone = false;
};

} // namespace kv
