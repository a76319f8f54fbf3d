// A line that hands over the bytes it was given as fast as they are asked
// for, then fails as an unplugged device does: the link's own reading of an
// answer (kline::ReadAnswer) runs on it without waiting on the clock, for
// the tests and fuzz targets of what arrives off the wire.
#pragma once

#include "platform/serialline.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace sim {

class FeedLine : public platform::SerialLine {
public:
    explicit FeedLine(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    bool readSettings() override { return true; }
    bool applySettings(int) override { return true; }
    bool applyTimeouts(int) override { return true; }
    bool setBreak(bool) override { return true; }
    bool discard() override { return true; }
    Wait waitReadable(int) override { return m_at < m_bytes.size() ? Wait::Ready : Wait::Error; }
    int queued() override { return int(m_bytes.size() - m_at); }
    int read(uint8_t *buf, int n, int, int) override
    {
        const int k = std::min<int>(n, int(m_bytes.size() - m_at));
        std::memcpy(buf, m_bytes.constData() + m_at, size_t(std::max(k, 0)));
        m_at += k;
        return k;
    }
    int write(const uint8_t *, int n, int) override { return n; }
    void interrupt() override {}

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

} // namespace sim
