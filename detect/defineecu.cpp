#include "detect/defineecu.h"

#include "link/comport.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "platform/timing.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <cstring>

const QString Define_ECU::kLogPath = QStringLiteral("LOG/define.log");

namespace {

// The controls detection writes, by object name.
const char *const kControls[] = {
    "Label9",  "Label11", "Label12", "Label14", "Label16", "Label17",      "Label18",      "Label19",
    "Label20", "Label21", "Label22", "Label29", "Label30", "Label31",      "Label32",      "Label33",
    "Label34", "YesIMMO", "NoIMMO",  "YesEL",   "NoEL",    "YesSAUO",      "NoSAUO",       "YesEUR",
    "NoEUR",   "YesABS",  "NoABS",   "YesPB",   "NoPB",    "ProgressBar1", "Label10",      "SpeedButton1",
    "SpeedButton6", "SpeedButton2", "SpeedButton3", "SpeedButton5", "StatusPanel0", "StatusPanel1",
    "StatusPanel2", "RadioButton2",
};

const char *const kClearedLabels[] = {"Label9",  "Label11", "Label12", "Label14", "Label16", "Label17",
                                      "Label18", "Label19", "Label20", "Label21", "Label22", "Label29",
                                      "Label30", "Label31", "Label32", "Label33", "Label34"};

const char *const kMarks[] = {"YesIMMO", "NoIMMO", "YesEL",  "NoEL",  "YesSAUO", "NoSAUO",
                              "YesEUR",  "NoEUR",  "YesABS", "NoABS", "YesPB",   "NoPB"};

// The buttons that would start another worker on the link.
const char *const kLinkButtons[] = {"SpeedButton2", "SpeedButton3", "SpeedButton5"};

const QString kAbsent = QStringLiteral("Отсутствует");
constexpr int kProgressEnd = 31;
constexpr int kUnitPauseMs = 200;

} // namespace

Define_ECU::Define_ECU(QWidget *form)
{
    if (!form)
        return;
    for (const char *name : kControls) {
        QWidget *w = form->objectName() == QLatin1String(name) ? form : form->findChild<QWidget *>(name);
        m_controls.insert(QString::fromLatin1(name), w);
    }
}

template <class T>
T *Define_ECU::Control(const char *name) const
{
    return qobject_cast<T *>(m_controls.value(QString::fromLatin1(name)).data());
}

// ---------------------------------------------------------------- window

void Define_ECU::Ui(const std::function<void(Define_ECU &)> &fn)
{
    Synchronize([this, &fn] { fn(*this); });
}

void Define_ECU::SetText(const char *control, const QString &text)
{
    Ui([control, &text](Define_ECU &d) {
        if (auto *l = d.Control<QLabel>(control))
            l->setText(text);
    });
}

void Define_ECU::ShowMark(const char *yes, const char *no)
{
    Ui([yes, no](Define_ECU &d) {
        if (auto *w = d.Control<QWidget>(yes))
            w->show();
        if (no)
            if (auto *w = d.Control<QWidget>(no))
                w->hide();
    });
}

void Define_ECU::Progress(int steps)
{
    Ui([steps](Define_ECU &d) {
        if (auto *bar = d.Control<QProgressBar>("ProgressBar1"))
            bar->setValue(std::min(bar->value() + steps, bar->maximum()));
    });
}

void Define_ECU::StartStep()
{
    const QString status = ComPort.StatusText + ComPort.Settings().port;
    Ui([&status](Define_ECU &d) {
        for (const char *p : {"StatusPanel0", "StatusPanel2"})
            if (auto *l = d.Control<QLabel>(p))
                l->clear();
        if (auto *bar = d.Control<QProgressBar>("ProgressBar1")) {
            // From zero on every run: a bar left full by the last run
            // would claim the new one is nearly done.
            bar->setRange(0, kProgressEnd);
            bar->setValue(0);
            bar->show();
        }
        if (auto *w = d.Control<QWidget>("Label10"))
            w->show();
        for (const char *name : kClearedLabels)
            if (auto *l = d.Control<QLabel>(name))
                l->clear();
        for (const char *name : kMarks)
            if (auto *w = d.Control<QWidget>(name))
                w->hide();
        if (auto *w = d.Control<QWidget>("SpeedButton1"))
            w->hide();
        if (auto *w = d.Control<QWidget>("SpeedButton6"))
            w->show();
        if (auto *l = d.Control<QLabel>("StatusPanel0"))
            l->setText(status);
    });
    Progress(1);
}

