#pragma once
// The preview window behind Ctrl+Y: shows an image, the start of a text file, or the file's
// icon, kind and size. It reads the file only to draw it; it never opens or runs it.

#include "palette/core/palette_quick_look.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace kv {

class KeyboardLayout;

// What the preview shows of a file.
enum class QuickLookKind { image, text, info };
QuickLookKind quickLookKindFor(const QString& path);

class QuickLookWindow final : public QWidget, public QuickLookPanel {
public:
    QuickLookWindow(PaletteQuickLookController& controller, const KeyboardLayout* layout);
    ~QuickLookWindow() override;

    bool isVisible() const override { return QWidget::isVisible(); }
    void present(const PreviewItem& item) override;
    void orderOut() override;

    QuickLookKind shownKind() const { return m_kind; }
    QString shownTitle() const;
    QString shownText() const;

    // Text files are shown up to this many bytes.
    static constexpr qint64 kTextLimit = 256 * 1024;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showImage(const QString& path);
    void showText(const QString& path);
    void showInfo(const QString& path, const QString& title);
    void fitImage();

    PaletteQuickLookController& m_controller;
    const KeyboardLayout* m_layout;
    QLabel* m_title = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_image = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_info = nullptr;
    QLabel* m_infoIcon = nullptr;
    QLabel* m_infoText = nullptr;
    QImage m_loaded;
    QuickLookKind m_kind = QuickLookKind::info;
};

} // namespace kv
