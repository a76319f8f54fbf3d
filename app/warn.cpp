/*
 * Shows a small non-modal window that stays on top while a lost link is being brought back.
 * ShowAttempt puts the attempt number in Label3 and shows the window if it is hidden, and "Отмена"
 * asks the running engine session, if there is one, to terminate.
 */
#include "app/warn.h"

#include "link/workers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

TWarning *Warning = nullptr;

TWarning::TWarning(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("Warning");
    setModal(false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(208, 208, 208));
    setPalette(pal);

    Label1 = new QLabel("Связь с ЭБУ превана!", this);
    Label1->setObjectName("Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label2 = new QLabel("Попытка восстановления связи ", this);
    Label2->setObjectName("Label2");
    Label3 = new QLabel("1", this);
    Label3->setObjectName("Label3");
    Label3->setFont(bold);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setText("Отмена");
    SpeedButton1->setAutoRaise(true);

    auto *attempt = new QHBoxLayout;
    attempt->addWidget(Label2);
    attempt->addWidget(Label3);
    attempt->addStretch();
    auto *root = new QVBoxLayout(this);
    root->addWidget(Label1, 0, Qt::AlignCenter);
    root->addLayout(attempt);
    root->addWidget(SpeedButton1, 0, Qt::AlignCenter);
    // The size is fixed at least 260 pixels wide, so the window does not resize as the attempt
    // number grows.
    setFixedSize(sizeHint().expandedTo(QSize(260, 0)));
    connect(SpeedButton1, &QToolButton::clicked, this, &TWarning::SpeedButton1Click);
}

void TWarning::SpeedButton1Click()
{
    // With no engine session running, the click does nothing; the notice is hidden only through
    // CloseNotice.
    if (EcuSession)
        EcuSession->Terminate();
}

void TWarning::ShowAttempt(int attempt)
{
    Label3->setText(QString::number(attempt));
    // Only a hidden window is shown, so later attempts just update the number.
    if (!isVisible())
        show();
}
