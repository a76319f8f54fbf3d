// A serial line that plays a script in time after every frame it is given:
// the echo of the frame (when it echoes), then chunks of bytes, each after
// its own delay, then optionally bytes without end or a hang-up. What the
// simulated vehicle never does (a line that never falls quiet, a frame cut
// short, a device that vanishes in the middle of an answer) is written here
// byte for byte.
#pragma once

#include "platform/serialline.h"
#include "platform/timing.h"

#include <QByteArray>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace testing {

class ScriptedLine : public platform::SerialLine {
public:
    struct Chunk {
        int afterMs; // from the end of the chunk before (of the echo for the first)
        QByteArray bytes;
        int byteMs = 1; // between its bytes
    };
    struct Script {
        QByteArray before; // bytes on the line just ahead of the echo (a late answer's tail)
        bool echo = true;
        QByteArray echoAs; // what comes back instead of the frame (a byte lost or changed); empty: the frame
        bool writeFails = false;
        std::vector<Chunk> chunks;
        int babbleMs = 0;   // > 0: after the chunks, one byte every babbleMs, without end
        int hangUpMs = -1;  // >= 0: the device fails this long after the echo
    };

    explicit ScriptedLine(Script script) : m_script(std::move(script)) {}

    bool readSettings() override { return true; }
    bool applySettings(int) override { return true; }
    bool applyTimeouts(int) override { return true; }
    bool setBreak(bool) override { return true; }
    bool discard() override
    {
        std::lock_guard lock(m_mutex);
        const int64_t now = platform::nowTicks();
        while (!m_rx.empty() && m_rx.front().at <= now)
            m_rx.pop_front();
        return true;
    }
    int queued() override
    {
        std::lock_guard lock(m_mutex);
        return arrived(platform::nowTicks());
    }
    Wait waitReadable(int timeoutMs) override
    {
        std::unique_lock lock(m_mutex);
        const int64_t deadline = platform::nowTicks() + int64_t(timeoutMs) * kMs;
        for (;;) {
            const int64_t now = platform::nowTicks();
            if (failed(now))
                return Wait::Error;
            if (arrived(now) > 0)
                return Wait::Ready;
            if (now >= deadline)
                return Wait::Timeout;
            sleepUntil(lock, std::min(deadline, nextEvent(now)));
        }
    }
    int read(uint8_t *buf, int n, int interByteMs, int firstByteMs) override
    {
        std::unique_lock lock(m_mutex);
        int got = 0;
        int64_t deadline = platform::nowTicks() + int64_t(std::max(firstByteMs, 0)) * kMs;
        while (got < n) {
            const int64_t now = platform::nowTicks();
            if (failed(now))
                return -1;
            arrived(now);
            if (!m_rx.empty() && m_rx.front().at <= now) {
                buf[got++] = m_rx.front().value;
                m_rx.pop_front();
                deadline = now + int64_t(interByteMs) * kMs;
                continue;
            }
            if (now >= deadline)
                break;
            sleepUntil(lock, std::min(deadline, nextEvent(now)));
        }
        return got;
    }
    int write(const uint8_t *buf, int n, int) override
    {
        std::lock_guard lock(m_mutex);
        if (m_script.writeFails)
            return -1;
        int64_t t = platform::nowTicks();
        for (char c : m_script.before)
            push(t += kMs, uint8_t(c));
        if (m_script.echo && m_script.echoAs.isEmpty())
            for (int i = 0; i < n; ++i)
                push(t += kMs, buf[i]);
        if (m_script.echo)
            for (char c : m_script.echoAs)
                push(t += kMs, uint8_t(c));
        if (m_script.hangUpMs >= 0)
            m_hangUpAt = t + int64_t(m_script.hangUpMs) * kMs;
        for (const Chunk &c : m_script.chunks) {
            t += int64_t(c.afterMs) * kMs;
            for (int i = 0; i < c.bytes.size(); ++i)
                push(t += (i ? c.byteMs : 1) * kMs, uint8_t(c.bytes[i]));
        }
        m_babbleFrom = m_script.babbleMs > 0 ? t : -1;
        m_cv.notify_all();
        return n;
    }
    void interrupt() override
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
        m_cv.notify_all();
    }

private:
    static constexpr int64_t kMs = 1'000'000;
    struct Byte {
        int64_t at;
        uint8_t value;
    };

    void push(int64_t at, uint8_t v) { m_rx.push_back({at, v}); }
    bool failed(int64_t now) const { return m_interrupted || (m_hangUpAt >= 0 && now >= m_hangUpAt); }
    // Bytes whose time has come; a babbling line makes one more each babbleMs,
    // always 0x55: no run of one byte value is a frame with a valid checksum
    // (a counting pattern now and then is, and the reader rightly takes it).
    int arrived(int64_t now)
    {
        if (m_babbleFrom >= 0) {
            const int64_t step = int64_t(m_script.babbleMs) * kMs;
            while (m_babbleFrom + step <= now) {
                m_babbleFrom += step;
                push(m_babbleFrom, 0x55);
            }
        }
        int k = 0;
        for (const Byte &b : m_rx) {
            if (b.at > now)
                break;
            ++k;
        }
        return k;
    }
    int64_t nextEvent(int64_t now) const
    {
        int64_t next = now + 5 * kMs;
        if (!m_rx.empty())
            next = std::min(next, std::max(now, m_rx.front().at));
        if (m_hangUpAt >= 0)
            next = std::min(next, std::max(now, m_hangUpAt));
        return next;
    }
    void sleepUntil(std::unique_lock<std::mutex> &lock, int64_t t)
    {
        const int64_t now = platform::nowTicks();
        if (t > now)
            m_cv.wait_for(lock, std::chrono::nanoseconds(t - now));
    }

    Script m_script;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Byte> m_rx;
    int64_t m_hangUpAt = -1;
    int64_t m_babbleFrom = -1;
    bool m_interrupted = false;
};

} // namespace testing

#include "link/answerreader.h"
#include "link/frame.h"
#include "sim/feedline.h"

#include <cstring>

namespace testing {

// An answer as the link reads it off the line: response-pending frames
// skipped and counted, the answer parsed from what is left.
struct LineAnswer {
    kline::AnswerRead read;
    kwp::Answer answer;
    QByteArray kept; // the bytes the answer was parsed from
};
inline LineAnswer answerOffTheLine(const QByteArray &bytes)
{
    sim::FeedLine line(bytes);
    uint8_t buf[kline::kMaxFrame] = {};
    LineAnswer a;
    a.read = kline::ReadAnswer(line, kline::QuietMs(0), buf, {});
    a.kept = QByteArray(reinterpret_cast<const char *>(buf), a.read.received);
    a.answer = kwp::ParseFrame(buf, a.read.received);
    return a;
}

} // namespace testing
