#include "app/initstart.h"

#include "app/intparam.h"
#include "app/optionbox.h"
#include "engine/ecuform.h"
#include "link/workers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TInitOnStart *InitOnStart = nullptr;

TInitOnStart::TInitOnStart(QWidget *parent) : QDialog(parent)
{
    setObjectName("InitOnStart");
    setWindowTitle(" ВНИМАНИЕ!");
    setModal(true);
    auto *root = new QVBoxLayout(this);
    for (const char *line : {"Программа запускается на этом компьютере впервые",
                             "или был удален файл конфигурации программы.",
                             "Требуется настройка параметров инизиализации ЭБУ.",
                             "Вы можете сделать это прямо сейчас или позже в", "настройках программы."}) {
        auto *l = new QLabel(line, this);
        l->setAlignment(Qt::AlignCenter);
        root->addWidget(l);
    }
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 31);
    ProgressBar1->hide();
    root->addWidget(ProgressBar1);
    BitBtn1 = new QPushButton("Настроить сейчас", this);
    BitBtn1->setObjectName("BitBtn1");
    Button6 = new QPushButton("Настроить позже", this);
    Button6->setObjectName("Button6");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(Button6);
    root->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TInitOnStart::BitBtn1Click);
    connect(Button6, &QPushButton::clicked, this, &TInitOnStart::Button6Click);
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

void TInitOnStart::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (ECU)
        ECU->PropStorageActive = false;
    BitBtn1->show();
    Button6->show();
    ProgressBar1->hide();
    ShowAdapterKind();
}

void TInitOnStart::ShowAdapterKind()
{
    const bool pulse = !OptionBox || OptionBox->ChosenAdapter() != AdapterKind::Elm327;
    BitBtn1->setEnabled(pulse);
    BitBtn1->setToolTip(pulse ? QString() : TOptionBox::kNoPulseHint);
}

void TInitOnStart::BitBtn1Click()
{
    StartInitSearch(initsearch::Starter::FirstRun);
}

void TInitOnStart::Button6Click()
{
    reject();
}

void TInitOnStart::done(int r)
{
    if (InitSearchThread)
        InitSearchThread->StopNow();
    QDialog::done(r);
}
