// A picture canvas that keeps its drawing as a pixmap of its current size, so that the
// animated arrows and changing labels over it repaint from the pixmap instead of drawing
// the whole picture again many times a second.
//
// The pixmap carries what the window paints under the picture, so the canvas is opaque:
// an arrow's frame then repaints the canvas and the arrow alone, not the tab page and the
// window behind them as well.
#pragma once

#include <QPixmap>

#include "ui/widgets/PictureCanvas.h"

class DiagramCanvas : public PictureCanvas {
    Q_OBJECT
public:
    explicit DiagramCanvas(const QString &svgResource, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void drawWhatLiesUnder(QPainter &painter);

    QPixmap cache_;
};
