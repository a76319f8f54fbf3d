// What configuration detection needs of the main window: the texts of its
// configuration panel, the found / not-found marks, the progress bar and
// the "ГАЗ" choice. The main window implements it; detection calls it only
// from its synchronised steps.
#pragma once

#include "link/sessionview.h"

#include <QString>

class DetectionView : public SessionView {
public:
    // A label of the configuration panel by its name (Label9 … Label34).
    virtual void SetText(const QString &label, const QString &text) = 0;
    // A found / not-found mark by its name (YesIMMO, NoIMMO, … NoPB).
    virtual void SetMarkShown(const QString &mark, bool shown) = 0;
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