void Define_ECU::EndStep()
{
    const int handle = m_handle;
    Ui([handle, this](Define_ECU &d) {
        // Only the port this run opened: a refused open leaves another
        // worker's port alone.
        if (handle != 0)
            ComPort.ClosePort(handle);
        if (auto *l = d.Control<QLabel>("StatusPanel0"))
            l->setText(ComPort.StatusText);
        if (auto *l = d.Control<QLabel>("StatusPanel1"))
            l->clear();
        for (const char *name : {"ProgressBar1", "Label10", "SpeedButton6"})
            if (auto *w = d.Control<QWidget>(name))
                w->hide();
        if (auto *w = d.Control<QWidget>("SpeedButton1"))
            w->show();
        for (const char *name : kLinkButtons)
            if (auto *w = d.Control<QWidget>(name))
                w->setEnabled(true);
        if (DetectionThread == this)
            DetectionThread = nullptr;
    });
    m_handle = 0;
}

bool Define_ECU::PauseOrStop()
{
    return SleepOrStop(kUnitPauseMs);
}

// ---------------------------------------------------------------- log

void Define_ECU::OpenLog()
{
    QDir().mkpath(QStringLiteral("LOG"));
    m_log.setFileName(kLogPath);
    if (m_log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LogFile = m_log.handle() > 0 ? m_log.handle() : 1;
        SetText("StatusPanel1", QStringLiteral("Файл открыт успешно"));
    } else {
        LogFile = -1;
        SetText("StatusPanel1", QStringLiteral("Ошибка открытия файла"));
    }
}

void Define_ECU::Log(const QString &text)
{
    LogBytes(platform::toCp1251(text));
}

void Define_ECU::LogBytes(QByteArray bytes)
{
    if (!m_log.isOpen())
        return;
    // Text mode of the program's home platform: every line feed as CR LF.
    bytes.replace("\n", "\r\n");
    m_log.write(bytes);
}

void Define_ECU::CloseLog()
{
    if (m_log.isOpen())
        m_log.close();
    LogFile = 0;
}

// ---------------------------------------------------------------- exchanges

void Define_ECU::DetectRequest(uint8_t target, int n)
{
    ComPort.Discard();
    ComPort.SendRequest(target, 0, n);
    LinkGuard guard(LinkLock);
    if (!LinkReader || LinkReader->AnswerOK != 1)
        return;
    ComPort.StartTimer();
    DecodeDetection(target);
    const int32_t d = ComPort.ElapsedMs();
    SetText("StatusPanel2", QString::number(d));
    const int p3 = ComPort.Settings().intervalP3;
    if (p3 > d)
        platform::sleepMs(p3 - d);
}

void Define_ECU::DecodeDetection(uint8_t target)
{
    const detect::DetectionDecoder::Outcome o =
        m_decoder.Decode(target, ComPort.RxBuffer, ComPort.RxLength, ComPort.TxFrame, ComPort.FrameLength);
    if (o.linkUp)
        ComPort.LinkUp = 1;
    LogBytes(o.log);
    if (o.writes.empty())
        return;
    Ui([&o](Define_ECU &d) {
        for (const detect::PanelWrite &w : o.writes)
            if (auto *l = d.m_controls.value(w.control).data(); auto *label = qobject_cast<QLabel *>(l))
                label->setText(w.text);
    });
}

void Define_ECU::Request(uint8_t target, std::initializer_list<uint8_t> bytes)
{
    std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
    int n = 0;
    for (uint8_t b : bytes)
        ComPort.RequestData[n++] = b;
    DetectRequest(target, n);
}

uint8_t Define_ECU::TryAddresses(std::initializer_list<uint8_t> addresses)
{
    for (uint8_t a : addresses)
        if (ComPort.StartCommunication(a))
            return a;
    return 0;
}

