// The body electronics' decoders (status answers, trouble codes of both
// units and the LIN state, the software identification) from an answer the
// parser made of any frame, and the texts they go through for any byte:
// every row is one the window has, bytes past those that arrived change
// nothing, and the configuration's texts write back the bits they show.
#include "answers.h"

#include "body/decode_lux.h"
#include "body/luxtables.h"

#include <QRegularExpression>

namespace {

const uint8_t kSources[] = {lux::kStatusGate, lux::kController, lux::kDoorModule};

template <typename T>
QStringList textOf(const std::vector<std::pair<int, T>> &rows)
{
    QStringList out;
    for (const auto &[i, v] : rows)
        out << QStringLiteral("%1=%2").arg(i).arg(v);
    return out;
}

// Everything the decoders made of one answer.
QStringList textOf(const lux::StatusUpdate &u, const lux::CodesUpdate &c, const QString &software)
{
    QStringList out{QString::number(u.accepted), u.negative ? QString::number(*u.negative) : QStringLiteral("-")};
    out << textOf(u.indicators) << textOf(u.labels) << textOf(u.params);
    out << (u.unlockMode ? *u.unlockMode : QStringLiteral("-")) << (u.config ? QString::number(*u.config) : QStringLiteral("-"))
        << QString::number(u.blockChanged) << (u.blocked ? QString::number(*u.blocked) : QStringLiteral("-"));
    out << QString::number(int(c.grid));
    for (const auto &[code, text] : c.rows)
        out << code << text;
    out << software;
    return out;
}

QStringList decoded(const kwp::Answer &a)
{
    return textOf(lux::DecodeStatus(a), lux::DecodeCodes(a), lux::SoftwareText(a));
}

// Row indexes of one table, each once, in table order.
template <typename T>
void checkRows(const std::vector<std::pair<int, T>> &rows, int count)
{
    int last = -1;
    for (const auto &[i, v] : rows) {
        FUZZ_CHECK(i > last && i < count);
        last = i;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const kwp::Answer a = fuzz::ParsedAnswer(in, kSources);
    const kwp::RespBytes &Resp = a.Resp;

    const lux::StatusUpdate u = lux::DecodeStatus(a);
    const bool bodyUnit = a.frame.valid && a.forTester
                          && (a.source == lux::kStatusGate || a.source == lux::kController || a.source == lux::kDoorModule);
    FUZZ_CHECK(u.accepted == bodyUnit);
    if (!u.accepted)
        FUZZ_CHECK(u.indicators.empty() && u.labels.empty() && u.params.empty() && !u.negative && !u.config);
    FUZZ_CHECK(!u.negative || (Resp[0] == 0x7F && a.length >= 3 && *u.negative == Resp[2]));
    checkRows(u.indicators, int(std::size(lux::kIndicators)));
    checkRows(u.labels, int(std::size(lux::kStatusLabels)));
    checkRows(u.params, lux::kParamRows);
    for (const auto &[i, text] : u.labels)
        FUZZ_CHECK(text == QString::fromUtf8(lux::kYes) || text == QString::fromUtf8(lux::kNo));
    for (const auto &[i, text] : u.params)
        FUZZ_CHECK(!text.isEmpty() && text.size() <= 24 && lux::kParams[i].shown != lux::Shown::Nothing);
    FUZZ_CHECK(bool(u.unlockMode) == bool(u.config));
    FUZZ_CHECK(!u.config || (a.length > lux::F && *u.config == Resp[lux::F]));

    const lux::CodesUpdate c = lux::DecodeCodes(a);
    using G = lux::CodesUpdate::Grid;
    FUZZ_CHECK((c.grid == G::None) == c.rows.empty());
    FUZZ_CHECK(c.grid == G::None || !a.corrupt());
    FUZZ_CHECK(c.grid != G::Controller || a.source == lux::kController);
    FUZZ_CHECK(c.grid != G::DoorModule || a.source == lux::kDoorModule);
    FUZZ_CHECK(c.grid != G::Lin || (a.source == lux::kDoorModule && c.rows.size() == 1 && a.length >= 3));
    if (c.grid == G::Controller || c.grid == G::DoorModule) {
        // One row per pair that arrived, or the one "no codes" row.
        FUZZ_CHECK(c.rows.size() <= size_t(std::max(1, (a.length - 2) / 2)) && c.rows.size() <= Resp[1] + 1u);
    }
    for (const auto &[code, text] : c.rows)
        FUZZ_CHECK(code.size() <= 20 && text.size() < 200 && !(code.isEmpty() && text.isEmpty()));

    const QString software = lux::SoftwareText(a);
    FUZZ_CHECK(software.size() == 2 * std::max(0, a.length - 2));
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-F]*$"));
    FUZZ_CHECK(hexDigits.match(software).hasMatch());

    // Bytes past those that arrived change nothing.
    FUZZ_CHECK(textOf(u, c, software) == decoded(fuzz::Scribbled(a, in)));

    // The texts on their own, for the bytes of the answer.
    const uint8_t hi = Resp[2], lo = Resp[3];
    const QString name = lux::CodeName(hi, lo);
    static const QRegularExpression codeName(QStringLiteral("^[PCBU][0-3][0-9A-F]{3}$"));
    FUZZ_CHECK(codeName.match(name).hasMatch());
    const auto [linCode, linText] = lux::LinErrorRow(hi);
    FUZZ_CHECK(!linCode.isEmpty() && linCode.size() <= 20 && linText.size() < 200);
    const QString volts = lux::VoltsText(lo);
    FUZZ_CHECK(!volts.isEmpty() && volts.size() <= 20);

    // The configuration: each written row's text writes back the bit it shows.
    const std::array<QString, 8> texts = lux::ConfigTexts(hi);
    for (int row = 1; row <= 8; ++row) {
        const QString &text = texts[size_t(row - 1)];
        FUZZ_CHECK(!text.isEmpty());
        const std::optional<uint8_t> value = lux::ConfigWriteValue(row, text);
        if (lux::kConfig[row - 1].written)
            FUZZ_CHECK(value && *value == ((hi >> (row - 1)) & 1 ? lux::kConfigSet : lux::kConfigClear));
        else
            FUZZ_CHECK(!value);
    }
    const int anyRow = int(int8_t(lo));
    const std::optional<uint8_t> any = lux::ConfigWriteValue(anyRow, QString::fromLatin1(a.text()));
    FUZZ_CHECK(!any || (anyRow >= 2 && anyRow <= 8));
    FUZZ_CHECK(!lux::ConfigWriteValue(anyRow, QString::fromUtf8(lux::kNoValue)));
    return 0;
}
