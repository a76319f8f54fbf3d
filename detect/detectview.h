// What configuration detection needs of the main window: a place for its
// findings (configuration.h), the progress bar and the "ГАЗ" choice. The
// main window implements it; detection calls it only from its
// synchronised steps.
#pragma once

#include "detect/configuration.h"
#include "link/sessionview.h"

#include <QString>

class DetectionView : public SessionView {
public:
    // A text detection read, for the view to place where it shows it.
    virtual void showFinding(detect::Slot slot, const QString &text) = 0;
    // A unit answered (found) or answered none of its addresses.
    virtual void showFound(detect::Unit unit, bool found) = 0;
    virtual void AdvanceProgress(int steps) = 0;
    // The "ГАЗ" choice of the vehicle maker.
    virtual bool GasChosen() const = 0;
    // The buttons that would start another worker on the link ("Выбор
    // блока", "Настройки", "Реверсинг протокола").
    virtual void SetLinkButtonsEnabled(bool enabled) = 0;
    // SessionStarted(): the panel emptied, the marks hidden, the progress
    // bar from zero and the wait notice shown, the cancel button in place of
    // the start button. SessionEnded(): the progress bar and the notice
    // hidden, the start button back, the other link buttons enabled.
};
