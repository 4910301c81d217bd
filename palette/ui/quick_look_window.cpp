/*
 * Picks how a file can be previewed and draws it on one of three stacked pages: a picture, the
 * start of a text, or an icon with a few facts. present() settles title, path and kind, then calls
 * one show method, which brings its page to the front; the image and text methods fall back to the
 * facts page, and change the kind with it, when reading fails. The decoded picture is kept so that
 * a resize can scale from it again. Keys go to the controller first, which also hears when the
 * window hides or loses activation.
 */
#include "palette/ui/quick_look_window.h"

#include "palette/ui/palette_panel.h"

#include "core/image_file_bounds.h"

#include <QCursor>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

// Large photos are decoded at no more than this many pixels on their long side.
constexpr int kImageSide = 2048;
// The most of the file read before the pixels: an SVG's text, a PNG's chunks ahead of its image.
constexpr qint64 kQuickLookHeaderBytes = 64LL * 1024 * 1024;

} // namespace

QuickLookKind quickLookKindFor(const QString& path)
{
    const QFileInfo info(path);
    // Folders, missing files and pipes stop here, before the content is looked at; opening a pipe
    // could block.
    if (!info.isFile() || !info.isReadable())
        return QuickLookKind::info;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
    // Asked before the text check: an SVG is also text by its MIME type, and would otherwise show
    // as its source.
    if (!QImageReader::imageFormat(path).isEmpty())
        return QuickLookKind::image;
    if (mime.inherits(QStringLiteral("text/plain")))
        return QuickLookKind::text;
    return QuickLookKind::info;
}

QuickLookWindow::QuickLookWindow(PaletteQuickLookController& controller, const KeyboardLayout* layout)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), m_controller(controller), m_layout(layout)
{
    setObjectName(QStringLiteral("QuickLookWindow"));
    resize(720, 540);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    column->addWidget(m_title);
    m_stack = new QStackedWidget(this);
    m_image = new QLabel(m_stack);
    m_image->setAlignment(Qt::AlignCenter);
    // A label with a pixmap asks for at least the pixmap's size; without this the window could not
    // be made smaller than the picture.
    m_image->setMinimumSize(1, 1);
    m_text = new QPlainTextEdit(m_stack);
    m_text->setReadOnly(true);
    // Keeps the keyboard with the window, so that keyPressEvent sees the keys while text is shown.
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_info = new QWidget(m_stack);
    auto* infoColumn = new QVBoxLayout(m_info);
    infoColumn->addStretch(1);
    m_infoIcon = new QLabel(m_info);
    m_infoIcon->setAlignment(Qt::AlignCenter);
    infoColumn->addWidget(m_infoIcon);
    m_infoText = new QLabel(m_info);
    m_infoText->setAlignment(Qt::AlignCenter);
    m_infoText->setTextFormat(Qt::PlainText);
    infoColumn->addWidget(m_infoText);
    infoColumn->addStretch(1);
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_info);
    column->addWidget(m_stack, 1);
}

QuickLookWindow::~QuickLookWindow() = default;

QString QuickLookWindow::shownTitle() const
{
    return m_title->text();
}

QString QuickLookWindow::shownText() const
{
    switch (m_kind) {
    case QuickLookKind::text: return m_text->toPlainText();
    case QuickLookKind::info: return m_infoText->text();
    case QuickLookKind::image: return QString();
    }
    return QString();
}

void QuickLookWindow::present(const PreviewItem& item)
{
    QString path = item.url.isLocalFile() ? item.url.toLocalFile() : QString();
    // Taken before the path may become a descriptor's below, so that the fallback title is the
    // file's own name.
    const QString title = item.title.value_or(path.isEmpty() ? item.url.toDisplayString() : QFileInfo(path).fileName());
    m_title->setText(title);
    setWindowTitle(title);
    // A name that is not UTF-8 has no text that names it (the text names another file, or
    // none): the file is opened by its bytes and read through its descriptor.
    int opened = -1;
    if (!path.isEmpty()) {
        // For "caf%E9.txt" this gives the byte E9, while the path's text holds U+FFFD, which
        // encodes to EF BF BD. The two differ, so the file is opened by its bytes.
        const QByteArray bytes = QByteArray::fromPercentEncoding(item.url.path(QUrl::FullyEncoded).toLatin1());
        if (QFile::encodeName(path) != bytes && !bytes.contains('\0')) {
            // O_NONBLOCK keeps a pipe without a writer from hanging the interface here, and
            // O_NOCTTY keeps a terminal from becoming the program's own.
            opened = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            path = opened >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(opened) : QString();
        }
    }
    m_kind = path.isEmpty() ? QuickLookKind::info : quickLookKindFor(path);
    switch (m_kind) {
    case QuickLookKind::image: showImage(path); break;
    case QuickLookKind::text: showText(path); break;
    case QuickLookKind::info: showInfo(path, title); break;
    }
    // Everything shown has been read.
    if (opened >= 0)
        ::close(opened);
    // Centred only when it was hidden, so a window the user has moved stays put as the item
    // changes. On a 1920 x 1080 area at the origin, 720 x 540 lands at (600, 270).
    if (!QWidget::isVisible()) {
        if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
            QRect area = screen->availableGeometry();
            move(area.center() - rect().center());
        }
    }
    show();
    raise();
    activateWindow();
}

