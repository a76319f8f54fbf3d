/*
 * Looks up the text for a KWP2000 negative response code in a fixed table, searched in order, with
 * a fixed fallback text for codes not in it. Each lookup also records its text on the shared
 * instance under its mutex, and lastMessage reads it back under the same lock. The exchange code
 * reaches it through the global instance, for example for code 0x78 while an answer is pending.
 */
#include "link/negresp.h"

#include <cstring>

// The one instance the link code uses; its lock guards LastMessage for every thread.
TErrorECU NegativeResponses;

namespace {

struct Entry {
    uint8_t code;
    const char *text;
};

// ISO 14230 names of the response codes.
constexpr Entry kTexts[] = {
    {0x10, "ERROR 10: generalReject"},
    {0x11, "ERROR 11: serviceNotSupported"},
    {0x12, "ERROR 12: subFunctionNotSupported-invalidFormat"},
    {0x21, "ERROR 21: busy-repeatRequest"},
    {0x22, "ERROR 22: conditionsNotCorrectOrRequestSequenceError"},
    {0x23, "ERROR 23: routineNotCompleteOrServiceInProgress"},
    {0x31, "ERROR 31: requestOutOfRange"},
    {0x33, "ERROR 33: securityAccessDenied-securityAccessRequested"},
    {0x35, "ERROR 35: invalidKey"},
    {0x36, "ERROR 36: exceedNumberOfAttempts"},
    {0x37, "ERROR 37: requiredTimeDelayNotExpired"},
    {0x40, "ERROR 40: downloadNotAccepted"},
    {0x41, "ERROR 41: improperDownloadType"},
    {0x42, "ERROR 42: canNotDownloadToSpecifiedAddress"},
    {0x43, "ERROR 43: canNotDownloadNumberOfBytesRequested"},
    {0x50, "ERROR 50: uploadNotAccepted"},
    {0x51, "ERROR 51: improperUploadType"},
    {0x52, "ERROR 52: canNotUploadFromSpecifiedAddress"},
    {0x53, "ERROR 53: canNotUploadNumberOfBytesRequested"},
    {0x71, "ERROR 71: transferSuspended"},
    {0x72, "ERROR 72: transferAborted"},
    {0x74, "ERROR 74: illegalAddressInBlockTransfer"},
    {0x75, "ERROR 75: illegalByteCountInBlockTransfer"},
    {0x76, "ERROR 76: illegalBlockTransferType"},
    {0x77, "ERROR 77: blockTransferDataChecksumError"},
    {0x78, "ERROR 78: reqCorrectlyRcvd-RspPending"},
    {0x79, "ERROR 79: incorrectByteCountDuringBlockTransfer"},
    {0x80, "ERROR 80: serviceNotSupportedInActiveDiagnosticSession"},
};

// Text for any code missing from kTexts, such as 0x13.
constexpr const char *kUnknown = "ERROR: неизвестная ошибка";

constexpr int kBufferSize = 255;
constexpr int kFrameSize = 7; // 83 F1 unit 7F service code checksum

} // namespace

QString TErrorECU::ErrorText(uint8_t code)
{
    const char *text = kUnknown;
    // A linear scan that stops at the first match; each code appears once in the table.
    for (const Entry &e : kTexts) {
        if (e.code == code) {
            text = e.text;
            break;
        }
    }
    // LastMessage never shares its data with a string handed out: the copy
    // returned here and the one lastMessage() makes are separate, so no
    // reference count is touched by two threads at once.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The text is converted twice on purpose, so the stored string and the returned one are built
    // separately.
    LastMessage = QString::fromUtf8(text);
    return QString::fromUtf8(text);
}

QString TErrorECU::lastMessage() const
{
    // Taken so that a read never overlaps an ErrorText call that is assigning LastMessage.
    std::lock_guard<std::mutex> lock(m_mutex);
    return QString(LastMessage.constData(), LastMessage.size());
}
