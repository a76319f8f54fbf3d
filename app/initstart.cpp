/*
 * Runs the first-run dialog, which offers to start the initialisation pulse search now or later.
 * The search reports through g_searchView. That view drives this dialog's widgets through the
 * InitOnStart global and fills OptionBox's fields. While it runs the buttons are hidden and the
 * bar counts steps. A found pulse goes into the settings field and is saved as the first settings
 * file, and the dialog closes. However the dialog closes, done() first stops a running search.
 */
#include "app/initstart.h"

#include "app/intparam.h"
#include "app/optionbox.h"
#include "engine/ecuform.h"
#include "link/workers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TInitOnStart *InitOnStart = nullptr;

namespace {

// The first-run dialog as the search shows itself there: the buttons give
// way to the progress bar; a pulse found makes the first settings file.
class FirstRunSearchView : public PulseSearchView {
public:
    QObject *ViewObject() override { return InitOnStart; }
    void SearchStarted(int steps) override
    {
        InitOnStart->BitBtn1->hide();
        InitOnStart->Button6->hide();
        // Re-ranged to the search's own step count, replacing the range the constructor set.
        InitOnStart->ProgressBar1->setRange(0, steps);
        InitOnStart->ProgressBar1->setValue(0);
        InitOnStart->ProgressBar1->show();
    }
    void SearchStep() override { InitOnStart->ProgressBar1->setValue(InitOnStart->ProgressBar1->value() + 1); }
    // Each pulse reported goes into the settings dialog's field at once, before the search ends.
    void PulseFound(int pulseMs) override { OptionBox->Edit4->setText(QString::number(pulseMs)); }
    void SearchEnded(bool found, int pulseMs) override
    {
        InitOnStart->ProgressBar1->hide();
        // Only a found pulse saves settings; a search that finds none still closes the dialog,
        // with no settings file written.
        if (found) {
            // The first settings file: the port the search used, not
            // always the first one.
            KeptSettings k;
            k.WakeUpMs = pulseMs;
            if (!OptionBox->SaveFirstRun(k)) {
                InitOnStart->BitBtn1->show();
                InitOnStart->Button6->show();
                return; // the dialog stays open after the error box
            }
        }
        // Reached both after a successful save and when nothing was found.
        InitOnStart->accept();
    }
};

FirstRunSearchView g_searchView;

} // namespace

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
    // ECU may not exist yet; when it does, its property storage is switched off while this dialog
    // shows.
    if (ECU)
        ECU->PropStorageActive = false;
    // Every showing starts from the offer, and a bar left by an earlier search is hidden.
    BitBtn1->show();
    Button6->show();
    ProgressBar1->hide();
    ShowAdapterKind();
}

void TInitOnStart::ShowAdapterKind()
{
    // With no OptionBox the search is offered. Only an ELM327 choice disables the button, and the
    // reason goes into its tooltip.
    const bool pulse = !OptionBox || OptionBox->ChosenAdapter() != AdapterKind::Elm327;
    BitBtn1->setEnabled(pulse);
    BitBtn1->setToolTip(pulse ? QString() : TOptionBox::kNoPulseHint);
}

void TInitOnStart::BitBtn1Click()
{
    // Link must be set before this click. With no OptionBox the K-line adapter is assumed.
    // StartInitSearch may start nothing, which leaves the dialog as it is.
    StartInitSearch(*Link, &g_searchView, OptionBox ? OptionBox->ChosenAdapter() : AdapterKind::KLine);
}

void TInitOnStart::Button6Click()
{
    reject();
}

void TInitOnStart::done(int r)
{
    // Stopped before the dialog closes, so no search keeps writing to the dialog's widgets
    // afterwards.
    if (InitSearchThread)
        InitSearchThread->StopNow();
    QDialog::done(r);
}
