#include "immo/aps61form.h"

TAPS61 *APS61 = nullptr;

TAPS61::TAPS61(QWidget *parent) : QDialog(parent)
{
    setObjectName("APS61");
}
