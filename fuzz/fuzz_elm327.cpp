// What an ELM327-class adapter sends, as the link reads it: the bytes cut
// into reads anywhere, split into lines and prompts, each line classified.
// Lines and frames stay within their bounds whatever comes, a frame is the
// hex its line shows, the reads' cuts change nothing, and a request's text
// reads back as a frame of the same bytes.
#include "fuzzing.h"

#include "link/elm327text.h"

#include <vector>

namespace {

std::vector<elm::TextReader::Event> Read(const QByteArray &bytes, const std::vector<int> &cuts)
{
    elm::TextReader reader;
    std::vector<elm::TextReader::Event> events;
    int at = 0;
    for (int cut : cuts) {
        const int end = std::clamp(cut, at, int(bytes.size()));
        reader.feed(reinterpret_cast<const uint8_t *>(bytes.constData()) + at, end - at, &events);
        at = end;
    }
    reader.feed(reinterpret_cast<const uint8_t *>(bytes.constData()) + at, int(bytes.size()) - at, &events);
    FUZZ_CHECK(reader.pending() <= elm::kMaxLine);
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    std::vector<int> cuts;
    for (int i = in.byte() % 8; i > 0; --i)
        cuts.push_back(int(in.byte()) * 4);
    const QByteArray bytes = in.rest();

    const auto events = Read(bytes, cuts);
    const auto whole = Read(bytes, {});
    FUZZ_CHECK(events.size() == whole.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const elm::TextReader::Event &e = events[i];
        FUZZ_CHECK(e.prompt == whole[i].prompt && e.line == whole[i].line && e.truncated == whole[i].truncated);
        if (e.prompt) {
            FUZZ_CHECK(e.line.isEmpty());
            continue;
        }
        FUZZ_CHECK(!e.line.isEmpty() && e.line.size() <= elm::kMaxLine);
        FUZZ_CHECK(!e.line.contains('\r') && !e.line.contains('\n') && !e.line.contains('>') && !e.line.contains('\0'));
        const elm::Line l = elm::ParseLine(e.line, e.truncated);
        for (char c : l.text)
            FUZZ_CHECK(uchar(c) >= 0x20 && uchar(c) <= 0x7E);
        if (l.kind == elm::Line::Kind::Frame) {
            FUZZ_CHECK(!e.truncated);
            FUZZ_CHECK(!l.bytes.isEmpty() && l.bytes.size() <= elm::kMaxFrameBytes);
            // The frame is what the line shows, blanks aside.
            QByteArray digits = l.text;
            if (l.dataError)
                digits.chop(int(sizeof "<DATA ERROR") - 1);
            digits.replace(' ', QByteArray());
            FUZZ_CHECK(digits.toUpper() == l.bytes.toHex().toUpper());
        } else {
            FUZZ_CHECK(l.bytes.isEmpty() && !l.dataError);
        }
        const int v = elm::BannerVersion(l.text);
        FUZZ_CHECK(v >= 0 && v <= 99);
    }

    // A frame as the adapter prints it, with blanks between the bytes (ATS1)
    // or without (ATS0), reads back as its bytes either way.
    const QByteArray frame = bytes.left(elm::kMaxFrameBytes);
    if (!frame.isEmpty()) {
        for (const QByteArray &text : {frame.toHex(' ').toUpper(), frame.toHex().toUpper()}) {
            const elm::Line back = elm::ParseLine(text);
            FUZZ_CHECK(back.kind == elm::Line::Kind::Frame && back.bytes == frame);
        }
    }

    // A request as the adapter is sent it reads back as those bytes.
    const QByteArray request = bytes.left(7);
    if (!request.isEmpty()) {
        const QByteArray text = elm::RequestText(reinterpret_cast<const uint8_t *>(request.constData()),
                                                 int(request.size()), 0);
        const elm::Line back = elm::ParseLine(text);
        FUZZ_CHECK(back.kind == elm::Line::Kind::Frame && back.bytes == request);
    }
    return 0;
}
