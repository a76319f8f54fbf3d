// The engine session: the worker that talks to the engine unit for the
// engine window. Each pass sends the requests of the page the user looks at,
// carries out the commands the window's buttons left, hands every answer to
// the decoders on the UI thread, logs every exchange to LOG/ECU.log and
// paces the bus by the P3 and request-interval settings.
#pragma once

#include "engine/decode_live.h"
#include "platform/worker.h"

#include <QFile>
#include <QString>

#include <cstdint>

namespace engine {

enum class Pacing {
    HalfInterval, // the two data requests of the table page share one interval
    FullInterval, // the graph page's data request and the passport requests
    CommandPacing // commands: fill the interval, leave panel 3 alone
};

// What the pacing rule makes of one answered exchange: E the exchange time,
// D the processing time, p3 and interval the settings (all in ms).
struct PacingStep {
    int64_t p3SleepMs = 0;       // after decoding, so P3 counts from there
    int64_t passMs = 0;          // T: exchange plus P3 (or plus D when longer)
    int64_t intervalSleepMs = 0; // filling up to the (half) interval
    bool setsPanel3 = false;
    QString panel3;
    bool setsSamplePeriod = false;
    double samplePeriod = 0;     // seconds
};
PacingStep PaceExchange(Pacing mode, int64_t exchangeMs, int64_t processingMs, int p3, int interval);

} // namespace engine

// Attaches the session to the engine window: "Начать диагностику" starts an
// ECU_Thread, and the converter readings reach the converter grid. Called
// once after the windows exist.
void InstallEcuSession();

class ECU_Thread : public platform::Worker {
    Q_OBJECT
public:
    static constexpr uint8_t kTarget = 0x10;
    using Pacing = engine::Pacing;

    ECU_Thread();
    ~ECU_Thread() override;

    // Handle of the open session log; -1 when it could not be created, 0
    // once it is closed (and before it is opened).
    int32_t LogFile = 0;

    // Starts a session into EcuSession unless a worker still holds the
    // link. UI thread. Returns false when refused.
    static bool Start();

    static const QString kLogName;        // "LOG/ECU.log"
    static const QString kLinkBreakLog;   // "\nОБРЫВ СВЯЗИ\n\n"
    static const QString kReconnecting;   // "Обрыв связи. Попытка восстановления "
    static const QString kReconnected;
    static const QString kConnecting;
    static const QString kDataReceived;
    static const QString kFinished;
    static const QString kNotConnected;
    static const QString kLogOpened;
    static const QString kLogFailed;

protected:
    void run() override;

private:
    void ExchangeAndDecode(int n, Pacing mode);
    void DecodeResponse(); // UI thread, while this thread holds LinkLock
    bool LinkCheck();      // false: the link could not be restored
    void Pass();
    void ActuatorBlock();
    void CodeCommands();
    void Request(std::initializer_list<uint8_t> bytes);
    void OpenLog();
    void Log(const QString &text);
    void LogBytes(const QByteArray &cp1251);
    void CloseLog();
    void Panel(int panel, const QString &text);
    void StartStep();
    void EndStep();

    int m_handle = 0;
    QFile m_log;
    engine::RespBytes Resp{};
    int64_t m_exchangeStart = 0; // ticks of StartTimer in ExchangeAndDecode
};
