// The worker bridge at its edges: progress that is held back but never lost, deletion from a
// worker's own end, and the application ending while a worker lives.

#include "toolkit/controls.h"
#include "toolkit/dialog.h"
#include "toolkit/ui_bridge.h"

#include "gate.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace toolkit;

namespace {

void Range(platform::ProgressTarget &target, std::uint64_t low, std::int64_t high) {
    target.Send(platform::UM_PROGRESS_RANGE, low, high);
}
void Pos(platform::ProgressTarget &target, std::uint64_t position) {
    target.Send(platform::UM_PROGRESS_POS, position, 0);
}

// Runs body as the bridge's worker and waits for its end.
bool RunWorker(UiBridge &bridge, std::function<void()> body) {
    QSignalSpy finished(&bridge, &UiBridge::WorkerFinished);
    return bridge.StartWorker(std::move(body)) && finished.wait(60000);
}

} // namespace

class BridgeTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void floodOfPositionsEndsWhereItWouldHave();
    void rangesAndFirstPositionsAlwaysArrive();
    void heldPositionGoesBeforeOtherCalls();
    void deletionFromFinishedCallbackWaitsForTheSignal();
    void quittingStopsTheRunAndWaitsForIt();
    void quitWaitsNoLongerThanItsGrace();
    void servingAfterTheLoopEndsLetsTheWorkerFinish();
};

void BridgeTest::cleanup() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(AliveWorkers(), 0);
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window leaked");
}

void BridgeTest::floodOfPositionsEndsWhereItWouldHave() {
    // The document scan's pattern: one position per 100 bytes of a 20 MB document.
    UiBridge bridge;
    ProgressCtrl bar;
    bar.resize(500, 20);
    std::uint64_t trips = 0;
    QVERIFY(RunWorker(bridge, [&] {
        BridgeProgressTarget target(bridge, bar);
        constexpr std::int64_t kLength = 20'000'000;
        Range(target, 0, kLength);
        Pos(target, 0);
        for (std::int64_t i = 1; i < kLength; i += 100) {
            Pos(target, static_cast<std::uint64_t>(i));
        }
        trips = target.RoundTrips();
    }));
    QCOMPARE(bar.GetPos(), 19'999'901);
    // At most one trip per pixel, plus the range and the last position.
    QVERIFY2(trips <= 502, qPrintable(QString::number(trips)));
}

void BridgeTest::rangesAndFirstPositionsAlwaysArrive() {
    UiBridge bridge;
    ProgressCtrl bar;
    bar.resize(100, 20);
    QList<QList<std::int64_t>> afterEachStep;
    QVERIFY(RunWorker(bridge, [&] {
        BridgeProgressTarget target(bridge, bar);
        const auto look = [&] {
            bridge.Send([&] { afterEachStep.append({bar.GetLow(), bar.GetHigh(), bar.GetPos()}); });
        };
        Range(target, 0, 1000);
        Pos(target, 3); // the first after a range
        Pos(target, 4); // same pixel: held, then sent before the look
        look();
        Range(target, 0, 1000); // the same range again still resets to 0
        look();
        Pos(target, 2000); // above the range: clamped by the bar
        Pos(target, 0);    // ignored by the page
        look();
        Range(target, 10, 20);
        Pos(target, 15);
        Pos(target, 16);
        Pos(target, 17); // the last one shows, whichever were held
    }));
    const QList<QList<std::int64_t>> expected{{0, 1000, 4}, {0, 1000, 0}, {0, 1000, 1000}};
    QCOMPARE(afterEachStep, expected);
    QCOMPARE(bar.GetLow(), 10);
    QCOMPARE(bar.GetHigh(), 20);
    QCOMPARE(bar.GetPos(), 17);
}

void BridgeTest::heldPositionGoesBeforeOtherCalls() {
    // A run sets its own range on the bar between two of the core's passes: the core's held
    // position must land before that call, never after it.
    UiBridge bridge;
    ProgressCtrl bar;
    bar.resize(50, 20);
    QVERIFY(RunWorker(bridge, [&] {
        BridgeProgressTarget target(bridge, bar);
        Range(target, 0, 1000);
        Pos(target, 10);
        Pos(target, 999); // within the interval of the last one shown: held
        bridge.Send([&] {
            bar.SetPos(0);
            bar.SetRange32(0, 100);
        });
        bridge.Send([&] { bar.SetPos(5); });
    }));
    QCOMPARE(bar.GetHigh(), 100);
    QCOMPARE(bar.GetPos(), 5);
}

