#include "ui/pages/DiagramCanvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSvgRenderer>

DiagramCanvas::DiagramCanvas(const QString &svgResource, QWidget *parent) : PictureCanvas(svgResource, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DiagramCanvas::changeEvent(QEvent *event)
{
    PictureCanvas::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::EnabledChange)
        cache_ = QPixmap();  // what lies under the picture follows the palette and the style
}

void DiagramCanvas::moveEvent(QMoveEvent *event)
{
    PictureCanvas::moveEvent(event);
    cache_ = QPixmap();  // another part of the page lies under it now
}

// What the window paints under the canvas (the window's background, the tab page's frame),
// each ancestor's own painting without its children, from the window down: what Qt would
// paint under a transparent widget at every frame, painted here once.
void DiagramCanvas::drawWhatLiesUnder(QPainter &painter)
{
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QList<QWidget *> ancestors;
    for (QWidget *w = parentWidget(); w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget())
        ancestors.prepend(w);
    // Only the window fills a background where it has none of its own; the rest paint what
    // they paint themselves (the tab widget its frame).
    for (QWidget *w : ancestors)
        w->render(&painter, -mapTo(w, QPoint()), QRegion(),
                  w->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
}

void DiagramCanvas::paintEvent(QPaintEvent *event)
{
    if (!isPictureValid()) {
        QPainter(this).fillRect(event->rect(), palette().color(QPalette::Window));  // opaque: paint every pixel
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (cache_.size() != pixels || cache_.devicePixelRatio() != dpr) {
        cache_ = QPixmap(pixels);
        cache_.setDevicePixelRatio(dpr);
        QPainter painter(&cache_);
        drawWhatLiesUnder(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(picture());
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter, mapFromPicture(QRectF(QPointF(0, 0), pictureSize())));
    }
    // Each dirty rectangle alone: the arrows lie far apart, and the box around them all is
    // most of the picture.
    QPainter painter(this);
    for (const QRect &r : event->region())
        painter.drawPixmap(r, cache_, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toRect());
}
