// A widget that places its children itself whenever it is resized. The
// engine window's pages are drawn to fixed coordinates at their design
// size; above it, the place function decides which blocks take the extra
// room, so the design stays exact at 1024 x 612 and nothing is left empty
// on a larger screen.
#pragma once

#include <QWidget>

#include <functional>

class TPlacedWidget : public QWidget {
public:
    using Placement = std::function<void(const QSize &)>;

    explicit TPlacedWidget(QWidget *parent = nullptr) : QWidget(parent) {}

    Placement Place;
    // Below this the surrounding scroll area scrolls instead.
    QSize Minimum{0, 0};

    QSize minimumSizeHint() const override { return Minimum; }
    QSize sizeHint() const override { return Minimum; }
    void Relayout()
    {
        if (Place)
            Place(size());
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        Relayout();
    }
};
