// The engine-unit choice dialog and the family code it holds.
#pragma once

#include <QDialog>
#include <cstdint>

class TChoiceECUBox : public QDialog {
    Q_OBJECT
public:
    explicit TChoiceECUBox(QWidget *parent = nullptr);

    // The engine family code every engine-side function is steered by.
    int32_t EcuFamily = 0;

    // Configures and opens the window of the current family.
    void choiceRUN();
};

extern TChoiceECUBox *ChoiceECUBox;
