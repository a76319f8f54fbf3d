// The engine-unit choice dialog, the family code it holds, and the step
// that turns the code into a configured, visible unit window.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QGroupBox;
class QPushButton;
class QRadioButton;

class TChoiceECUBox : public QDialog {
    Q_OBJECT
public:
    explicit TChoiceECUBox(QWidget *parent = nullptr);

    // The engine family code every engine-side function is steered by.
    int32_t EcuFamily = 0;

    // Configures and opens the window of the current family.
    void choiceRUN();
    // Opens the window of a family code that is no engine unit (the
    // immobilizers, the body electronics) and hides the main window; set by
    // the program, which knows those windows.
    std::function<void(int32_t family)> OpenUnitWindow;

    QGroupBox *GroupBox1 = nullptr; // Группа ВАЗ
    QGroupBox *GroupBox2 = nullptr; // Группа ГАЗ, УАЗ
    // The buttons that carry a family code, named as the codes.
    QRadioButton *M154R83 = nullptr;
    QRadioButton *M154E2 = nullptr;
    QRadioButton *M797E2 = nullptr;
    QRadioButton *M797E3 = nullptr;
    QRadioButton *J51R83 = nullptr;
    QRadioButton *J51E2 = nullptr;
    QRadioButton *J72E2 = nullptr;
    QRadioButton *VS51R83 = nullptr;
    QRadioButton *VS51E2 = nullptr;
    QRadioButton *M73E3 = nullptr;
    QRadioButton *aps6 = nullptr;
    QRadioButton *aps61 = nullptr;
    QRadioButton *EPKLux = nullptr;
    QPushButton *Button1 = nullptr; // Диагностика

    // The radio button of a family code, nullptr for a code without one.
    QRadioButton *ButtonFor(int32_t code) const;

    void FormShow();
    void Button1Click();
    void FormClose();

    // Every way the dialog closes (the button, the close box, Esc) ends here.
    void done(int r) override;

protected:
    void showEvent(QShowEvent *e) override;
};

extern TChoiceECUBox *ChoiceECUBox;
