#include "research/scan.h"

#include "link/comport.h"
#include "platform/timing.h"
#include "research/kwpform.h"
#include "research/research.h"

#include <cstring>

const QString ScanAddr::kTitle = QStringLiteral("Сканирование адресного пространства");
const QString ScanAddr::kDuration = QStringLiteral("(сканирование ВСЕХ адресов занимает около 30 мин)");
const QString ScanAddr::kScanning = QStringLiteral("Сканируется адрес: ");
const QString ScanAddr::kFound = QStringLiteral("Обнаружено устройство по адресу: ");
const QString ScanAddr::kDone = QStringLiteral("Сканирование адресного пространства завершено");

QString ScanAddr::AddressText(uint8_t a)
{
    return QString::number(a, 16).toUpper();
}

ScanAddr::ScanAddr(uint8_t start, TKWPForm *form) : m_start(start), m_form(form) {}

void ScanAddr::run()
{
    ComPort.OpenPort();
    const int handle = ComPort.OpenedHandle();
    if (handle == 0)
        return;
    if (SleepOrStop(200)) {
        ComPort.ClosePort(handle);
        return;
    }

    // Lines 0 to 4 are the scan's header and are rewritten in place; the
    // units found are appended below them.
    UpdateLog(m_form, [](TKWPForm &f) {
        f.ClearLog();
        for (int i = 0; i < 5; ++i)
            f.AddLine(QString());
        f.SetLine(0, kTitle);
        f.SetLine(1, kDuration);
    });

    uint8_t a = m_start;
    for (;;) {
        const QString name = AddressText(a);
        UpdateLog(m_form, [&name](TKWPForm &f) { f.SetLine(3, kScanning + name); });

        ComPort.StartCommunication(a);
        bool echoed = false;
        {
            LinkGuard guard(LinkLock);
            echoed = LinkReader && LinkReader->EchoOK == 1;
        }
        // Without an echo there is no adapter on the line: every further
        // address would only repeat the link's no-answer box.
        if (!echoed) {
            ComPort.ClosePort(handle);
            return;
        }
        if (ComPort.LinkUp == 1) {
            UpdateLog(m_form, [&name](TKWPForm &f) { f.AddLine(kFound + name); });
            // End the session so the unit does not stay awake while its
            // neighbours are tried.
            std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
            ComPort.RequestData[0] = 0x82;
            ComPort.Discard();
            ComPort.SendRequest(a, 0, 1);
            platform::sleepMs(200);
        }
        if (Terminated())
            break;
        ++a;
        if (a == 0)
            break;
    }

    UpdateLog(m_form, [](TKWPForm &f) {
        f.AddLine(QString());
        f.AddLine(kDone);
    });
    ComPort.ClosePort(handle);
}
