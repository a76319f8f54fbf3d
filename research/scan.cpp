#include "research/scan.h"

#include "link/comport.h"
#include "platform/timing.h"
#include "research/research.h"


const QString ScanAddr::kTitle = QStringLiteral("Сканирование адресного пространства");
const QString ScanAddr::kDuration = QStringLiteral("(сканирование ВСЕХ адресов занимает около 30 мин)");
const QString ScanAddr::kScanning = QStringLiteral("Сканируется адрес: ");
const QString ScanAddr::kFound = QStringLiteral("Обнаружено устройство по адресу: ");
const QString ScanAddr::kDone = QStringLiteral("Сканирование адресного пространства завершено");

QString ScanAddr::AddressText(uint8_t a)
{
    return QString::number(a, 16).toUpper();
}

ScanAddr::ScanAddr(TCOMPortFunc &link, uint8_t start, ResearchView *view)
    : Session(link, view, QStringLiteral("сканирование адресов")), m_start(start), m_view(view)
{}

void ScanAddr::run()
{
    if (!beginSession({})) {
        endSession();
        return;
    }

    // Lines 0 to 4 are the scan's header and are rewritten in place; the
    // units found are appended below them.
    Post([view = m_view] {
        view->ClearLog();
        for (int i = 0; i < 5; ++i)
            view->AddLine(QString());
        view->SetLine(0, kTitle);
        view->SetLine(1, kDuration);
    });

    uint8_t a = m_start;
    for (;;) {
        const QString name = AddressText(a);
        Post([view = m_view, name] { view->SetLine(3, kScanning + name); });

        // Without an echo there is no adapter on the line: every further
        // address would only repeat the no-answer box.
        if (!Connect(a) && !Echoed()) {
            endSession();
            return;
        }
        if (link().LinkUp == 1) {
            Post([view = m_view, name] { view->AddLine(kFound + name); });
            // End the session so the unit does not stay awake while its
            // neighbours are tried.
            SendOnly(a, {0x82});
            platform::sleepMs(200);
        }
        if (Terminated())
            break;
        ++a;
        if (a == 0)
            break;
    }

    Post([view = m_view] {
        view->AddLine(QString());
        view->AddLine(kDone);
    });
    endSession();
}
