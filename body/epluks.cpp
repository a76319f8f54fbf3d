#include "body/epluks.h"

TEPLux *EPLux = nullptr;

TEPLux::TEPLux(QWidget *parent) : QDialog(parent)
{
    setObjectName("EPLux");
}