void Define_ECU::NotFound(int progress, const char *noMark, const char *label, const QString &panel,
                          const QString &log)
{
    Progress(progress);
    if (noMark)
        ShowMark(noMark, nullptr);
    SetText(label, kAbsent);
    SetText("StatusPanel1", panel);
    Log(log);
}

// ---------------------------------------------------------------- stages

bool Define_ECU::EngineStage()
{
    uint8_t target = 0x10;
    bool up = ComPort.StartCommunication(target);
    {
        LinkGuard guard(LinkLock);
        // No echo: no adapter on the line, and the link has said so.
        if (!LinkReader || LinkReader->EchoOK != 1)
            return false;
    }
    if (!up) {
        target = 0x11;
        up = ComPort.StartCommunication(target);
    }
    if (!up) {
        const QString text = QStringLiteral("Не удалось соединиться с ЭБУ");
        Progress(7);
        SetText("Label11", text);
        SetText("StatusPanel1", QStringLiteral(" ") + text);
        Log(text + QStringLiteral(" \n\n"));
        return true;
    }
    Progress(1);
    Log(QStringLiteral("Блок управления двигателем \n\n"));
    for (uint8_t id : {0x90, 0x91, 0x97, 0x9A}) {
        Request(target, {0x1A, id});
        Progress(1);
    }
    bool gaz = false;
    Ui([&gaz](Define_ECU &d) {
        auto *b = d.Control<QAbstractButton>("RadioButton2");
        gaz = b && b->isChecked();
    });
    if (gaz)
        for (uint8_t id : {0x80, 0x92, 0x93, 0x94, 0x95, 0x96, 0x98, 0x99})
            Request(target, {0x1A, id});
    Request(target, {0x21, 0xA0});
    Progress(1);
    Request(target, {0x82});
    Progress(1);
    return true;
}

void Define_ECU::ImmobilizerStage()
{
    if (!ComPort.StartCommunication(0xC0)) {
        NotFound(3, "NoIMMO", "Label17", QStringLiteral(" АПС не найден"), QStringLiteral("АПС не найден \n\n"));
        return;
    }
    Progress(1);
    ShowMark("YesIMMO", nullptr);

    // The type comes from a plain exchange: not decoded, not logged.
    std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
    ComPort.RequestData[0] = 0x1A;
    ComPort.RequestData[1] = 0x80;
    ComPort.Discard();
    ComPort.SendRequest(0xC0, 0, 2);
    QString type;
    {
        LinkGuard guard(LinkLock);
        type = detect::ImmobilizerTypeOf(LinkReader && LinkReader->AnswerOK == 1, ComPort.RxBuffer, ComPort.RxLength);
    }
    Progress(1);
    if (!type.isEmpty()) {
        Log(type + QStringLiteral(" \n\n"));
        SetText("Label17", type);
        if (type == QStringLiteral("АПС6")) {
            Request(0xC0, {0x1A, 0x91});
            Progress(1);
        }
    }
    Request(0xC0, {0x82});
    Progress(1);
}

void Define_ECU::BodyStage()
{
    const uint8_t a = TryAddresses({0x41, 0xA1, 0xA0});
    if (a == 0) {
        NotFound(3, "NoEL", "Label18", QStringLiteral(" Электропакет не найден"),
                 QStringLiteral("Электропакет не найден \n\n"));
        return;
    }
    Progress(1);
    ShowMark("YesEL", nullptr);
    if (a == 0x41) {
        Log(QStringLiteral("Электропакет ПРИОРА \n\n"));
        SetText("Label18", QStringLiteral("PRIORA"));
        SetText("Label17", QStringLiteral("АПС PRIORA"));
        ShowMark("YesIMMO", "NoIMMO");
    } else if (a == 0xA0) {
        Log(QStringLiteral("Электропакет Калина НОРМА \n\n"));
        SetText("Label18", QStringLiteral("Калина НОРМА"));
    } else {
        Log(QStringLiteral("Электропакет Калина ЛЮКС \n\n"));
        SetText("Label18", QStringLiteral("Калина ЛЮКС"));
        // The body controller answers only StopCommunication here; its
        // identifier is read from the immobilizer part at 0xC0.
        Request(0xA1, {0x82});
        if (!ComPort.StartCommunication(0xC0))
            return;
    }
    const uint8_t idUnit = a == 0xA1 ? 0xC0 : a;
    Request(idUnit, {0x1A, 0x80});
    Progress(1);
    Request(idUnit, {0x82});
    Progress(1);
}

