// The protocol research dialog: any request to any unit address, repeated
// or with one byte stepped, and the scan of the address space.
#pragma once

class TCOMPortFunc;

#include "research/researchview.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QPlainTextEdit;
class QCloseEvent;

class TKWPForm : public QDialog, public ResearchView {
    Q_OBJECT
public:
    // The program's link, which the window's workers talk through.
    TCOMPortFunc *Link = nullptr;
    explicit TKWPForm(QWidget *parent = nullptr);

    QLabel *Label1;       // Адрес устройства
    QLineEdit *Edit1;
    QCheckBox *CheckBox2; // Инициализация устройства
    QLabel *Label2;       // Запрос
    QLineEdit *Edit2;
    QCheckBox *CheckBox3; // Зациклить передачу запроса
    QLabel *Label3;       // Автомат.  перебор
    QLineEdit *Edit3;
    QLabel *Label4;       // байта запроса
    QPushButton *Button1; // Начать процесс
    QPushButton *Button3; // Сканирование адресов
    QPushButton *Button2; // Прервать
    QPlainTextEdit *Memo1;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    // However the dialog is closed: the runs it started are asked to stop.
    void FormClose();

    // The log, line by line. UI thread only: the workers post their changes.
    void AddLine(const QString &line) override;
    void SetLine(int index, const QString &line) override; // adds empty lines up to index when short
    void ClearLog() override;
    QStringList Lines() const;
    QObject *ViewObject() override { return this; }

    static const QString kCaption;
    // Message box texts.
    static const QString kBadAddress;
    static const QString kLinkBusy;
    static const QString kRequestEmpty;
    static const QString kRequestTooLong;
    static const QString kBadIterationIndex; // %1: the number of request bytes

public slots:
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    bool LinkFree() const;
    bool ReadAddress(uint8_t *address) const;
    int m_lines = 0; // a memo with no lines and one with one empty line look the same
};

// Created by the main window.
extern TKWPForm *KWPForm;
