#include "immo/immosession.h"

#include "platform/msgbox.h"

namespace immo {

namespace {

// The key and identification reads, in this order; the door module keeps
// copies of the black keys, which an APS6.1 session reads from it as well.
struct ParameterRead {
    uint8_t id;
    bool doorModuleToo;
};
constexpr ParameterRead kParameterReads[] = {{0x53, false}, {0x54, false}, {0x55, false}, {0x70, false},
                                             {0x71, true},  {0x72, true},  {0x73, true},  {0x74, true},
                                             {0x93, false}, {0x94, false}};

} // namespace

ImmoSession::ImmoSession(TCOMPortFunc &link, ImmoView *view, Variant variant)
    : Session(link, view, QStringLiteral("диагностика иммобилизатора")), m_view(view), m_variant(std::move(variant))
{
}

void ImmoSession::run()
{
    CommandFields &c = m_view->Commands();
    c.PendingCommand = 0;
    c.PendingOff = 0;
    // Told in this window (the main window is hidden while it is open)
    // (the window places the Log status beside the session's course, which
    // moves on at once); it stays until the session tells something else there.
    if (!beginSession({.logName = m_variant.logName, .target = kImmobilizer, .recorded = true})) {
        endSession();
        return;
    }

    bool aps61 = false;
    Ask(kImmobilizer, {0x1A, 0x80}, true, [this](const kwp::Answer &a) { return fromAskedUnit(a); },
        [&](const kwp::Answer &a) {
            aps61 = IdentifiesAps61(a);
            ShowAnswer(a);
        });
    // Also when nothing came back: no unit said who it is. Once the user
    // has ended the session, the identification may not even have been
    // asked, and nobody waits for a box about it.
    if (Terminated()) {
        endSession();
        return;
    }
    if (aps61 != m_variant.aps61) {
        platform::showMessage(platform::kCaptionWarning, m_variant.wrongUnit, platform::MsgIcon::Warning);
        endSession();
        return;
    }

    // A stop is noticed between reads (an APS6.1's two reads of a black key
    // are one step).
    for (std::size_t i = 0; i < std::size(kParameterReads); ++i) {
        const ParameterRead &r = kParameterReads[i];
        AskAnswer(kImmobilizer, {0x21, r.id}, true);
        if (r.doorModuleToo && m_variant.aps61)
            AskAnswer(kDoorModule, {0x21, r.id}, true);
        if (i + 1 < std::size(kParameterReads) && Terminated()) {
            endSession();
            return;
        }
    }
    while (!Terminated())
        Pass();
    endSession();
}

bool ImmoSession::fromAskedUnit(const kwp::Answer &a) const
{
    return a.from(kImmobilizer) || (m_variant.aps61 && a.from(kDoorModule));
}

Session::Exchanged ImmoSession::AskAnswer(uint8_t target, const uint8_t *request, int n, bool announced)
{
    return Ask(target, request, n, announced, [this](const kwp::Answer &a) { return fromAskedUnit(a); },
               [this](const kwp::Answer &a) { ShowAnswer(a); });
}

Session::Exchanged ImmoSession::Ask(uint8_t target, const uint8_t *request, int n, bool announced,
                                    const Accepts &accepts, const Show &show)
{
    auto decode = [&](kwp::Answer &answer) {
        const bool accepted = accepts(answer);
        // The record is written here, on the session's thread, before the
        // window sees the answer; the log is this thread's alone.
        if (accepted)
            Log.Record(SentFrame(), answer, true);
        if (announced)
            showStatus(SessionStatus::DataReceived, kDataReceived);
        if (accepted && show && !answer.corrupt())
            show(answer);
    };
    return Exchange(target, request, n, decode, HoldAfterDecoding([] { return kHoldMs; }));
}

void ImmoSession::recordCells(const std::vector<Cell> &cells, std::span<const char *const> names)
{
    if (!History.on() || cells.empty())
        return;
    bool changed = false;
    for (const Cell &c : cells) {
        QString &kept = m_cells[c.row];
        changed = changed || kept != c.text;
        kept = c.text;
    }
    if (!changed)
        return;
    QList<history::Line> lines;
    for (const auto &[row, text] : m_cells)
        lines.append(history::Line{{},
                                   row >= 0 && size_t(row) < names.size()
                                       ? QString::fromUtf8(names[size_t(row)]).trimmed()
                                       : QString::number(row),
                                   text.trimmed()});
    History.passport(kHistoryUnit, lines);
}

void ImmoSession::recordCodes(const GridLines &lines)
{
    // The emptied grid's one line says there are none; a line without a
    // code of its own (a stage, a title) is kept by its text.
    QList<history::CodeRow> codes;
    for (const GridLine &l : lines) {
        if (l.blank || (l.code.isEmpty() && (l.text.isEmpty() || l.text.contains(QStringLiteral("Нет ошибок")))))
            continue;
        codes.append({l.code.isEmpty() ? l.text.trimmed() : l.code.trimmed(), l.text.trimmed()});
    }
    History.codes(kHistoryUnit, codes);
}

} // namespace immo
