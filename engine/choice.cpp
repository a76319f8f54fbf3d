#include "engine/choice.h"

TChoiceECUBox *ChoiceECUBox = nullptr;

TChoiceECUBox::TChoiceECUBox(QWidget *parent) : QDialog(parent)
{
    setObjectName("ChoiceECUBox");
    setWindowTitle(" Выбор блока");
}

void TChoiceECUBox::choiceRUN()
{
    // The family windows are configured here once they exist.
}
