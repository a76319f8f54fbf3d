// The body-electronics window.
#pragma once

#include <QDialog>

class TEPLux : public QDialog {
    Q_OBJECT
public:
    explicit TEPLux(QWidget *parent = nullptr);
};

extern TEPLux *EPLux;
