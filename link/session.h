// Base of every worker that holds the link for a while: it opens the port
// for itself, takes the start and end step every worker shares, makes
// exchanges by the requester's protocol with a pacing policy of its choice,
// restores a lost link, keeps its session log, and closes its own port on
// its own thread, so the UI thread never waits for the link's threads.
#pragma once

#include "history/recorder.h"
#include "link/comport.h"
#include "link/frame.h"
#include "link/sessionlog.h"
#include "link/sessionview.h"
#include "platform/worker.h"

#include <QPointer>
#include <QSet>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

class Session : public platform::Worker {
    Q_OBJECT
public:
    // link: the program's link, which the session holds the lease of for
    // its whole life (none when another holder has it: the session then
    // ends at its start step); holder names the session to a second taker.
    // view: the window the session works for; it must outlive the session
    // (the windows live for the whole run and are deleted only after every
    // worker has stopped). May be null.
    Session(TCOMPortFunc &link, SessionView *view, const QString &holder);

    // The session log. Its first failed write is told once as a File status,
    // kLogWriteFailed and the log's path; the session goes on.
    SessionLog Log;
    // The log's handle as the start and end steps leave it: -1 when it
    // could not be created, 0 once it is closed (and before it is opened).
    int32_t LogFile = 0;
    static const QString kLogWriteFailed; // "Ошибка записи в файл "

    // The texts every session shows in its status bar.
    static const QString kConnecting;   // "Соединение с блоком ..."
    static const QString kDataReceived; // "Данные получены"
    static const QString kFinished;     // "Диагностика закончена"
    static const QString kNotConnected; // "Соединение установить не удалось"
    static const QString kLogOpened;    // "Файл открыт успешно"
    static const QString kLogFailed;    // "Ошибка открытия файла"

    // What the session read, for the history of cars and visits (the
    // sessions that talk to a car's units say so in their start step; the
    // research tools do not). Its calls never wait for the database.
    history::Recorder History;

    // Set by endSession once the log and the port are closed: from then on
    // the thread only runs its end step and returns.
    bool Ended() const { return m_ended.load(); }

    // One answered or unanswered exchange.
    struct Exchanged {
        bool sent = false; // false: skipped, the worker was asked to stop
        LinkResult link;
        int64_t exchangeMs = 0;   // E: request sent and answer read
        int64_t processingMs = 0; // D: decoding
        bool answered() const { return link.answered(); }
    };
    // Runs with the answer on the session's thread (a decoder that must run
    // on the UI thread hands itself over). It sees every answer that came
    // back, a corrupt one too (Answer::corrupt(): logged, never read).
    using Decoder = std::function<void(kwp::Answer &answer)>;
    // From E and D, how long (ms from the start of the exchange) the bus is
    // held before the next request; may show what it computed.
    using Pacer = std::function<int64_t(int64_t exchangeMs, int64_t processingMs)>;

    // Holds the bus `ms` after decoding, or for the decoding when that was
    // longer: P3 for detection, 50 ms for the immobilizers, the request
    // interval for the explorer.
    static Pacer HoldAfterDecoding(std::function<int()> ms);

protected:
    // What differs between the workers' start steps.
    struct StartStep {
        // The session log to create; none when empty.
        QString logName{};
        // Session thread, once the port and the log are open, before the
        // view is told: the worker's own first steps (a heading in the log).
        std::function<void()> opened{};
        // UI thread, right after the view's SessionStarted.
        std::function<void()> shown{};
        // The 200 ms the line rests before the first wake-up.
        bool pause = true;
        // The unit to start communication with after the pause ("Соединение
        // с блоком ..." as the Connecting status meanwhile); none: no wake-up here.
        std::optional<uint8_t> target{};
        // Whether the session ends when that unit refused; otherwise only a
        // line without an adapter (no echo) ends it.
        bool needsUnit = true;
        // Whether the session's visit goes into the history: the session
        // log, the adapter and the port at the start, the end at the end.
        bool recorded = false;
    };
    // The start step: opens the port and the log, tells them in the view
    // (its SessionStarted, the Port and Log statuses), rests and
    // wakes the unit up. False when the session ends there: the caller then
    // takes its end step.
    bool beginSession(const StartStep &step);
    // The end step: closes the log and the port here, on the worker's
    // thread, then on the UI thread the view is told the port's status and
    // whether the unit had accepted the session (Finished or NotConnected;
    // an empty Progress when tellsLink is false), the view's SessionEnded
    // runs and then `shown`, the worker's
    // own last lines. The worker counts as gone (Gone()) only once that has
    // run; it returns from run() right after, so `shown` may read its
    // fields.
    void endSession(std::function<void()> shown = {}, bool tellsLink = true);

    // Runs fn on the UI thread after everything posted before, without
    // waiting; dropped when the view is gone. fn must carry copies of what
    // it shows, never references into the worker's stack.
    void Post(std::function<void()> fn) { Worker::Post(View ? View->ViewObject() : nullptr, std::move(fn)); }
    // A status for the view, posted like any other change.
    void showStatus(SessionStatus status, const QString &text);

