// The application object's start: the single-instance lock and the second start.

#include "app/application.h"
#include "app/single_instance.h"
#include "toolkit/modal_queue.h"

#include <QApplication>
#include <QTest>

#include <string>

using toolkit::ModalQueue;

namespace {

// Appending the process id keeps the lock names of test runs on the same machine apart, so one
// run's holder never makes another run's first holder look like a second start.
std::string TestName(const char *what) {
    return std::string("dotm-app-test-") + what + "-" + std::to_string(QCoreApplication::applicationPid());
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ModalQueue::SetHeadless(true); }
    void init() { ModalQueue::Reset(); }
    // Runs after every test. A modal opened with no queued answer, or a top-level widget still
    // alive, fails the test that caused it.
    void cleanup() {
        QCOMPARE(ModalQueue::Unanswered(), 0);
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window leaked");
    }

    void secondHolderSeesFirst();
    void nameTooLongLetsStartGoOn();
    void secondStartShowsMessageAndNoPage();
};

void StartupTest::secondHolderSeesFirst() {
    const std::string name = TestName("holders");
    {
        const CSingleInstanceMutex first(name);
        QCOMPARE(first.m_dwLastError, 0u);
        QVERIFY(first.m_hMutex >= 0);
        // A second holder of a held name gets ERROR_ALREADY_EXISTS and a handle of -1.
        const CSingleInstanceMutex second(name);
        QCOMPARE(second.m_dwLastError, ERROR_ALREADY_EXISTS);
        QCOMPARE(second.m_hMutex, -1);
    }
    // The name goes with its holder: nothing stale is left behind.
    const CSingleInstanceMutex later(name);
    QCOMPARE(later.m_dwLastError, 0u);
}

void StartupTest::nameTooLongLetsStartGoOn() {
    // An over-long name fails with an error other than ERROR_ALREADY_EXISTS, so it cannot be
    // mistaken for a running instance.
    const CSingleInstanceMutex mutex(std::string(200, 'x'));
    QVERIFY(mutex.m_dwLastError != 0);
    QVERIFY(mutex.m_dwLastError != ERROR_ALREADY_EXISTS);
    QCOMPARE(mutex.m_hMutex, -1);
}

void StartupTest::secondStartShowsMessageAndNoPage() {
    const std::string name = TestName("second");
    const CSingleInstanceMutex running(name);
    const CSingleInstanceMutex starting(name);
    // InitInstance returns 0 here, so the start stops. The only modal is the notice, with no owner
    // because no page exists yet.
    QCOMPARE(theApp.InitInstance(starting), 0);
    QCOMPARE(ModalQueue::Texts(),
             QStringList{QStringLiteral("Another instance of application is already running")});
    QCOMPARE(ModalQueue::LastCaption(), QStringLiteral("Korvanel Dotm Repair(Full) v2.0"));
    QCOMPARE(ModalQueue::LastStyle(), 0x40u);
    QVERIFY(ModalQueue::LastOwner() == nullptr);
    QCOMPARE(theApp.ExitInstance(), 0);
    // The running instance keeps its lock.
    QCOMPARE(running.m_dwLastError, 0u);
    QVERIFY(running.m_hMutex >= 0);
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