void QuickLookWindow::showImage(const QString& path)
{
    // Decoded here on the interface's thread: a picture whose text or metadata alone runs to
    // gigabytes (an SVGZ that inflates to them) is shown as a file, not decoded.
    QFile file;
    if (!openImageFileForDecoding(file, path, std::numeric_limits<qint64>::max(), kQuickLookHeaderBytes)) {
        m_kind = QuickLookKind::info;
        showInfo(path, QFileInfo(path).fileName());
        return;
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A 6000 x 4000 photo is decoded at 2048 x 1365. A format that gives no size ahead of decoding
    // is read at full size.
    if (size.isValid() && std::max(size.width(), size.height()) > kImageSide)
        reader.setScaledSize(size.scaled(kImageSide, kImageSide, Qt::KeepAspectRatio));
    m_loaded = reader.read();
    if (m_loaded.isNull()) {
        m_kind = QuickLookKind::info;
        showInfo(path, QFileInfo(path).fileName());
        return;
    }
    m_stack->setCurrentWidget(m_image);
    fitImage();
}

// Only shrinks: a small picture keeps its own size in the middle. It starts from m_loaded, not
// from the pixmap on show, so enlarging the window brings detail back.
void QuickLookWindow::fitImage()
{
    if (m_loaded.isNull())
        return;
    const QSize room = m_stack->size();
    QImage shown = m_loaded;
    if (shown.width() > room.width() || shown.height() > room.height())
        shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_image->setPixmap(QPixmap::fromImage(shown));
}

void QuickLookWindow::showText(const QString& path)
{
    // Without this a later resize would go on scaling the previous picture for a page no longer in
    // front.
    m_loaded = QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_kind = QuickLookKind::info;
        showInfo(path, QFileInfo(path).fileName());
        return;
    }
    // The limit can fall inside a multi-byte character; the decoder holds the incomplete tail back
    // instead of showing a replacement character.
    const QByteArray bytes = file.read(kTextLimit);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (file.size() > kTextLimit)
        text += QStringLiteral("\n…");
    m_text->setPlainText(text);
    m_stack->setCurrentWidget(m_text);
}

// With an empty path or a file that is gone, only the title is shown. A folder gets its kind and
// date but no size.
void QuickLookWindow::showInfo(const QString& path, const QString& title)
{
    m_loaded = QImage();
    const QFileInfo info(path);
    QStringList lines{title};
    m_infoIcon->clear();
    if (!path.isEmpty() && info.exists()) {
        lines << QMimeDatabase().mimeTypeForFile(info).comment();
        if (info.isFile())
            lines << QLocale().formattedDataSize(info.size());
        lines << QLocale().toString(info.lastModified(), QLocale::LongFormat);
        m_infoIcon->setPixmap(QFileIconProvider().icon(info).pixmap(128, 128));
    }
    m_infoText->setText(lines.join(QLatin1Char('\n')));
    m_stack->setCurrentWidget(m_info);
}

void QuickLookWindow::orderOut()
{
    hide();
}

void QuickLookWindow::keyPressEvent(QKeyEvent* event)
{
    const PaletteKeyPress press = paletteKeyPress(*event);
    if (m_controller.handleKey(press, m_layout))
        return;
    // Reached only for keys the controller did not take. Space closes without modifiers only;
    // Ctrl+Space goes on to the base class.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Space && press.noModifiers())) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The controller learns of a close here, so keys, orderOut() and the window's close button need no
// report of their own.
void QuickLookWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_controller.panelDidClose();
}

void QuickLookWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event comes for gaining activation as well as losing it; only a loss while still on
    // screen is reported, as hideEvent covers the rest.
    if (event->type() == QEvent::ActivationChange && QWidget::isVisible() && !isActiveWindow())
        m_controller.panelDidResignKey();
}

void QuickLookWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitImage();
}

} // namespace kv
