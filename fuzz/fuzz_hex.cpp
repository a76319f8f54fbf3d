// Hex text both ways and the request explorer's fields: whatever the user
// types, reading it never fails, bytes written as text read back as the
// same bytes, and a run is only started with input the worker can send.
#include "fuzzing.h"

#include "link/hex.h"
#include "research/researchinput.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const QByteArray text = in.rest();

    // As C text (up to its first zero) and as the user's text.
    const QByteArray c = text + '\0';
    const std::vector<uint8_t> fromC = HexToBytes(c.constData());
    FUZZ_CHECK(fromC.size() <= size_t(text.size()) / 2);
    const QString typed = QString::fromUtf8(text);
    const std::vector<uint8_t> fromTyped = HexToBytes(typed);
    FUZZ_CHECK(fromTyped.size() <= size_t(typed.size()) / 2);
    for (char ch : text)
        FUZZ_CHECK(HexDigit(ch) >= -1 && HexDigit(ch) <= 15);

    // Any bytes written both ways read back unchanged.
    if (!text.isEmpty()) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(text.constData());
        const unsigned last = unsigned(text.size() - 1);
        const std::string spaced = BytesToHex(bytes, last);
        const std::string compact = BytesToHexCompact(bytes, last);
        FUZZ_CHECK(spaced.size() == 3 * size_t(text.size()) && compact.size() == 2 * size_t(text.size()));
        const std::vector<uint8_t> want(bytes, bytes + text.size());
        FUZZ_CHECK(HexToBytes(spaced.c_str()) == want);
        FUZZ_CHECK(HexToBytes(compact.c_str()) == want);
        FUZZ_CHECK(BytesToHexQ(bytes, last).toStdString() == spaced);
    }

    // The explorer's three fields, split at the first two line feeds.
    const QStringList parts = typed.split(QLatin1Char('\n'));
    ResearchFields fields;
    fields.address = parts.value(0);
    fields.request = parts.value(1);
    fields.index = parts.value(2);
    fields.init = flags & 1;
    fields.loop = flags & 2;
    ResearchInput input;
    const ResearchFieldError e = CheckResearchFields(fields, &input);
    uint8_t address = 0;
    FUZZ_CHECK(ReadResearchAddress(fields.address, &address) == (e != ResearchFieldError::BadAddress));
    if (e == ResearchFieldError::None) {
        FUZZ_CHECK(input.address != 0 && input.address == address);
        FUZZ_CHECK(input.count >= 1 && input.count <= TCOMPortFunc::kRequestSize);
        FUZZ_CHECK(input.iterationIndex >= 0 && input.iterationIndex <= input.count);
        FUZZ_CHECK(input.init == fields.init && input.loop == fields.loop);
        const std::vector<uint8_t> request = HexToBytes(fields.request);
        FUZZ_CHECK(!request.empty());
        for (size_t i = 0; i < input.data.size(); ++i)
            FUZZ_CHECK(input.data[i] == (i < request.size() ? request[i] : 0));
    }
    return 0;
}
