// The adapter check of a plain K-line cable (link/adaptercheck.h), through
// the link object itself: its exchanges, its judgement of the break and
// its wake-up fallback are what every session will use on this cable.
#include "link/adaptercheck.h"

#include "link/comport.h"
#include "link/hex.h"
#include "platform/timing.h"

#include <cstring>

namespace kline {

namespace {

using V = Finding::Verdict;
using S = LinkResult::Status;

// Unit address of every exchange in this check; the texts shown to the user name the unit as 0x10
// too.
constexpr uint8_t kEngine = 0x10;

// Frame bytes as upper-case hex text with the outer blanks trimmed, for the findings' messages.
QString Hex(const QByteArray &bytes)
{
    return BytesToHexQ(reinterpret_cast<const uint8_t *>(bytes.constData()), unsigned(bytes.size() - 1))
        .trimmed()
        .toUpper();
}

// Names a wake-up way for the user: a break gives its length in ms, and the other way gives the
// baud that SlowZeroBaud derives from the same pulse length.
QString WakeUpName(WakeUpWay way, int pulseMs)
{
    return way == WakeUpWay::Break ? QStringLiteral("break %1 мс").arg(pulseMs)
                                   : QStringLiteral("0x00 на %1 бод").arg(SlowZeroBaud(pulseMs));
}

// Reports what the port says of its delay in handing bytes over, and only when that says
// something: a non-USB port whose delay is known adds no finding.
void TellLatency(CheckContext &c)
{
    const AdapterTraits t = c.link.Adapter()->traits();
    const platform::LatencyFacts &f = t.line;
    // An Info finding: the port cannot measure its own delay, so the assumed t.latencyMs is shown,
    // and the text says whether that came from the setting (latencyMs >= 0) or is a default the
    // user may correct.
    if (!t.latencyKnown && !f.usb) {
        // A pseudo-terminal or a network bridge hides what stands behind it.
        c.add(V::Info, QStringLiteral("Порт не сообщает задержку (%1); программа принимает её за %2 мс%3.")
                           .arg(f.network ? QStringLiteral("сетевое подключение") : QStringLiteral("псевдотерминал"))
                           .arg(t.latencyMs)
                           .arg(c.request.settings.latencyMs >= 0
                                    ? QStringLiteral(", как задано рядом с портом")
                                    : QStringLiteral("; если за ним USB-адаптер, задайте задержку рядом с портом")));
        return;
    }
    if (!f.usb)
        return;
    // timerMs < 0 means the USB chip did not report its timer, so only the assumed latency can be
    // shown.
    if (f.timerMs < 0) {
        c.add(V::Info, QStringLiteral("Чип адаптера не сообщает задержку USB; программа принимает её за %1 мс.")
                           .arg(t.latencyMs));
        return;
    }
    // 0 or 1 ms counts as low latency (Ok); a reported 16 ms, for example, goes on to the Warning
    // below.
    if (f.timerMs <= 1) {
        c.add(V::Ok, QStringLiteral("Задержка USB: %1 мс (режим low latency).").arg(f.timerMs));
        return;
    }
    QString why;
    // The driver's errno is added only when enabling low latency was refused, not when it was
    // never tried.
    if (!f.lowLatency && f.lowLatencyErrno != 0)
        why = QStringLiteral(" — драйвер не дал включить low latency (%1)")
                  .arg(QString::fromLocal8Bit(std::strerror(f.lowLatencyErrno)));
    QString fix;
    // The shell command is offered only when the timer's file path is known.
    if (!f.timerFile.empty())
        fix = QStringLiteral(" Установить 1 мс: echo 1 | sudo tee %1").arg(QString::fromStdString(f.timerFile));
    c.add(V::Warning, QStringLiteral("Задержка USB: %1 мс%2; обмен работает, но медленнее.%3")
                          .arg(f.timerMs)
                          .arg(why, fix));
}

// Says what a line fault of an exchange means; true when there was one
// (the check goes no further then).
bool TellLineFault(CheckContext &c, const LinkResult &r)
{
    // Port and last adapter error are read up front because the port-lost case below shows both.
    const QString port = c.request.settings.port;
    const QString error = QString::fromStdString(c.link.Adapter()->lastError());
    switch (r.status) {
    case S::NoEcho:
        c.add(V::Fault, QStringLiteral("Эха нет: отправленные байты не вернулись. Адаптер не получает питание от "
                                       "автомобиля (12 В на выводе 16 колодки OBD, зажигание), или это не K-line "
                                       "адаптер."));
        return true;
    // LineBusy is an echo that differs from the frame sent; the sent frame is shown so the user
    // can compare.
    case S::LineBusy:
        c.add(V::Fault, QStringLiteral("Эхо не совпало с отправленным (отправлено %1): на линии другой тестер "
                                       "или помеха, или адаптер не для K-line.")
                            .arg(Hex(r.request)));
        return true;
    // Each of these three statuses means the port itself failed, so they share one message; an
    // empty adapter error falls back to a generic I/O text.
    case S::WriteFailed:
    case S::WriteStalled:
    case S::LineLost:
        c.add(V::Fault, QStringLiteral("Порт %1 пропал во время проверки (%2): адаптер отключён?")
                            .arg(port, error.isEmpty() ? QStringLiteral("ошибка ввода-вывода") : error));
        return true;
    // Every other status, Stopped included, leaves the check to its caller.
    default:
        return false;
    }
}

// A wake-up of the engine unit the way the link now makes it; true when it
// answered (its session is ended again).
bool WakeEngine(CheckContext &c, const LinkResult &r)
{
    // The wake-up pulse from the settings, used only to name the wake-up way in the messages.
    const int pulse = c.request.settings.wakeUpMs;
    const QString way = WakeUpName(c.link.WakeUpWay(), pulse);
    // r.woke means the unit accepted the wake-up. The 0x82 that follows is sent without collecting
    // an answer, so the unit does not stay in the session this check opened.
    if (r.woke) {
        c.add(V::Ok, QStringLiteral("Блок 0x10 ответил на пробуждение (%1): %2.").arg(way, Hex(r.received)));
        const uint8_t stop = 0x82;
        c.link.SendOnly(kEngine, &stop, 1);
        return true;
    }
    QString what = QStringLiteral("не ответил");
    // heard() tells bytes that came back but were not an acceptance apart from plain silence, so
    // the message can show them.
    if (r.heard())
        what = QStringLiteral("ответил не так (%1)").arg(Hex(r.received));
    c.add(V::Fault, QStringLiteral("Блок 0x10 %1 на пробуждение (%2): зажигание включено? Если блок на другой "
                                   "длине импульса, её найдёт «Настройка параметров инициализации».")
                        .arg(what, way));
    return false;
}

// Turns the link's judgement of the last break into a finding. The three warnings end with the
// slow-zero wake-up the link then falls back to.
void TellBreak(CheckContext &c, const LinkResult &r)
{
    const int pulse = c.request.settings.wakeUpMs;
    const QString fallback = QStringLiteral(" Пробуждение будет через %1.").arg(WakeUpName(WakeUpWay::SlowZero, pulse));
    switch (c.link.LastBreakCheck()) {
    case BreakCheck::Held:
        c.add(V::Ok, QStringLiteral("Break %1 мс: вернулся как 0x00, эхо запроса сразу за ним (через %2 мс) — "
                                    "адаптер держит break сколько нужно.")
                         .arg(pulse)
                         .arg(r.echoMs));
        return;
    case BreakCheck::Refused:
        c.add(V::Warning, QStringLiteral("Break: драйвер отказал (%1).%2")
                              .arg(QString::fromStdString(c.link.Adapter()->lastError()), fallback));
        return;
    case BreakCheck::NotReadBack:
        c.add(V::Warning, QStringLiteral("Break %1 мс не вернулся эхом: чип адаптера его не делает (так бывает у "
                                         "CH340, PL2303, CP2105).%2")
                              .arg(pulse)
                              .arg(fallback));
        return;
    case BreakCheck::TooLong:
        c.add(V::Warning, QStringLiteral("Break %1 мс длится дольше заданного (эхо запроса %2): чип делает свой "
                                         "импульс.%3")
                              .arg(pulse)
                              .arg(r.echoMs < 0 ? QStringLiteral("не пришло")
                                                : QStringLiteral("пришло через %1 мс").arg(r.echoMs),
                                   fallback));
        return;
    // Unknown is only Info: nothing came back after the break, so nothing can be said of the
    // adapter.
    case BreakCheck::Unknown:
        c.add(V::Info, QStringLiteral("Break не проверен: после него ничего не вернулось."));
        return;
    }
}

} // namespace

// The order matters: latency is told first, the echo is checked without a wake-up, then the break
// is judged on a real wake-up, and finally the unit's answer is told.
void CheckKLineCable(CheckContext &c)
{
    TellLatency(c);
    if (c.stopped())
        return;

    // A few bytes no unit answers outside a session (TesterPresent).
    const uint8_t present = 0x3E;
    // Pulse 0 sends no wake-up, so this exchange tests only that the adapter echoes what it sends.
    const LinkResult echo = c.link.Exchange(kEngine, &present, 1, 0, c.request.stop);
    // A stop ends the check silently; any line fault has already been told by TellLineFault.
    if (echo.status == S::Stopped || TellLineFault(c, echo))
        return;
    // The byte count is that of the whole request frame as sent, not only the single service byte.
    c.add(V::Ok, QStringLiteral("Эхо: %1 байт вернулись такими, как отправлены (через %2 мс).")
                     .arg(echo.request.size())
                     .arg(echo.echoMs));

    // The break judged by what comes back, then the unit woken.
    c.link.ForgetWakeUpWay();
    const int pulse = c.request.settings.wakeUpMs;
    const uint8_t start = 0x81;
    LinkResult wake = c.link.Exchange(kEngine, &start, 1, pulse, c.request.stop);
    // A mismatched echo on the wake-up is not reported as another tester here: it belongs to the
    // break, which TellBreak judges from the same result.
    if (wake.status == S::Stopped || (wake.status != S::LineBusy && TellLineFault(c, wake)))
        return;
    TellBreak(c, wake);
    // When the link has switched to the slow-zero wake-up, the unit is woken again that way; on
    // this second try a LineBusy is a fault like any other.
    if (c.link.WakeUpWay() == WakeUpWay::SlowZero) {
        platform::sleepMs(300); // the unit forgets the frame it did not take
        wake = c.link.Exchange(kEngine, &start, 1, pulse, c.request.stop);
        if (wake.status == S::Stopped || TellLineFault(c, wake))
            return;
    }
    // Its true or false result is not used: the finding it adds is the check's last word.
    WakeEngine(c, wake);
}

} // namespace kline