void Define_ECU::ClimateStage()
{
    if (!ComPort.StartCommunication(0xB1)) {
        NotFound(3, "NoSAUO", "Label19", QStringLiteral(" САУО/САУКУ не найден"),
                 QStringLiteral("САУО/САУКУ не найден \n\n"));
        return;
    }
    Progress(1);
    Log(QStringLiteral("САУО/САУКУ \n\n"));
    ShowMark("YesSAUO", nullptr);
    Request(0xB1, {0x1A, 0x80});
    Progress(1);
    Request(0xB1, {0x82});
    Progress(1);
}

void Define_ECU::SteeringStage()
{
    const uint8_t a = TryAddresses({0x04, 0x30, 0x60});
    if (a == 0) {
        NotFound(3, "NoEUR", "Label20", QStringLiteral(" ЭУР не найден"), QStringLiteral("ЭМУР не найден \n\n"));
        return;
    }
    Progress(1);
    Log(QStringLiteral("ЭМУР \n\n"));
    ShowMark("YesEUR", nullptr);
    if (a != 0x04) {
        Request(a, {0x1A, 0x80});
        Progress(1);
    }
    Request(a, {0x21, 0x80});
    Progress(1);
    Request(a, {0x82});
    Progress(1);
}

void Define_ECU::AbsStage()
{
    uint8_t a = 0x22;
    bool up = ComPort.StartCommunication(a);
    Progress(1);
    if (!up) {
        a = 0x1F;
        up = ComPort.StartCommunication(a);
    }
    if (!up) {
        // The step after the first address already counted.
        NotFound(2, "NoABS", "Label21", QStringLiteral(" ABS не найдена"), QStringLiteral("ABS не найдена \n\n"));
        return;
    }
    Log(QStringLiteral("ABS \n\n"));
    ShowMark("YesABS", nullptr);
    Request(a, {0x1A, 0x80});
    Progress(1);
    Request(a, {0x82});
    Progress(1);
}

void Define_ECU::AirbagStage()
{
    if (!ComPort.StartCommunication(0x2C)) {
        NotFound(3, "NoPB", "Label22", QStringLiteral(" Блок подушек безопасности не найден"),
                 QStringLiteral("Блок подушек безопасности не найден \n\n"));
        return;
    }
    Progress(1);
    Log(QStringLiteral("Подушки безопасности \n\n"));
    ShowMark("YesPB", nullptr);
    Request(0x2C, {0x21, 0x80});
    Progress(1);
    Request(0x2C, {0x82});
    Progress(1);
}

// ---------------------------------------------------------------- walk

void Define_ECU::run()
{
    ComPort.OpenPort();
    m_handle = ComPort.OpenedHandle();
    if (m_handle == 0) {
        EndStep();
        return;
    }
    OpenLog();
    StartStep();
    auto finish = [this] {
        CloseLog();
        EndStep();
    };
    if (PauseOrStop() || !EngineStage()) {
        finish();
        return;
    }
    using Stage = void (Define_ECU::*)();
    const Stage stages[] = {&Define_ECU::ImmobilizerStage, &Define_ECU::BodyStage, &Define_ECU::ClimateStage,
                            &Define_ECU::SteeringStage,    &Define_ECU::AbsStage,  &Define_ECU::AirbagStage};
    for (Stage s : stages) {
        // A cancel is noticed between units; the unit in progress is finished.
        if (PauseOrStop())
            break;
        (this->*s)();
    }
    finish();
}

void StartDefineEcu(QWidget *form)
{
    if (!form || AnyWorkerRunning())
        return;
    for (const char *name : kLinkButtons)
        if (auto *w = form->findChild<QWidget *>(name))
            w->setEnabled(false);
    DetectionThread = platform::startWorker<Define_ECU>(form).data();
}
