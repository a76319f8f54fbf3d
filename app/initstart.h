// The first-run dialog: offered while no settings file exists.
#pragma once

class TCOMPortFunc;

#include <QDialog>

class QProgressBar;
class QPushButton;

class TInitOnStart : public QDialog {
    Q_OBJECT
public:
    // The program's link, which the window's workers talk through.
    TCOMPortFunc *Link = nullptr;
    explicit TInitOnStart(QWidget *parent = nullptr);

    QProgressBar *ProgressBar1;
    QPushButton *BitBtn1; // Настроить сейчас
    QPushButton *Button6; // Настроить позже

    void BitBtn1Click();
    void Button6Click();

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    // The pulse search is off for an adapter that wakes the unit itself.
    void ShowAdapterKind();
};

extern TInitOnStart *InitOnStart;
