#include "body/errorklux.h"

TErrorLUX *ErrorLUX = nullptr;

TErrorLUX::TErrorLUX(QWidget *parent) : QDialog(parent)
{
    setObjectName("ErrorLUX");
}
