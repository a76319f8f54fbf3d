// Configuration detection: a worker that walks the car's unit addresses in
// a fixed order, reads each unit's identification, fills the main window's
// configuration panel and writes LOG/define.log.
#pragma once

#include "detect/configuration.h"
#include "detect/detectview.h"
#include "detect/rules.h"
#include "link/session.h"

#include <QString>
#include <cstdint>
#include <initializer_list>

class Define_ECU : public Session {
    Q_OBJECT
public:
    // view: the main window. Created on the UI thread, where it takes the
    // view's choices.
    Define_ECU(TCOMPortFunc &link, DetectionView *view);

    static const QString kLogPath;
    // What the controller's label says when no engine unit answered.
    static const QString kEngineNotFound;

protected:
    void run() override;

private:
    // One exchange: request, decoding (on this thread, while it holds
    // LinkLock) and P3 pacing. After a bounded stop only 82 is still sent.
    void Request(uint8_t target, std::initializer_list<uint8_t> bytes);
    void DecodeDetection(uint8_t target, const kwp::Answer &answer);
    // Tries each address until one accepts a session; 0 when none does or
    // the bounded stop was asked for.
    uint8_t TryAddresses(std::initializer_list<uint8_t> addresses);

    // Returns false when there is no adapter or the bounded stop came
    // before the unit was found: the walk ends at once.
    bool EngineStage();
    void ImmobilizerStage();
    void BodyStage();
    void ClimateStage();
    void SteeringStage();
    void AbsStage();
    void AirbagStage();
    // The stage for a unit that answered none of its addresses.
    void notFound(int progress, detect::Unit unit, const QString &status, const QString &log);

    void EndStep();
    // Pause between units; true when the walk is to stop.
    bool PauseOrStop();

    // Changes of the main window, posted to the UI thread in this order.
    void showFinding(detect::Slot slot, const QString &text);
    void showFound(detect::Unit unit, bool found);
    void Progress(int steps);
    // The findings as the walk left them, kept on this thread for the
    // history: the configuration's lines and the car they name (the engine
    // unit's serial number and model).
    void recordConfiguration();

    DetectionView *const m_view;
    // The "ГАЗ" choice as it stood when the walk started (made on the UI
    // thread): the walk never reads the window.
    const bool m_gas;
    detect::DetectionDecoder m_decoder;
    detect::Configuration m_found;
};

// The main window's start of detection (UI thread): disables the buttons
// that would start another worker on the link (through the view's start
// step), starts the thread and remembers it in DetectionThread. Does
// nothing while any worker runs.
void StartDefineEcu(TCOMPortFunc &link, DetectionView *view);
