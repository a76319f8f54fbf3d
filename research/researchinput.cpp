/*
 * Turns the dialog's three texts and two check boxes into a ResearchInput, checking address,
 * request and index in that order and stopping at the first failure.
 */
#include "research/researchinput.h"

#include "link/hex.h"

#include <algorithm>
#include <vector>

namespace {

// Only ASCII characters reach HexDigit, so a wide character cannot become a digit when cast to
// char.
bool isHexDigit(QChar c)
{
    return c.unicode() < 0x80 && HexDigit(char(c.unicode())) >= 0;
}

} // namespace

bool ReadResearchAddress(const QString &text, uint8_t *address)
{
    // Exactly two characters, both hex digits: '5' or ' 5' fails.
    if (text.size() != 2 || !isHexDigit(text[0]) || !isHexDigit(text[1]))
        return false;
    const uint8_t a = uint8_t(HexDigit(char(text[0].unicode())) * 16 + HexDigit(char(text[1].unicode())));
    // 00 is refused and leaves *address unchanged.
    if (a == 0)
        return false;
    *address = a;
    return true;
}

ResearchFieldError CheckResearchFields(const ResearchFields &fields, ResearchInput *input)
{
    if (!ReadResearchAddress(fields.address, &input->address))
        return ResearchFieldError::BadAddress;

    // Anything between the digit pairs separates them, as the hex reading
    // rule has it: "21 01", "21,01" and "21-01" are one request.
    const std::vector<uint8_t> bytes = HexToBytes(fields.request);
    if (bytes.empty())
        return ResearchFieldError::RequestEmpty;
    // Every two characters of the text count as one byte, separators
    // included: "21 01 02" is sent as 21 01 02 00.
    input->count = int(std::min<qsizetype>(fields.request.size() / 2, TCOMPortFunc::kRequestSize + 1));
    if (input->count > TCOMPortFunc::kRequestSize)
        return ResearchFieldError::RequestTooLong;
    input->data.fill(0);
    // Digits beyond the array are dropped; the zero fill supplies counted but untyped bytes.
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), input->data.size()), input->data.begin());

    input->iterationIndex = 0;
    const QString index = fields.index.trimmed();
    if (!index.isEmpty()) {
        // Digits only, so '+3' or '-1' is refused before toInt could take the sign.
        bool ok = std::all_of(index.begin(), index.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const int i = ok ? index.toInt(&ok) : 0;
        // Checked against count, so the index may name a counted but untyped zero byte.
        if (!ok || i < 1 || i > input->count)
            return ResearchFieldError::BadIterationIndex;
        input->iterationIndex = i;
    }
    input->init = fields.init;
    input->loop = fields.loop;
    return ResearchFieldError::None;
}