    // One exchange with target through the link (with the wake-up pulse for
    // 81), then decode and pace. A request nothing came back for is neither
    // decoded nor paced; a line fault is told the user (Report). A user's stop changes nothing here (the
    // worker notices it at its own check points). Once the bounded stop is
    // asked for (StopNow), the only request still sent is StopCommunication
    // (82), and only to a unit that answered the last exchange (so it
    // reaches a unit that listens, and a stop never waits a second for one
    // that has gone quiet); the pacing then ends after the shortest P3 the
    // bus allows.
    Exchanged Exchange(uint8_t target, std::initializer_list<uint8_t> request, const Decoder &decode,
                       const Pacer &pace);
    Exchanged Exchange(uint8_t target, const uint8_t *request, int n, const Decoder &decode, const Pacer &pace);
    // Sends and collects without decoding or pacing (the plain exchanges);
    // returns what came back. After a bounded stop it is skipped as
    // Exchange is.
    // pulseMs: the wake-up pulse before a StartCommunication (81).
    LinkResult Plain(uint8_t target, std::initializer_list<uint8_t> request, int pulseMs = 0);
    // Sends without collecting (StopCommunication whose answer nobody
    // reads): the frame is out when it returns, and the port may be closed
    // at once, however long the unit then takes to answer. After a bounded
    // stop it is skipped as Exchange is.
    void SendOnly(uint8_t target, std::initializer_list<uint8_t> request);

    // StartCommunication; false when there is no adapter on the line (no
    // echo) as well as when the unit refused or the bounded stop was asked
    // for (checked before every attempt; a user's stop lets the sweep run
    // to its end). Echoed() tells the first apart.
    bool Connect(uint8_t target);
    // The adapter handed the last request back (an exchange cut by a stop
    // says nothing about the adapter and counts as echoed).
    bool Echoed() const { return m_last.echo || m_last.status == LinkResult::Status::Stopped; }
    // The last exchange this session made (a wake-up attempt included).
    const LinkResult &LastResult() const { return m_last; }
    // The request frame of the exchange under way (or the last one), for
    // the log.
    const QByteArray &SentFrame() const { return m_last.request; }

    // Tells the user what a line fault of an exchange means: the no-answer
    // box when nothing came back, the write-failure box (once a session)
    // when the frame could not be sent, the echo box (once a session) when
    // what came back was not the request; what the adapter itself said of
    // a request (an ELM327's refusal or error), once a session for each.
    // A wake-up's odd echo is the link's to judge (its cable's break), not
    // the user's.
    void Report(const LinkResult &result);

    // The link check of a long session after an unanswered request: LinkUp
    // cleared, the notice shown, up to three restarts 200 ms apart, each
    // announced as attemptText + N (Progress). True when the link is back
    // (Progress: restoredText); false after the last failed attempt, and the
    // session is then asked to stop. A user's stop asked for meanwhile
    // lets the restart under way run to its end and starts no further one;
    // the bounded stop also ends the one under way at its next wake-up
    // attempt.
    bool RestoreLink(uint8_t target, const QString &attemptText, const QString &restoredText);

    SessionView *const View;
    // The link this session talks through.
    TCOMPortFunc &link() const { return m_link; }

    // The shortest pause the bus allows after an answer (the least P3 the
    // settings offer); what a stopping worker still keeps.
    static constexpr int kShortestP3Ms = 55;
    static constexpr int kStopGraceMs = 400;

private:
    // OpenPort for this worker. False when it failed or another worker
    // holds the port (StatusText tells which); LinkUp is cleared either way,
    // so the end step never shows what an earlier worker left.
    bool OpenLink();
    // Closes this worker's own port here, on its own thread; never another
    // worker's.
    void CloseLink();

    // False when a stop was asked for and the request is anything but a
    // StopCommunication to a unit that answered its own last exchange: it
    // is then not sent at all.
    bool WorthSending(uint8_t target, uint8_t service) const;
    void Answered(uint8_t target, bool answered) { m_answered[target] = answered; }
    // What ends an exchange under way: the bounded stop, once the exchange
    // has had the time a healthy unit needs for its answer (P2 max and the
    // longest frame), so the StopCommunication that follows still reaches
    // a unit that answers; a silent or talking line is cut there.
    kline::StopFn StopFn() const
    {
        return [this] { return MsSinceStopNow() >= kStopGraceMs; };
    }
    // Sleeps until deadline; once a stop is asked for, no longer than floor.
    void PaceUntil(int64_t deadline, int64_t floor);

    TCOMPortFunc &m_link;
    LinkLease m_lease;
    int m_handle = 0;
    LinkResult m_last;
    bool m_writeFaultTold = false;
    bool m_echoFaultTold = false;
    QSet<QString> m_notesTold; // the adapter's notes shown this session
    // Whether each unit answered the last request this session sent it.
    std::array<bool, 256> m_answered{};
    std::atomic<bool> m_ended{false};
    bool m_recorded = false;
};
