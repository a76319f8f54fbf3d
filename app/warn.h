// The notice an engine session shows while it tries to bring a lost link
// back; "Отмена" gives up.
#pragma once

#include "link/sessionview.h"

#include <QDialog>

class QLabel;
class QToolButton;

class TWarning : public QDialog, public LinkNotice {
    Q_OBJECT
public:
    explicit TWarning(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3; // the attempt number
    QToolButton *SpeedButton1;

    void SpeedButton1Click();

    void ShowAttempt(int attempt) override;
    void CloseNotice() override { hide(); }
};

extern TWarning *Warning;
