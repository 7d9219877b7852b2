/*
 * Fades out a snapshot of a widget's old look above the widget itself. play() lays the snapshot on
 * top as a child veil, and an animation owned by that veil lowers its opacity, then removes it.
 */
#include "widgets/cross_fade.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace {

bool crossFadeOn = true;

// The old look, drawn over the widget at a falling opacity.
class CrossFadeVeil : public QWidget {
public:
    CrossFadeVeil(QWidget* widget, QPixmap picture) : QWidget(widget), picture_(std::move(picture))
    {
        setObjectName(QStringLiteral("crossFadeVeil"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(widget->rect());
    }

    void setOpacity(qreal opacity)
    {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    qreal opacity_ = 1;
};

// Skips hidden veils: a finished one is hidden at once but stays a child until its deferred
// deletion.
CrossFadeVeil* veilOf(const QWidget* widget)
{
    for (QObject* child : widget->children())
        if (auto* veil = dynamic_cast<CrossFadeVeil*>(child); veil && !veil->isHidden())
            return veil;
    return nullptr;
}

}  // namespace

namespace CrossFade {

void play(QWidget* widget, int ms)
{
    if (!crossFadeOn || !widget || ms <= 0 || !widget->isVisible() || widget->size().isEmpty())
        return;
    // A fade still running is cut short: its picture would otherwise be
    // taken into the new one.
    delete veilOf(widget);
    auto* veil = new CrossFadeVeil(widget, widget->grab());
    veil->show();
    veil->raise();
    auto* animation = new QVariantAnimation(veil);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(ms);
    // Fades fastest at the start: halfway through the time the opacity is already 0.125.
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(animation, &QVariantAnimation::valueChanged, veil,
                     [veil](const QVariant& v) { veil->setOpacity(v.toReal()); });
    // Runs inside the animation's own signal, so the veil, which owns the animation, is deleted
    // later.
    QObject::connect(animation, &QVariantAnimation::finished, veil, [veil] {
        veil->hide();
        veil->deleteLater();
    });
    animation->start();
}

void setEnabled(bool enabled)
{
    crossFadeOn = enabled;
}

bool enabled()
{
    return crossFadeOn;
}

bool running(const QWidget* widget)
{
    return widget && veilOf(widget);
}

}  // namespace CrossFade
