// A horizontal slider with an integer position and one change event that
// fires whenever the position changes, whether the user moved it or the
// program set it (the engine window relies on the latter: a state read back
// from the unit moves the slider, and the move is sent back like a user's).
// Setting the position it already has is no change.
#pragma once

#include <QSlider>

#include <functional>

class TRxSlider : public QSlider {
    Q_OBJECT
public:
    // The range a one-byte value can take.
    static constexpr int MinValue = 0;
    static constexpr int MaxValue = 255;

    explicit TRxSlider(QWidget *parent = nullptr);

    int Position() const { return value(); }
    // Clamped to the range.
    void SetPosition(int position) { setValue(position); }

    std::function<void()> OnChange;
};
