#include "immo/aps6form.h"

TAPS6 *APS6 = nullptr;

TAPS6::TAPS6(QWidget *parent) : QDialog(parent)
{
    setObjectName("APS6");
}
