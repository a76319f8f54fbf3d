// The instrument face of the value cells: a seven-segment digit font
// registered for this process only, so a fresh machine shows the same
// instrument look and nothing is installed system-wide.
#pragma once

#include <QString>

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

} // namespace engine
