// The engine session: the worker that talks to the engine unit for the
// engine window. Each pass sends the requests of the page the user looks at,
// carries out the commands the window's buttons left, decodes every answer
// on its own thread and hands the finished values to the window, logs every
// exchange to LOG/ECU.log (and the live records to a data file) and paces
// the bus by the P3 and request-interval settings.
#pragma once

#include "engine/decode_live.h"
#include "engine/ecuview.h"
#include "engine/livecsv.h"
#include "link/session.h"

#include <QDateTime>
#include <QElapsedTimer>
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
    bool setsInterval = false;
    QString intervalText; // the Interval status
    bool setsSamplePeriod = false;
    double samplePeriod = 0;     // seconds
};
PacingStep PaceExchange(Pacing mode, int64_t exchangeMs, int64_t processingMs, int p3, int interval);

} // namespace engine

class ECU_Thread : public Session {
    Q_OBJECT
public:
    static constexpr uint8_t kTarget = 0x10;
    using Pacing = engine::Pacing;

    // view: the engine window; family: the engine family code in force
    // when the session starts (it never changes while the session runs).
    ECU_Thread(TCOMPortFunc &link, engine::EcuView *view, int32_t family);
    ~ECU_Thread() override;

    // Starts a session into EcuSession unless a worker still holds the
    // link. UI thread. Returns false when refused.
    static bool Start(TCOMPortFunc &link, engine::EcuView *view, int32_t family);

    static const QString kLogName;        // "LOG/ECU.log"
    static const QString kLinkBreakLog;   // "\nОБРЫВ СВЯЗИ\n\n"
    static const QString kReconnecting;   // "Обрыв связи. Попытка восстановления "
    static const QString kReconnected;
    static const QString kCsvSaved;       // panel 2 at the end, followed by the file

protected:
    void run() override;

private:
    void ExchangeAndDecode(std::initializer_list<uint8_t> request, Pacing mode);
    // Logs and decodes an answer here, on the session's thread, and posts
    // the finished values to the window.
    void DecodeResponse(kwp::Answer &answer);
    bool LinkCheck();                          // false: the link could not be restored
    void Pass();
    void ActuatorBlock();
    void CodeCommands();
    void EndStep();
    // What the session read, handed to the history as it comes.
    void recordCodes(const engine::TroubleCodes &codes);
    void recordUnitPassport(const std::array<QString, engine::UnitPassportRows> &rows);
    void recordVehiclePassport(int row, const QString &text);
    void recordLive(int rows);
    static inline const QString kHistoryUnit = QStringLiteral("engine");

    engine::EcuView *const m_view;
    const int32_t m_family;
    engine::LiveValues m_values;
    engine::ConverterValues m_converter;
    // The live records as a spreadsheet file, made at the first record.
    engine::LiveCsv m_csv;
    bool m_csvTried = false;
    engine::ExchangeStats m_stats;
    QDateTime m_started;
    QElapsedTimer m_clock;
    QString m_linkInUse; // the port, and the adapter's kind when it has one
    std::array<QString, engine::VehiclePassportRows> m_vehiclePassport;
};
