// The APS6.1 immobilizer window.
#pragma once

#include <QDialog>

class TAPS61 : public QDialog {
    Q_OBJECT
public:
    explicit TAPS61(QWidget *parent = nullptr);
};

extern TAPS61 *APS61;
