#include "support/EngineFixture.h"

#include "StatusSink.h"

#include <QTime>
#include <QTimer>

void EngineFixture::SetUp()
{
    ASSERT_TRUE(SimModem::lineShimLoaded()) << "tests need LD_PRELOAD of libstormeye_tiocmshim.so";
    using namespace RodezOdaz;
    SetLastResult(0);
    BusyCode = 0;
    CancelRequested = 0;
    ShuttingDown = false;
    EchoReceived = 0;
    Recording = 0;
    RecordedSteps.clear();
    PendingInput.clear();
    PortTags.clear();
    PortModems.clear();
    InitCommConstants();
    StatusSink::SetWriter([this](const QString& t) { statuses << t; });
}

void EngineFixture::TearDown()
{
    RodezOdaz::ShuttingDown = false;
    EngineClock::SetSource({});
    StatusSink::SetWriter({});
    comm.reset();
    sim.stop();
}

void EngineFixture::startModem(const QString& config)
{
    ASSERT_TRUE(sim.start(config));
    comm = std::make_unique<CommControl>();
    comm->setTag(QStringLiteral("PortOne"));
    comm->setDevicePath(sim.device());
    ASSERT_TRUE(comm->setPortOpen(true)) << comm->LastError().toStdString();
    const int i = MWMODEM1::GetCommIndex(comm.get());
    RodezOdaz::PortModems[i - 1] = ModemRecord::Generic();
    ASSERT_TRUE(sim.waitReport(QStringLiteral("DTR 1")));
}

void EngineFixture::fastClock(double speed, double base)
{
    if (base < 0)
        base = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    EngineClock::SetSource([=] { return base + timer->nsecsElapsed() / 1e9 * speed; });
}

double EngineFixture::clockSince(float since)
{
    double now = EngineClock::Now();
    if (now < since)
        now += 86400.0;
    return now - since;
}

void EngineFixture::escAfter(int ms)
{
    QTimer::singleShot(ms, [] { RodezOdaz::CancelRequested = RodezOdaz::True16; });
}

QStringList EngineFixture::modemCommands() const
{
    QStringList out;
    for (const QString& r : sim.reports())
        if (r.startsWith(QLatin1String("CMD ")))
            out << r.mid(4);
    return out;
}

std::shared_ptr<bool> EngineFixture::watchForPause()
{
    auto seen = std::make_shared<bool>(false);
    auto* timer = new QTimer(comm.get());
    QObject::connect(timer, &QTimer::timeout, [seen] {
        if (RodezOdaz::BusyCode == RodezOdaz::BusyPause)
            *seen = true;
    });
    timer->start(2);
    return seen;
}
