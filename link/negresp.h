// Texts of the KWP2000 negative responses (service identifier 0x7F). The
// link skips "response pending" frames as they arrive (answerreader.h).
#pragma once

#include <QString>
#include <cstdint>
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
