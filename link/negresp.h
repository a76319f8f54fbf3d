// Texts of the KWP2000 negative responses (service identifier 0x7F) and the
// one rule every worker applies to skip "response pending" frames.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>

class TErrorECU {
public:
    // The text of the last code looked up. Several workers may look codes
    // up at once: a thread other than the one that called ErrorText reads
    // it through lastMessage(), which takes the same lock the writer does.
    QString LastMessage;

    // Looks code up, stores the text in LastMessage and returns a copy.
    QString ErrorText(uint8_t code);
    QString lastMessage() const;

private:
    mutable std::mutex m_mutex;
};

extern TErrorECU NegativeResponses;

// rx is a 255-byte answer buffer holding `received` bytes. While at least
// one whole 7-byte frame is left and it is a negative response with code
// 0x78 (request received, answer follows), shows that code's text, drops
// the frame by moving rx[7..254] down to rx[0..247] and zeroes the seven
// bytes set free at the end. Any other answer stays at the head. Returns
// the number of received bytes left. show may be empty.
int ResponsePendingRule(uint8_t *rx, int received, const std::function<void(const QString &)> &show);
