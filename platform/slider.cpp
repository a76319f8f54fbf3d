/*
 * Sets the slider to the one-byte range with ticks every 16 and forwards every value change to
 * OnChange.
 */
#include "platform/slider.h"

TRxSlider::TRxSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(MinValue, MaxValue);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(16);
    setSingleStep(1);
    setPageStep(16);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (OnChange)
            OnChange();
    });
}
