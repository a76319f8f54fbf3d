// A panel of a window's status bar that never cuts its text. It asks for
// the width its text needs (never less than the panel's nominal width) and,
// when the window cannot give that much, breaks the text onto further
// lines and asks for the height they take, so a long port path or a
// reconnection count is always shown whole.
#pragma once

#include <QLabel>

#include <initializer_list>

class QMainWindow;
class QStatusBar;

class TStatusPanel : public QLabel {
    Q_OBJECT
public:
    TStatusPanel(int nominalWidth, QWidget *parent = nullptr);

    // A text wider than this is wrapped rather than widening the panel
    // further; below this a squeezed panel wraps instead of shrinking.
    static constexpr int WidestLine = 640;
    static constexpr int NarrowestWrapped = 240;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Lines the text takes in a panel of this width.
    int linesAt(int width) const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    int textRoom(int width) const;
    int neededWidth() const;
    int heightFor(int lines) const;

    int m_nominal;
    // The lines of the height last reported to the layout.
    mutable int m_reportedLines = 1;
};

class QVBoxLayout;
class QColor;

namespace platform {

// Makes window's status bar ("StatusBar1", no size grip) of one panel
// ("StatusPanel0" ...) per nominal width, left to right, into panels.
QStatusBar *makeStatusBar(QMainWindow *window, std::initializer_list<int> widths, QLabel **panels);

// Gives window its face colour and its central widget, laid out top to
// bottom without margins (the tool bar, then the pages); returns the
// layout.
QVBoxLayout *makeWindowBody(QMainWindow *window, const QColor &face);

} // namespace platform
