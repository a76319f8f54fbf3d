// The about box.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Modal about dialog, with its widgets built in the constructor.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QLabel *Label14; // the project's page
    QPushButton *Button1;

    void Button1Click();
    void Label14Click();

    // Shown as the bold version line, with the date line under it.
    static const char *const kVersion;
    static const char *const kDate;
    // Both the link's href and the address that Label14Click opens.
    static const char *const kProjectUrl;
};

extern TAboutBox *AboutBox;
