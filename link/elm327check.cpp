// The adapter check's part for an ELM327-class adapter: what it is, which
// commands it lacks and how the program works around them.
#include "link/adaptercheck.h"
#include "link/comport.h"
#include "link/elm327.h"

namespace kline {

QStringList elmCheck(std::unique_ptr<platform::SerialLine> line)
{
    Elm327 adapter(std::move(line));
    if (adapter.setUp(10400, 20) == Adapter::Setup::Ok)
        adapter.ProbeFastInit();
    return FindingLines(elmFindings(adapter.identity()));
}

void Elm327::describe(std::vector<Finding> &out)
{
    ProbeFastInit();
    const std::vector<Finding> found = elmFindings(identity());
    out.insert(out.end(), found.begin(), found.end());
}

void CheckElm327(CheckContext &c)
{
    c.link.Adapter()->describe(c.findings);
}

std::vector<Finding> elmNotFound()
{
    return elmFindings({});
}

std::vector<Finding> elmFindings(const ElmIdentity &id)
{
    using V = Finding::Verdict;
    std::vector<Finding> out;
    const auto add = [&out](V verdict, const QString &text) { out.push_back({verdict, text}); };
    if (!id.found()) {
        QStringList rates;
        for (int rate : Elm327::kSerialRates)
            rates << QString::number(rate);
        add(V::Fault, QStringLiteral("ELM327 не ответил ни на одной скорости порта (%1 бод)")
                          .arg(rates.join(QStringLiteral(", "))));
        return out;
    }
    add(V::Ok, id.baud == id.foundBaud || id.foundBaud == 0
                   ? QStringLiteral("Адаптер: %1, порт %2 бод").arg(QString::fromLatin1(id.banner)).arg(id.baud)
                   : QStringLiteral("Адаптер: %1, порт %2 бод (отвечал на %3 бод)")
                         .arg(QString::fromLatin1(id.banner))
                         .arg(id.baud)
                         .arg(id.foundBaud));
    add(V::Info, id.device.isEmpty() ? QStringLiteral("Описание (AT@1): нет")
                                     : QStringLiteral("Описание (AT@1): %1").arg(QString::fromLatin1(id.device)));
    add(V::Info, id.stn.isEmpty()
                     ? QStringLiteral("Микросхема STN/OBDLink (STI): нет")
                     : QStringLiteral("Микросхема STN/OBDLink (STI): %1").arg(QString::fromLatin1(id.stn)));
    if (!id.took.isEmpty())
        add(V::Ok, QStringLiteral("Ускорения приняты: %1").arg(id.took.join(QStringLiteral(", "))));
    if (!id.refused.isEmpty()) {
        // What each refusal costs.
        QStringList said;
        for (const QString &r : id.refused) {
            if (r == QLatin1String("ATAL"))
                said << QStringLiteral("ATAL (ответы длиннее 7 байтов данных приходят обрезанными)");
            else if (r == QLatin1String("ATS0"))
                said << QStringLiteral("ATS0 (байты печатаются через пробел)");
            else if (r.startsWith(QLatin1String("ATBRD")) || r.startsWith(QLatin1String("STBR")))
                said << QStringLiteral("%1 (скорость порта прежняя)").arg(r);
            else
                said << r;
        }
        add(V::Warning,
            QStringLiteral("Ускорения не приняты, работа медленнее: %1").arg(said.join(QStringLiteral("; "))));
    }
    if (id.lacks.isEmpty())
        add(V::Ok, QStringLiteral("Все нужные команды есть"));
    else
        add(V::Warning, QStringLiteral("Нет команд: %1").arg(id.lacks.join(QStringLiteral(", "))));
    switch (id.fastInit) {
    case ElmIdentity::Known::Yes:
        add(V::Ok, QStringLiteral("Быстрая инициализация (ATFI): есть"));
        break;
    case ElmIdentity::Known::No:
        add(V::Warning, QStringLiteral("Быстрая инициализация (ATFI): нет, блок будится первым запросом"));
        break;
    case ElmIdentity::Known::Unknown:
        add(V::Info, QStringLiteral("Быстрая инициализация (ATFI): проверяется при первом соединении с блоком"));
        break;
    }
    switch (id.keepAlive) {
    case ElmIdentity::KeepAlive::Off:
        add(V::Ok, QStringLiteral("Свои запросы поддержания связи: выключены (ATSW00)"));
        break;
    case ElmIdentity::KeepAlive::AtUnit:
        add(V::Ok, QStringLiteral("Свои запросы поддержания связи: направлены на блок (ATWM)"));
        break;
    case ElmIdentity::KeepAlive::Own:
        add(V::Warning, QStringLiteral("Свои запросы поддержания связи не выключаются: адаптер шлёт их на другой "
                                       "адрес, блок может разорвать связь в паузах"));
        break;
    }
    if (!id.countDigit)
        add(V::Warning,
            QStringLiteral("Число ответов после запроса не принимает: каждый ответ дольше на время ожидания адаптера"));
    if (id.echoesAnyway)
        add(V::Info, QStringLiteral("Эхо не выключается (ATE0): программа убирает его сама"));
    if (id.version == 15 && !id.lacks.isEmpty())
        add(V::Info, QStringLiteral("Похоже на клон v1.5: программа обходится без недостающих команд"));
    return out;
}

} // namespace kline
