#include "engine/ecuform.h"

TECU *ECU = nullptr;

TECU::TECU(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("ECU");
}
