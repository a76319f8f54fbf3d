/*
 * Builds the research dialog, checks its fields before starting a worker, and keeps the dialog's
 * log in the read-only text box. Both start buttons first make sure no worker holds the link, then
 * hand checked input to a Research or ScanAddr worker and keep a guarded pointer to it. The abort
 * button and every way of closing the dialog go through those two pointers. The workers change the
 * log only through the ResearchView methods, which keep m_lines as the line count so that an empty
 * log and one empty line stay apart.
 */
#include "research/kwpform.h"

#include "link/hex.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "research/research.h"
#include "research/scan.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

// Null until a dialog is assigned to it; code that uses it must check.
TKWPForm *KWPForm = nullptr;

const QString TKWPForm::kCaption = QStringLiteral(" Исследование протокола KWP2000");
const QString TKWPForm::kBadAddress =
    QStringLiteral(" Введите адрес устройства:\n - адрес не должен быть нулевым\n - адрес должен иметь вид 'XX'");
const QString TKWPForm::kLinkBusy =
    QStringLiteral(" Линия связи занята другим процессом.\n Дождитесь его окончания или остановите его.");
const QString TKWPForm::kRequestEmpty =
    QStringLiteral(" Введите запрос:\n - байты запроса в виде 'XX', например '21 01'");
const QString TKWPForm::kRequestTooLong =
    QStringLiteral(" Слишком длинный запрос:\n - не более 25 байт\n - каждые два знака, включая разделители, считаются за байт");
// Button1Click fills %1 with input.count, which CheckResearchFields has already set by the time
// this error comes back.
const QString TKWPForm::kBadIterationIndex =
    QStringLiteral(" Неверный номер байта для перебора:\n - введите число от 1 до %1\n - или оставьте поле пустым");

namespace {

// Every field error goes through one box with the error caption and icon.
void showError(const QString &text)
{
    platform::showMessage(platform::kCaptionError, text, platform::MsgIcon::Error);
}

// Controls carry the names the rest of the program and the tests look for.
template <class W>
W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// Every control is created with the dialog as parent, so Qt deletes them with it; the layouts
// below only place them.
TKWPForm::TKWPForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("KWPForm"));
    setWindowTitle(kCaption);

    Label1 = named(new QLabel(QStringLiteral("Адрес устройства"), this), "Label1");
    Edit1 = named(new QLineEdit(this), "Edit1");
    CheckBox2 = named(new QCheckBox(QStringLiteral("Инициализация устройства"), this), "CheckBox2");
    Label2 = named(new QLabel(QStringLiteral("Запрос"), this), "Label2");
    Edit2 = named(new QLineEdit(this), "Edit2");
    CheckBox3 = named(new QCheckBox(QStringLiteral("Зациклить передачу запроса"), this), "CheckBox3");
    Label3 = named(new QLabel(QStringLiteral("Автомат.  перебор"), this), "Label3");
    Edit3 = named(new QLineEdit(this), "Edit3");
    Label4 = named(new QLabel(QStringLiteral("байта запроса"), this), "Label4");
    Button1 = named(new QPushButton(QStringLiteral("Начать процесс"), this), "Button1");
    Button3 = named(new QPushButton(QStringLiteral("Сканирование адресов"), this), "Button3");
    Button2 = named(new QPushButton(QStringLiteral("Прервать"), this), "Button2");
    Memo1 = named(new QPlainTextEdit(this), "Memo1");

    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    Label3->setBuddy(Edit3);
    Edit1->setFixedWidth(48);
    Edit3->setFixedWidth(48);
    Edit2->setMinimumWidth(260);

    // The log is only read: no focus keeps Tab and Enter on the fields, and no wrapping keeps each
    // exchange on one line, with a horizontal bar for long ones.
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setMinimumSize(560, 300);

    // Enter in a field must not start a run behind the user's back.
    for (QPushButton *b : {Button1, Button3, Button2})
        b->setAutoDefault(false);

    auto *fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(Edit1, 0, 1);
    fields->addWidget(CheckBox2, 0, 2, 1, 2);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(Edit2, 1, 1, 1, 3);
    fields->addWidget(CheckBox3, 2, 1, 1, 3);
    fields->addWidget(Label3, 3, 0);
    fields->addWidget(Edit3, 3, 1);
    fields->addWidget(Label4, 3, 2, 1, 2);
    // Only column 3 stretches, so the fixed-width address and index fields keep their size.
    fields->setColumnStretch(3, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button3);
    buttons->addStretch(1);
    buttons->addWidget(Button2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(Memo1);
    // The dialog takes exactly its layout's size, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TKWPForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TKWPForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TKWPForm::Button3Click);
}

