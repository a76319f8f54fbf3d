// The APS6 immobilizer window.
#pragma once

#include <QDialog>

class TAPS6 : public QDialog {
    Q_OBJECT
public:
    explicit TAPS6(QWidget *parent = nullptr);
};

extern TAPS6 *APS6;
