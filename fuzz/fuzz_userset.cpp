// The two user sets the engine window keeps as text in its INI file: any
// text is either refused whole or gives distinct rows inside the layout,
// and a set the window writes reads back as the same rows.
#include "fuzzing.h"

#include "engine/propstorage.h"

#include <array>
#include <set>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int rowLimit = int(int16_t(uint16_t(in.byte() | (in.byte() << 8)))) % 400;
    const int maxEntries = int(int8_t(in.byte())) * 3;
    const uint8_t encoding = in.byte();
    const QByteArray raw = in.rest();
    const QString text = encoding & 1 ? QString::fromUtf8(raw) : QString::fromLatin1(raw);

    std::vector<int> rows;
    if (engine::parseUserSet(text, rowLimit, maxEntries, &rows)) {
        FUZZ_CHECK(int(rows.size()) <= std::max(0, maxEntries));
        FUZZ_CHECK(std::set<int>(rows.begin(), rows.end()).size() == rows.size());
        for (int r : rows)
            FUZZ_CHECK(r >= 0 && r < rowLimit);
        // Written as the window writes it, read back the same.
        if (!rows.empty() && int(rows.size()) < engine::UserSetRows) {
            std::array<int32_t, engine::UserSetRows> set{};
            set[0] = int32_t(rows.size());
            std::copy(rows.begin(), rows.end(), set.begin() + 1);
            std::vector<int> back;
            const QString written = engine::userSetText(set.data());
            if (written.size() <= engine::UserSetTextLimit) {
                FUZZ_CHECK(engine::parseUserSet(written, rowLimit, maxEntries, &back));
                FUZZ_CHECK(back == rows);
            }
        }
    } else {
        FUZZ_CHECK(rows.empty());
    }
    return 0;
}
