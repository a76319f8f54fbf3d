// Frames as text: for the logs, the grids and the bytes a user types into
// the request explorer.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// Bytes 0..last inclusive, each as two lower-case digits and a blank:
// 81 10 F1 gives "81 10 f1 ". Callers pass the count minus one.
std::string BytesToHex(const uint8_t *src, unsigned last);
// Bytes 0..last inclusive as upper-case digit pairs without separators:
// 03 01 gives "0301".
std::string BytesToHexCompact(const uint8_t *src, unsigned last);

QString BytesToHexQ(const uint8_t *src, unsigned last);
QString BytesToHexCompactQ(const uint8_t *src, unsigned last);

// '0'..'9' -> 0..9, 'A'..'F' and 'a'..'f' -> 10..15, anything else -> -1.
int HexDigit(char c);

// Reads pairs of adjacent hex digits; every other character is skipped and
// a digit without a partner right after it is dropped ("8 1A" -> 1A).
// A null text gives nothing.
std::vector<uint8_t> HexToBytes(const char *text);
std::vector<uint8_t> HexToBytes(const QString &text);
