// The immobilizer decoders of both windows (APS6 and APS6.1: parameter
// rows, state lines, inputs, codes, error status, the identification
// test) from an answer the parser made of any frame: every row and line
// is one the window has, and bytes past those that arrived change nothing.
#include "answers.h"

#include "immo/aps_tables.h"
#include "immo/decode_aps.h"

namespace {

// The addresses ParsedAnswer picks the source from when its pick byte is below 0xF0; otherwise any
// source byte is used, so answers from other units are tested too.
const uint8_t kSources[] = {immo::kImmobilizer, immo::kDoorModule};

// The "=" prefix keeps a present but empty text ("=") apart from no text at all ("none"), so the
// two cannot compare equal.
QString textOf(const std::optional<QString> &t)
{
    return t ? QStringLiteral("=") + *t : QStringLiteral("none");
}

QStringList textOf(const std::vector<immo::Cell> &cells)
{
    QStringList out;
    for (const immo::Cell &c : cells)
        out << QString::number(c.row) + QLatin1Char('=') + c.text;
    return out;
}

// The "lines" header likewise keeps a present but empty grid apart from no grid.
QStringList textOf(const std::optional<immo::GridLines> &lines)
{
    if (!lines)
        return {QStringLiteral("none")};
    QStringList out{QStringLiteral("lines")};
    for (const immo::GridLine &l : *lines)
        out << (l.blank ? QStringLiteral("blank") : l.code + QLatin1Char('|') + l.text);
    return out;
}

// Everything the decoders made of one answer.
QStringList textOf(const immo::Aps6Answer &six, const immo::Aps6InputAnswer &input, const immo::Aps6Codes &codes,
                   const immo::Aps61Answer &one, const immo::Aps61Errors &errors, bool aps61)
{
    // The order of entries fixes what the comparison checks; aps61 is included so the
    // identification test is also compared after the bytes past the answer are changed.
    QStringList out;
    out << textOf(six.cells) << (six.state ? six.state->join('|') : QStringLiteral("none")) << textOf(six.negative);
    out << textOf(input.state) << textOf(input.negative);
    out << textOf(codes.current) << textOf(codes.accumulated) << textOf(codes.negative);
    out << textOf(one.cells) << textOf(one.negative);
    out << textOf(errors.lines) << textOf(errors.negative);
    out << QString::number(aps61);
    return out;
}

// Runs every decoder on one answer, in the same order as the textOf call in the entry point, so
// its result can be compared with the first decoding.
QStringList decoded(const kwp::Answer &a)
{
    return textOf(immo::DecodeAps6Answer(a), immo::DecodeAps6Input(a), immo::DecodeAps6Codes(a),
                  immo::DecodeAps61Answer(a), immo::DecodeAps61Errors(a), immo::IdentifiesAps61(a));
}

// Rows may come in any order, but each must lie within the table and appear at most once. The seen
// list checks that, and each row's text must be 1 to 16 characters.
void checkCells(const std::vector<immo::Cell> &cells, int rows)
{
    QList<int> seen;
    for (const immo::Cell &c : cells) {
        FUZZ_CHECK(c.row >= 0 && c.row < rows && !seen.contains(c.row));
        FUZZ_CHECK(!c.text.isEmpty() && c.text.size() <= 16);
        seen << c.row;
    }
}

// A blank line has neither code nor text. A line that is not blank always has text, and `most`
// caps the line count.
void checkLines(const immo::GridLines &lines, size_t most)
{
    FUZZ_CHECK(lines.size() <= most);
    for (const immo::GridLine &l : lines) {
        FUZZ_CHECK(l.blank == l.text.isEmpty());
        FUZZ_CHECK(!l.blank || l.code.isEmpty());
        FUZZ_CHECK(l.code.size() <= 8 && l.text.size() < 200);
    }
}

// A negative text only for a refusal whose code arrived.
void checkNegative(const kwp::Answer &a, const std::optional<QString> &negative)
{
    FUZZ_CHECK(!negative || (a.Resp[0] == 0x7F && a.length >= 3 && !negative->isEmpty()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const kwp::Answer a = fuzz::ParsedAnswer(in, kSources);
    // Checked first because Scribbled and every check on the answer's length rely on it.
    FUZZ_CHECK(a.length >= 0 && a.length <= a.received);

    const immo::Aps6Answer six = immo::DecodeAps6Answer(a);
    checkCells(six.cells, int(immo::kAps6ParamNames.size()));
    FUZZ_CHECK(six.cells.empty() || (a.Resp[0] == 0x61 && a.length >= 3));
    FUZZ_CHECK(!six.state || (six.state->size() <= 8 && a.length >= 3));
    checkNegative(a, six.negative);

    const immo::Aps6InputAnswer input = immo::DecodeAps6Input(a);
    // A state may come with a refusal's text. Without one, it needs a 0x70 answer of at least four
    // bytes.
    FUZZ_CHECK(!input.state || input.negative || (a.Resp[0] == 0x70 && a.length >= 4));
    FUZZ_CHECK(!input.state || !input.state->isEmpty());
    checkNegative(a, input.negative);

    const immo::Aps6Codes codes = immo::DecodeAps6Codes(a);
    // Both grids, or neither.
    FUZZ_CHECK(bool(codes.current) == bool(codes.accumulated));
    if (codes.current) {
        FUZZ_CHECK(a.Resp[0] == 0x58 && a.length >= 8);
        checkLines(*codes.current, 8);
        // The accumulated grid may hold up to 34 lines (8+5+3+2+8+8), against 8 for the current
        // one.
        checkLines(*codes.accumulated, 8 + 5 + 3 + 2 + 8 + 8);
    }
    checkNegative(a, codes.negative);

    const immo::Aps61Answer one = immo::DecodeAps61Answer(a);
    checkCells(one.cells, int(immo::kAps61ParamNames.size()));
    FUZZ_CHECK(one.cells.empty() || (a.Resp[0] == 0x61 && a.length >= 3));
    checkNegative(a, one.negative);

    const immo::Aps61Errors errors = immo::DecodeAps61Errors(a);
    if (errors.lines) {
        FUZZ_CHECK(a.Resp[0] == 0x61 && a.Resp[1] == 0x23 && a.length >= 8);
        // At most 6 * 15 = 90 lines.
        checkLines(*errors.lines, 6 * 15);
    }
    checkNegative(a, errors.negative);

    const bool aps61 = immo::IdentifiesAps61(a);
    // The APS6.1 test passes only for a well-formed answer from the immobilizer whose text begins
    // with 'I'.
    FUZZ_CHECK(!aps61 || (a.from(immo::kImmobilizer) && !a.corrupt() && a.text().startsWith('I')));

    // The tables the decoders go through, for any byte.
    const uint8_t b = a.Resp[2];
    FUZZ_CHECK(immo::Aps6StateLines(b).size() <= 8);
    const std::optional<QString> key = immo::KeyTypeText(b);
    FUZZ_CHECK(!key || !key->isEmpty());
    checkLines(immo::Aps61ErrorLines(a.Resp.data() + 2), 6 * 15);

    // Bytes past those that arrived change nothing.
    FUZZ_CHECK(textOf(six, input, codes, one, errors, aps61) == decoded(fuzz::Scribbled(a, in)));
    return 0;
}
