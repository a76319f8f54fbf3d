// What every fuzz target shares: a check that stops the run with a message
// (libFuzzer then saves the input as a finding), and a reader that takes
// the input apart into the values a target needs.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(cond)                                                                                   \
    do {                                                                                                   \
        if (!(cond)) {                                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                 \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (0)

namespace fuzz {

// Takes values from the front of the input; past its end every value is 0
// and every slice empty.
class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_left(size) {}

    uint8_t byte()
    {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_data++;
    }
    int32_t int32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return int32_t(v);
    }
    bool flag() { return byte() & 1; }
    // The next n bytes (fewer at the end).
    QByteArray take(size_t n)
    {
        n = std::min(n, m_left);
        QByteArray out(reinterpret_cast<const char *>(m_data), qsizetype(n));
        m_data += n;
        m_left -= n;
        return out;
    }
    // A slice whose length is the next byte.
    QByteArray chunk() { return take(byte()); }
    QByteArray rest() { return take(m_left); }
    size_t left() const { return m_left; }

private:
    const uint8_t *m_data;
    size_t m_left;
};

} // namespace fuzz
