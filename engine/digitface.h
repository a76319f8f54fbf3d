// The instrument face of the value cells: a seven-segment digit font
// registered for this process only, so a fresh machine shows the same
// instrument look and nothing is installed system-wide.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QPainter;

namespace engine {

class DigitFace {
public:
    // Takes "INI/Crystal.ttf" from the working folder when it is there,
    // otherwise the free seven-segment face the set-up installs.
    DigitFace();
    ~DigitFace();
    DigitFace(const DigitFace &) = delete;
    DigitFace &operator=(const DigitFace &) = delete;

    // The family name the font database reported; "Crystal" (and so the
    // platform's substitute) when no file could be registered.
    QString family() const { return m_family; }
    bool registered() const { return m_id >= 0; }
    // The Crystal face is narrow enough for its nominal size; the
    // seven-segment substitute has wider digits and is sized to the cell.
    bool isCrystal() const { return m_crystal; }

private:
    int m_id = -1;
    bool m_crystal = false;
    QString m_family = QStringLiteral("Crystal");
};

// Draws a value text in a digit face, centred in r and made smaller when it
// is wider than r. A decimal separator that the face has no glyph for (the
// seven-segment face has neither a visible point nor a comma) is drawn as
// a mark of its own, a point or a comma as the text has it, so the digits
// show the same separator as the table's text. ownSeparator: draw that mark
// even where the face has a glyph (the substitute's point is a speck).
void DrawDigitText(QPainter &p, const QRect &r, const QString &text, QFont font, const QColor &ink,
                   bool ownSeparator);

} // namespace engine

// A big digital readout: lime digits on black, centred, in the digit face.
class TDigitReadout : public QLabel {
public:
    TDigitReadout(const engine::DigitFace &face, int pixelSize, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    bool m_ownSeparator;
};
