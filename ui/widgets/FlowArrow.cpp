#include "ui/widgets/FlowArrow.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
// Chevron pitch and travel speed as fractions of the arrow's thickness, so the look stays the
// same when the window scales the picture.
constexpr qreal kPitch = 0.8;
constexpr qreal kPitchesPerSecond = 1.6;

// The frame timer all visible arrows share, and how many use it; it runs only while one does.
QTimer *FrameTimer()
{
    static QPointer<QTimer> timer;
    if (timer.isNull()) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(FlowArrow::kFrameMs);
        timer->setTimerType(Qt::CoarseTimer);
    }
    return timer;
}
int g_animating = 0;
}  // namespace

FlowArrow::FlowArrow(Direction d, const QColor &color, QWidget *parent) : QWidget(parent), Dir(d), Color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

FlowArrow::~FlowArrow()
{
    stopFrames();  // a visible arrow deleted gets no hide event
}

void FlowArrow::startFrames()
{
    if (Frames)
        return;
    QTimer *timer = FrameTimer();
    Frames = connect(timer, &QTimer::timeout, this, &FlowArrow::advance);
    if (g_animating++ == 0)
        timer->start();
}

void FlowArrow::stopFrames()
{
    if (!Frames)
        return;
    disconnect(Frames);
    Frames = {};
    if (--g_animating == 0)
        FrameTimer()->stop();
}

QSize FlowArrow::sizeHint() const
{
    return horizontal() ? QSize(50, 15) : QSize(15, 50);
}

void FlowArrow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Clock.start();
    startFrames();
}

void FlowArrow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopFrames();
}

qreal FlowArrow::pitch() const
{
    const qreal thickness = horizontal() ? height() : width();
    return std::max<qreal>(4.0, thickness * kPitch);
}

int FlowArrow::stepOf(qreal phase, qreal dpr) const
{
    const int steps = std::max(1, static_cast<int>(std::ceil(pitch() * dpr)));
    return std::clamp(static_cast<int>(phase * dpr), 0, steps - 1);
}

// The phase follows the clock rather than counting frames, so late timer ticks under load do not
// slow the flow down. A frame that would show the same step is not painted again.
void FlowArrow::advance()
{
    const qreal travelled = Clock.elapsed() / 1000.0 * kPitchesPerSecond * pitch();
    Phase = std::fmod(travelled, pitch());
    // The ratio the frames were drawn at: asking the widget costs more than the rest of the
    // frame, and a change of screen repaints the arrow anyway.
    if (stepOf(Phase, FramesDpr > 0 ? FramesDpr : devicePixelRatioF()) != ShownStep)
        update();
}

const QPixmap &FlowArrow::frameAt(int step)
{
    const qreal dpr = devicePixelRatioF();
    const int steps = std::max(1, static_cast<int>(std::ceil(pitch() * dpr)));
    if (FramesSize != size() || FramesDpr != dpr || Frames_.size() != steps) {
        Frames_ = QList<QPixmap>(steps);
        FramesSize = size();
        FramesDpr = dpr;
    }
    QPixmap &frame = Frames_[step];
    if (frame.isNull()) {
        frame = QPixmap((QSizeF(size()) * dpr).toSize());
        frame.setDevicePixelRatio(dpr);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        drawChevrons(p, step / dpr);
    }
    return frame;
}

void FlowArrow::paintEvent(QPaintEvent *)
{
    if (size().isEmpty())
        return;
    ShownStep = stepOf(Phase, devicePixelRatioF());
    QPainter p(this);
    p.drawPixmap(0, 0, frameAt(ShownStep));
}

void FlowArrow::drawChevrons(QPainter &p, qreal phase) const
{
    p.setRenderHint(QPainter::Antialiasing);
    // Paint as if pointing right along x, then turn the painter for the other directions.
    const qreal length = horizontal() ? width() : height();
    const qreal thickness = horizontal() ? height() : width();
    switch (Dir) {
    case Direction::Right:
        break;
    case Direction::Left:
        p.translate(width(), height());
        p.rotate(180);
        break;
    case Direction::Down:
        p.translate(width(), 0);
        p.rotate(90);
        break;
    case Direction::Up:
        p.translate(0, height());
        p.rotate(-90);
        break;
    }

    const qreal pitch = this->pitch();
    const qreal depth = thickness * 0.38;  // how far a chevron's tip stands ahead of its arms
    const qreal half = thickness * 0.36;   // half the chevron's span across the wire
    const qreal mid = thickness / 2;
    QPen pen(Color, std::max<qreal>(1.5, thickness * 0.2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal margin = pen.widthF() / 2 + 0.5;

    for (qreal tip = -pitch + phase + depth; tip < length + pitch; tip += pitch) {
        const qreal back = tip - depth;
        // Chevrons fade in at the tail and out at the head, so the loop shows no seam.
        const qreal centre = (tip + back) / 2;
        const qreal edge = std::min(centre, length - centre) - depth / 2 - margin;
        const qreal fade = std::clamp(edge / (pitch * 0.75), 0.0, 1.0);
        if (fade <= 0)
            continue;
        p.setOpacity(fade);
        QPainterPath path;
        path.moveTo(back, mid - half);
        path.lineTo(tip, mid);
        path.lineTo(back, mid + half);
        p.drawPath(path);
    }
}
