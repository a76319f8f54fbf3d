// The engine unit window.
#pragma once

#include <QMainWindow>

class TECU : public QMainWindow {
    Q_OBJECT
public:
    explicit TECU(QWidget *parent = nullptr);
    // Window-layout saving; the choice step switches it on with the
    // family's file.
    bool PropStorageActive = false;
};

extern TECU *ECU;