void BridgeTest::deletionFromFinishedCallbackWaitsForTheSignal() {
    auto *page = new Dialog("IDD_TEST", 100, 100, Dialog::Frame::Page, nullptr);
    auto *bridge = new UiBridge(page);
    QPointer<Dialog> watch(page);
    bool signalled = false;
    connect(bridge, &UiBridge::WorkerFinished, bridge, [&] { signalled = true; });
    page->show();
    QVERIFY(bridge->StartWorker([bridge] { bridge->Send([] {}); }, [page] { DeleteWhenIdle(page); }));
    QTRY_VERIFY_WITH_TIMEOUT(signalled, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
}

void BridgeTest::quittingStopsTheRunAndWaitsForIt() {
    auto *page = new Dialog("IDD_TEST", 100, 100, Dialog::Frame::Page, nullptr);
    auto *bridge = new UiBridge(page);
    platform::RunFlag running{1};
    bridge->SetRunFlag(&running);
    std::atomic<bool> started{false};
    page->show();
    QVERIFY(bridge->StartWorker([&] {
        started = true;
        // A step that polls the flag, then one more call to the page.
        while (platform::IsRunning(running)) {
            std::this_thread::yield();
        }
        bridge->Send([] {});
    }));
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 10000);

    QEventLoop loop;
    QTimer::singleShot(0, [&] { QuitWhenIdle(); });
    QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
    QCOMPARE(running.load(), 0);
    QVERIFY(!page->isVisible());
    QCOMPARE(AliveWorkers(), 0);
    delete page;
}

void BridgeTest::quitWaitsNoLongerThanItsGrace() {
    // A worker in a step that does not poll the run flag.
    auto *page = new Dialog("IDD_TEST", 100, 100, Dialog::Frame::Page, nullptr);
    auto *bridge = new UiBridge(page);
    platform::RunFlag running{1};
    bridge->SetRunFlag(&running);
    Gate gate;
    page->show();
    QVERIFY(bridge->StartWorker([&] {
        gate.Wait();
        bridge->Send([] {});
    }));
    // The application's own loop: a quit leaves any other loop's next start ended at once.
    QTimer::singleShot(0, [] { QuitWhenIdle(std::chrono::milliseconds(100)); });
    QTimer giveUp;
    giveUp.callOnTimeout([] { QCoreApplication::exit(1); });
    giveUp.start(60000);
    QCOMPARE(QCoreApplication::exec(), 0);
    giveUp.stop();
    QCOMPARE(AliveWorkers(), 1);
    QCOMPARE(running.load(), 0);
    QVERIFY(!page->isVisible());
    QVERIFY(!ServeUntilIdle(std::chrono::milliseconds(20)));
    gate.Open();
    QVERIFY(ServeUntilIdle());
    // The quit is spent: the worker's end does not end a later loop.
    QTimer::singleShot(100, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 7);
    delete page;
}

void BridgeTest::servingAfterTheLoopEndsLetsTheWorkerFinish() {
    // The event loop ended some other way while a worker still sends to its page.
    auto *page = new Dialog("IDD_TEST", 100, 100, Dialog::Frame::Page, nullptr);
    auto *bridge = new UiBridge(page);
    auto *bar = new ProgressCtrl(page);
    platform::RunFlag running{1};
    bridge->SetRunFlag(&running);
    Gate gate;
    QVERIFY(bridge->StartWorker([&] {
        BridgeProgressTarget target(*bridge, *bar);
        Range(target, 0, 100);
        gate.Wait();
        for (std::uint64_t i = 1; platform::IsRunning(running) || i < 50; ++i) {
            Pos(target, i);
        }
    }));
    gate.Open();
    ServeUntilIdle();
    QCOMPARE(AliveWorkers(), 0);
    QCOMPARE(running.load(), 0);
    delete page;
}

QTEST_MAIN(BridgeTest)
#include "bridge_test.moc"
