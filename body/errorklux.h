// The body-electronics trouble-code window.
#pragma once

#include <QDialog>

class TErrorLUX : public QDialog {
    Q_OBJECT
public:
    explicit TErrorLUX(QWidget *parent = nullptr);
};

extern TErrorLUX *ErrorLUX;