// Link is dereferenced here, so it must be set before either start button is clicked; a busy link
// warns and stops the start.
bool TKWPForm::LinkFree() const
{
    if (!AnyWorkerRunning(*Link))
        return true;
    platform::showMessage(platform::kCaptionWarning, kLinkBusy, platform::MsgIcon::Warning);
    return false;
}

// A failed read leaves *address as it was.
bool TKWPForm::ReadAddress(uint8_t *address) const
{
    if (ReadResearchAddress(Edit1->text(), address))
        return true;
    showError(kBadAddress);
    return false;
}

void TKWPForm::Button1Click()
{
    if (!LinkFree())
        return;
    ResearchInput input;
    const ResearchFields fields{Edit1->text(), Edit2->text(), Edit3->text(), CheckBox2->isChecked(),
                                CheckBox3->isChecked()};
    // The first failing check picks the message and no worker starts.
    switch (CheckResearchFields(fields, &input)) {
    case ResearchFieldError::None:
        break;
    case ResearchFieldError::BadAddress:
        showError(kBadAddress);
        return;
    case ResearchFieldError::RequestEmpty:
        showError(kRequestEmpty);
        return;
    case ResearchFieldError::RequestTooLong:
        showError(kRequestTooLong);
        return;
    case ResearchFieldError::BadIterationIndex:
        showError(kBadIterationIndex.arg(input.count));
        return;
    }
    // Research stores its own copy of input, so later edits in the fields do not reach a running
    // run. ResearchThread is a QPointer, so it reads as null once the worker object is deleted.
    ResearchThread = platform::startWorker<Research>(*Link, input, this).data();
}

// Null pointers (never started, or deleted) and workers already Gone are skipped.
void TKWPForm::Button2Click()
{
    for (QPointer<platform::Worker> *p : {&ResearchThread, &ScanThread})
        if (*p && !(*p)->Gone())
            (*p)->Terminate();
}

void TKWPForm::Button3Click()
{
    if (!LinkFree())
        return;
    // ReadAddress never yields 0, so the scan never starts from this initial value.
    uint8_t start = 0;
    if (!ReadAddress(&start))
        return;
    ScanThread = platform::startWorker<ScanAddr>(*Link, start, this).data();
}

void TKWPForm::FormClose()
{
    // Closing is the bounded stop; "Прервать" lets the address or the
    // exchange under way finish.
    for (QPointer<platform::Worker> *p : {&ResearchThread, &ScanThread})
        if (*p && !(*p)->Gone())
            (*p)->StopNow();
}

// FormClose runs before the base class finishes the dialog, so the stop request comes while the
// workers still have their view.
void TKWPForm::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TKWPForm::closeEvent(QCloseEvent *e)
{
    FormClose();
    QDialog::closeEvent(e);
}

void TKWPForm::AddLine(const QString &line)
{
    // Built with a cursor rather than appendPlainText(), which adds no line
    // to a document without text, so empty lines would be lost.
    if (m_lines == 0)
        Memo1->clear();
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    // The document always holds one block, which the first line fills after the clear; only later
    // lines open a new block.
    if (m_lines > 0)
        cursor.insertBlock();
    cursor.insertText(line);
    ++m_lines;
    // Scrolled to the end after each line so the newest exchange stays in view.
    QScrollBar *bar = Memo1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TKWPForm::SetLine(int index, const QString &line)
{
    // Negative indices are ignored.
    if (index < 0)
        return;
    // Pads with empty lines so the block exists: with 2 lines and index 3, two empty lines are
    // added, making 4.
    while (m_lines <= index)
        AddLine(QString());
    QTextCursor cursor(Memo1->document()->findBlockByNumber(index));
    // Selects the block's whole text and replaces it, so the line keeps its place and no block is
    // added.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(line);
}

// Resetting the count with the text makes the next AddLine write into the first block.
void TKWPForm::ClearLog()
{
    Memo1->clear();
    m_lines = 0;
}

QStringList TKWPForm::Lines() const
{
    // With no lines counted the document still has one empty block; returning an empty list keeps
    // it from reading as one empty line.
    if (m_lines == 0)
        return {};
    QStringList out;
    for (QTextBlock b = Memo1->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}
