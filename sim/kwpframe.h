// The simulator's one reading and writing of KWP2000 frames: what a unit is
// asked and what it answers (sim/vehiclemodel.cpp), where a tester's frame
// ends on either line (SimLine, PtyServer), and the frames of a logged
// exchange (sim/replay.cpp). It is written apart from the program's
// link/frame on purpose, so that each checks the other.
//
// A frame: format byte, target, source, data, checksum (the 8-bit sum of
// all the bytes before it). The format's top two bits are the address mode
// (10 physical, 11 functional), its low six the data length; a length of 0
// puts the length in a fourth header byte.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace sim {

// The frame at the head of some bytes.
struct FrameSplit {
    enum class Status {
        Short,     // its header, or the bytes the header claims, have not all come
        Whole,     // header, data and a checksum that holds
        BadSum,    // all there, but the checksum does not hold
        Malformed, // no frame of ours: a format byte below 80, or no data
    };
    Status status = Status::Short;
    int length = 0;          // bytes the frame takes; 0 while the header does not tell
    bool functional = false; // format C0+n: addressed to a group of units
    uint8_t target = 0;
    uint8_t source = 0;
    QByteArray data; // Whole and BadSum only

    bool whole() const { return status == Status::Whole; }
    // Over, one way or another: a line stops collecting its bytes.
    bool ended() const { return status != Status::Short; }
};
FrameSplit splitFrame(const QByteArray &bytes);

// format, target, source, data, checksum; data longer than 63 bytes (at
// most 255) gets format 80 and the length byte.
QByteArray joinFrame(uint8_t target, uint8_t source, const QByteArray &data);

uint8_t checksum(const QByteArray &bytes); // 8-bit sum
// A request from the tester (F1 unless told) and an answer to it.
QByteArray testerFrame(uint8_t target, const QByteArray &data, uint8_t source = 0xF1);
QByteArray answerFrame(uint8_t source, const QByteArray &data, uint8_t target = 0xF1);

// 7F sid 78: the unit needs longer and will answer later.
bool isResponsePending(const FrameSplit &frame);

} // namespace sim
