// Configuration detection: a worker that walks the car's unit addresses in
// a fixed order, reads each unit's identification, fills the main window's
// configuration panel and writes LOG/define.log.
#pragma once

#include "detect/rules.h"
#include "platform/worker.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QString>
#include <cstdint>

class QWidget;

class Define_ECU : public platform::Worker {
    Q_OBJECT
public:
    // form: the main window; its controls are found by their object names.
    // Created on the UI thread.
    explicit Define_ECU(QWidget *form);

    // LOG/define.log: the file's handle while open, -1 when it could not be
    // created, 0 once closed (and before it is opened).
    int32_t LogFile = 0;

    static const QString kLogPath;

protected:
    void run() override;

private:
    // One exchange: request, decoding and P3 pacing. RequestData holds the
    // request; n is the number of its bytes sent.
    void DetectRequest(uint8_t target, int n);
    // Runs on this thread while it holds LinkLock.
    void DecodeDetection(uint8_t target);
    // Clears RequestData, fills it and makes the exchange.
    void Request(uint8_t target, std::initializer_list<uint8_t> bytes);
    // Tries each address until one accepts a session; 0 when none does.
    uint8_t TryAddresses(std::initializer_list<uint8_t> addresses);

    // Returns false when there is no adapter: the walk ends at once.
    bool EngineStage();
    void ImmobilizerStage();
    void BodyStage();
    void ClimateStage();
    void SteeringStage();
    void AbsStage();
    void AirbagStage();
    // The stage for a unit that answered none of its addresses.
    void NotFound(int progress, const char *noMark, const char *label, const QString &panel, const QString &log);

    void OpenLog();
    void Log(const QString &text);
    void LogBytes(QByteArray bytes);
    void CloseLog();

    void StartStep();
    void EndStep();
    // Pause between units; true when the walk is to stop.
    bool PauseOrStop();

    // Changes of the main window, made on the UI thread in this order.
    void Ui(const std::function<void(Define_ECU &)> &fn);
    void SetText(const char *control, const QString &text);
    void ShowMark(const char *yes, const char *no);
    void Progress(int steps);
    template <class T = QWidget>
    T *Control(const char *name) const;

    QHash<QString, QPointer<QWidget>> m_controls; // read on the UI thread only
    detect::DetectionDecoder m_decoder;
    QFile m_log;
    int m_handle = 0;
};

// The main window's start of detection (UI thread): disables the buttons
// that would start another worker on the link, starts the thread and
// remembers it in DetectionThread. Does nothing while any worker runs.
void StartDefineEcu(QWidget *form);
