// The UI toolkit stand-in: dialog units, progress bar rules, the modal service, the worker bridge,
// the key filter, dragging, window placement and the menu button.

#include "platform/folder.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/dialog.h"
#include "toolkit/dialog_units.h"
#include "toolkit/file_names.h"
#include "toolkit/images.h"
#include "toolkit/modal_queue.h"
#include "toolkit/ui_bridge.h"
#include "toolkit/wait_cursor.h"
#include "toolkit/window_place.h"

#include "gate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <climits>
#include <fstream>
#include <future>

using namespace toolkit;

class ToolkitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ModalQueue::SetHeadless(true); }
    void init() { ModalQueue::Reset(); }
    void cleanup();

    void dialogUnits();
    void progressMessages_data();
    void progressMessages();
    void progressScalesWideRanges();
    void messageBoxAnswersFromQueue();
    void unansweredModalTakesDefault();
    void messageBoxHasRoomForCaption_data();
    void messageBoxHasRoomForCaption();
    void pathBytesOfShownPaths();
    void bridgeRunsCallsOnTheUserInterfaceThread();
    void bridgeDropsCallsWhenClosing();
    void pageIsDeletedOnlyAfterItsWorker();
    void progressTargetFromWorker();
    void bridgeServesWorkerDuringModalLoop();
    void returnAndEscapeDoNothing();
    void closeRequestGoesToHandler();
    void dragByBackground();
    void centredPlace_data();
    void centredPlace();
    void dialogsArePlacedBeforeTheyShow();
    void menuButtonReportsChoice();
    void listRemovesSelectedItems();
    void hotImagesFollowTheMouse();
    void waitCursorStepsAsideForModals();
    void iconButtonDrawsKeyboardFocus();
};

// Posted deferred deletions are delivered first, so widgets freed with deleteLater are gone before
// the leak check. After that, no worker may still run, every queued answer must have been used and
// no modal may have gone unanswered.
void ToolkitTest::cleanup() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(AliveWorkers(), 0);
    QVERIFY(ModalQueue::AllAnswersTaken());
    QCOMPARE(ModalQueue::Unanswered(), 0);
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window leaked");
}

void ToolkitTest::dialogUnits() {
    // A bottom-row button and a whole page of the templates.
    QCOMPARE(DluRect(400, 278, 55, 18), QRect(600, 452, 83, 29));
    QCOMPARE(DluRect(0, 0, 520, 49), QRect(0, 0, 780, 80));
    // 300 vertical units give 487.5, which rounds to the 488-pixel client height checked below.
    Dialog page("IDD_TEST", 520, 300, Dialog::Frame::Page, nullptr);
    QCOMPARE(page.Client()->size(), QSize(780, 488));
    QCOMPARE(page.size(), QSize(782, 490)); // a one-pixel border round the client area
    QVERIFY(page.windowFlags() & Qt::FramelessWindowHint);
}

// A script of page messages: 'R' = UM_PROGRESS_RANGE(a, b), 'P' = UM_PROGRESS_POS(a).
struct ProgressStep {
    char message;
    // For 'R' this is the low end of the range and for 'P' the position. b is read only for 'R',
    // as the high end.
    std::uint64_t a;
    std::int64_t b;
};
// Registers the list type so QTest can carry it in a data column.
Q_DECLARE_METATYPE(QList<ProgressStep>)

void ToolkitTest::progressMessages_data() {
    QTest::addColumn<QList<ProgressStep>>("steps");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("position") << QList<ProgressStep>{{'R', 0, 1000}, {'P', 400, 0}} << 0 << 1000 << 400;
    // A position of zero after a real one leaves the bar where it was, so the value stays 400.
    QTest::newRow("zero ignored") << QList<ProgressStep>{{'R', 0, 1000}, {'P', 400, 0}, {'P', 0, 0}} << 0
                                  << 1000 << 400;
    // A new range message puts the value back to 0, even when the bounds are unchanged.
    QTest::newRow("range resets") << QList<ProgressStep>{{'R', 0, 1000}, {'P', 400, 0}, {'R', 0, 1000}} << 0
                                  << 1000 << 0;
    QTest::newRow("above clamps") << QList<ProgressStep>{{'R', 0, 1000}, {'P', 2000, 0}} << 0 << 1000 << 1000;
    // An empty range 0..0 becomes 0..1 and the position 5 then leaves the value at 0.
    QTest::newRow("empty range") << QList<ProgressStep>{{'R', 0, 0}, {'P', 5, 0}} << 0 << 1 << 0;
    // The range is shifted to start at zero: 10..20 becomes 0..10, and position 15 shows as 15 −
    // 10 = 5.
    QTest::newRow("low above zero") << QList<ProgressStep>{{'R', 10, 20}, {'P', 15, 0}} << 0 << 10 << 5;
    // A position below the low end clamps to the shifted minimum, 0.
    QTest::newRow("below low clamps") << QList<ProgressStep>{{'R', 10, 20}, {'P', 3, 0}} << 0 << 10 << 0;
}

void ToolkitTest::progressMessages() {
    QFETCH(QList<ProgressStep>, steps);
    ProgressCtrl bar;
    // Messages are applied in script order, because each range message resets what earlier
    // positions set.
    for (const ProgressStep &step : steps) {
        if (step.message == 'R') {
            bar.OnProgressRange(step.a, step.b);
        } else {
            bar.OnProgressPos(step.a);
        }
    }
    QTEST(bar.minimum(), "minimum");
    QTEST(bar.maximum(), "maximum");
    QTEST(bar.value(), "value");
}

void ToolkitTest::progressScalesWideRanges() {
    // A document of 6 GB: the widget holds ints only.
    ProgressCtrl bar;
    // 6 000 000 000 exceeds INT_MAX, so the bar must scale its range down to fit the widget's int
    // bounds.
    const std::int64_t high = 6'000'000'000LL;
    bar.OnProgressRange(0, high);
    bar.OnProgressPos(static_cast<std::uint64_t>(high / 2));
    // GetPos returns the unscaled 64-bit position, while the widget's value is the scaled one at
    // half its maximum.
    QCOMPARE(bar.GetPos(), high / 2);
    QVERIFY(bar.maximum() > 0);
    QCOMPARE(bar.value(), bar.maximum() / 2);
    // The largest possible position clamps to the maximum instead of overflowing while it is
    // scaled.
    bar.OnProgressPos(UINT64_MAX);
    QCOMPARE(bar.value(), bar.maximum());
}

void ToolkitTest::messageBoxAnswersFromQueue() {
    // Each queued answer is taken by the next modal in order. In headless mode the answer is
    // returned without showing a box.
    ModalQueue::PushAnswer(IDYES);
    QCOMPARE(ModalQueue::MessageBox(nullptr, QStringLiteral("Question?"), MB_YESNO | MB_ICONQUESTION), IDYES);
    QCOMPARE(ModalQueue::LastText(), QStringLiteral("Question?"));
    QCOMPARE(ModalQueue::LastCaption(), QStringLiteral("Korvanel Dotm Repair(Full) v2.0"));
    // Under the Win32 values, 0x24 is MB_YESNO | MB_ICONQUESTION, so the style is recorded exactly
    // as passed.
    QCOMPARE(ModalQueue::LastStyle(), 0x24u);

    // The check-box variant gives the button's id only when the box was ticked.
    int checkResult = -1;
    ModalQueue::PushAnswer(IDOK, true);
    // The second PushAnswer argument is the check-box state, and it decides what lands in
    // checkResult.
    QCOMPARE(ModalQueue::MessageBoxWithCheck(nullptr, QStringLiteral("a"), MB_OK | MB_ICONINFORMATION,
                                             QStringLiteral("Do not show again"), &checkResult),
             IDOK);
    QCOMPARE(checkResult, IDOK);
    ModalQueue::PushAnswer(IDOK, false);
    ModalQueue::MessageBoxWithCheck(nullptr, QStringLiteral("b"), MB_OK | MB_ICONINFORMATION,
                                    QStringLiteral("Do not show again"), &checkResult);
    // When the box is unticked the result is 0, even though the call itself still returns IDOK.
    QCOMPARE(checkResult, 0);
    QCOMPARE(ModalQueue::Texts(),
             (QStringList{QStringLiteral("Question?"), QStringLiteral("a"), QStringLiteral("b")}));
}

void ToolkitTest::unansweredModalTakesDefault() {
    // With no queued answer the service logs a warning and takes the default: IDNO for a yes/no
    // box, an empty name for a file dialog.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no answer queued")));
    QCOMPARE(ModalQueue::MessageBox(nullptr, QStringLiteral("q"), MB_YESNO | MB_ICONQUESTION), IDNO);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no answer queued")));
    QCOMPARE(ModalQueue::GetOpenFileName(nullptr, FileDialogSpec{}), QString());
    QCOMPARE(ModalQueue::Unanswered(), 2);
    // Each unanswered modal is counted. Clearing the count here is what lets cleanup's zero check
    // pass.
    ModalQueue::Reset();
}

void ToolkitTest::messageBoxHasRoomForCaption_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("style");
    QTest::addColumn<QString>("checkText");
    QTest::newRow("short notice") << QStringLiteral("Repairing process stopped.")
                                  << (MB_OK | MB_ICONINFORMATION) << QString();
    QTest::newRow("question") << QStringLiteral("Stop?") << (MB_YESNO | MB_ICONQUESTION) << QString();
    QTest::newRow("with check box") << QStringLiteral("x") << (MB_OK | MB_ICONINFORMATION)
                                    << QStringLiteral("Do not show again");
    QTest::newRow("long text") << QStringLiteral(
                                      "Please select valid file path to continue the recovery process.")
                               << (MB_OK | MB_ICONINFORMATION) << QString();
}

// The window manager draws the caption beside its frame buttons (up to four, each about as wide as
// the title bar is high): a box sized to a short text had its caption cut.
void ToolkitTest::messageBoxHasRoomForCaption() {
    QFETCH(QString, text);
    QFETCH(unsigned, style);
    QFETCH(QString, checkText);
    QFont title = QApplication::font("QMdiSubWindowTitleBar");
    title.setBold(true);
    const QFontMetrics metrics(title);
    // Four frame buttons, each about as wide as the title bar is high, are approximated by four
    // line heights of the bold title font.
    const int least = metrics.horizontalAdvance(kProductTitle) + 4 * metrics.height();
    int width = 0;
    // The zero-delay timer fires inside the box's own modal loop, so it can read the real width
    // and then close the box.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box != nullptr) {
            width = box->width();
            box->done(QMessageBox::Ok);
        }
    });
    // Headless mode is off only around this call, so that a real QMessageBox is built. It is
    // switched back on before the check, so a failing QVERIFY2 cannot leave it off.
    ModalQueue::SetHeadless(false);
    int checked = 0;
    ModalQueue::MessageBoxWithCheck(nullptr, text, style, checkText, &checked);
    ModalQueue::SetHeadless(true);
    QVERIFY2(width >= least, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(least)));
}

// A file dialog sees names only as text: a name that is no UTF-8 shows with U+FFFD, and the path's
// bytes are found again in its folders when exactly one name there shows so.
void ToolkitTest::pathBytesOfShownPaths() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = QFile::encodeName(dir.path()).toStdString() + "/";
    for (const char *made : {"d\xE9j\xE0", "d\xE9j\xE0/caf\xE9.dotm", "d\xE9j\xE0/a\xE8.dotm",
                             "d\xE9j\xE0/a\xE9.dotm", "utf\xC3\xA9.dotm", "plain"}) {
        const std::string path = root + made;
        // Names without a dot are made as folders and the rest as empty files.
        const bool folder = std::string(made).find('.') == std::string::npos;
        QVERIFY(folder ? platform::MakeFolder(path) : std::ofstream(path).good());
    }
    // Turns raw bytes into the text a file dialog would show for them.
    const auto shown = [](const std::string &bytes) {
        return QFile::decodeName(QByteArray::fromStdString(bytes));
    };
    struct Case {
        std::string shownAs; // the bytes whose text is looked up
        std::string expect;
    } const cases[] = {
        {root + "d\xE9j\xE0/caf\xE9.dotm", root + "d\xE9j\xE0/caf\xE9.dotm"},     // every bad byte found
        {root + "utf\xC3\xA9.dotm", root + "utf\xC3\xA9.dotm"},                   // UTF-8 as it is
        {root + "d\xE9j\xE0/a\xE8.dotm", root + "d\xE9j\xE0/a\xEF\xBF\xBD.dotm"}, // two show alike
        {root + "missing\xE9.dotm", root + "missing\xEF\xBF\xBD.dotm"},           // none shows so
    };
    for (const Case &c : cases) {
        QCOMPARE(PathBytes(shown(c.shownAs)), c.expect);
    }
    // Relative paths are looked up in the current folder, and made absolute against it.
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Restores the current folder on every way out, including a failed QCOMPARE below.
    const auto restore = qScopeGuard([current] { QDir::setCurrent(current); });
    QCOMPARE(PathBytes(shown("d\xE9j\xE0/caf\xE9.dotm")), std::string("d\xE9j\xE0/caf\xE9.dotm"));
    QCOMPARE(AbsolutePath("plain"), root + "plain");
    QCOMPARE(AbsolutePath("/abs/x.dotm"), std::string("/abs/x.dotm"));
    // An empty path stays empty rather than becoming the current folder.
    QCOMPARE(AbsolutePath(""), std::string());
    platform::RemoveTree(root);
}

void ToolkitTest::bridgeRunsCallsOnTheUserInterfaceThread() {
    UiBridge bridge;
    QThread *uiThread = QThread::currentThread();
    QThread *ranOn = nullptr;
    int result = 0;
    QSignalSpy finished(&bridge, &UiBridge::WorkerFinished);
    // The worker runs on another thread. Send and Ask hand their callables to the user-interface
    // thread, and Ask waits for the returned value.
    QVERIFY(bridge.StartWorker([&] {
        bridge.Send([&] { ranOn = QThread::currentThread(); });
        result = bridge.Ask<int>([] { return 42; }, -1);
    }));
    QVERIFY(bridge.WorkerAlive());
    // A second start while the first worker is alive is refused and returns false.
    QVERIFY(!bridge.StartWorker([] {})); // one worker at a time
    QVERIFY(finished.wait(10000));
    QVERIFY(!bridge.WorkerAlive());
    QCOMPARE(ranOn, uiThread);
    QCOMPARE(result, 42);

    // On the user-interface thread the call runs directly instead of waiting for itself.
    bool direct = false;
    // Called from the user-interface thread itself, Send runs the call at once instead of waiting
    // on the loop that would have to run it.
    QVERIFY(bridge.Send([&] { direct = true; }));
    QVERIFY(direct);
}

void ToolkitTest::bridgeDropsCallsWhenClosing() {
    UiBridge bridge;
    // With closing set, Send from the worker returns false and its call never runs, yet the worker
    // still finishes.
    bridge.SetClosing(true);
    bool ran = false;
    bool sent = true;
    QSignalSpy finished(&bridge, &UiBridge::WorkerFinished);
    QVERIFY(bridge.StartWorker([&] { sent = bridge.Send([&] { ran = true; }); }));
    QVERIFY(finished.wait(10000));
    QVERIFY(!sent);
    QVERIFY(!ran);
}

void ToolkitTest::pageIsDeletedOnlyAfterItsWorker() {
    auto *page = new Dialog("IDD_TEST", 100, 100, Dialog::Frame::Page, nullptr);
    auto *bridge = new UiBridge(page);
    QPointer<Dialog> watch(page);
    // The gate keeps the worker parked, so the deletion is requested while the worker is still
    // alive.
    Gate gate;
    bool cleaned = false;
    QVERIFY(bridge->StartWorker([&gate, bridge] {
        gate.Wait();
        bridge->Send([] {}); // dropped: the page is going away
    }));
    page->show();

    // With a worker alive, DeleteWhenIdle only hides the page and marks its bridge as closing. The
    // deletion itself waits for the worker to end.
    DeleteWhenIdle(page);
    // This does not run before the worker ends, and it has run by the time the page is gone.
    RunWhenIdle([&] { cleaned = true; });
    QVERIFY(!watch.isNull());
    QVERIFY(!page->isVisible());
    QVERIFY(bridge->IsClosing());
    QVERIFY(!cleaned);

    // Opening the gate lets the worker send a call that the closing bridge drops, then end, so the
    // deletion can go ahead.
    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
    QVERIFY(cleaned);

    // With no worker the deletion is immediate.
    auto *idle = new Dialog("IDD_TEST", 100, 100, Dialog::Frame::Page, nullptr);
    QPointer<Dialog> idleWatch(idle);
    DeleteWhenIdle(idle);
    // No event-loop pass is needed: without a worker the page is already gone when DeleteWhenIdle
    // returns.
    QVERIFY(idleWatch.isNull());
}

void ToolkitTest::progressTargetFromWorker() {
    UiBridge bridge;
    ProgressCtrl bar;
    // Makes the bar a platform progress target whose messages reach it through the bridge from the
    // worker thread.
    BridgeProgressTarget target(bridge, bar);
    QSignalSpy finished(&bridge, &UiBridge::WorkerFinished);
    QVERIFY(bridge.StartWorker([&] {
        platform::SendProgress(&target, platform::UM_PROGRESS_RANGE, 0, 1000);
        platform::SendProgress(&target, platform::UM_PROGRESS_POS, 250, 0);
        // A zero position after 250 is ignored, as with direct messages, so the bar keeps 250.
        platform::SendProgress(&target, platform::UM_PROGRESS_POS, 0, 0);
    }));
    QVERIFY(finished.wait(10000));
    QCOMPARE(bar.maximum(), 1000);
    QCOMPARE(bar.value(), 250);
}

void ToolkitTest::bridgeServesWorkerDuringModalLoop() {
    // A message box or the About box runs a loop of its own; a worker's progress must go on.
    UiBridge bridge;
    ProgressCtrl bar;
    BridgeProgressTarget target(bridge, bar);
    QEventLoop modal;
    bool endedInsideModal = false;
    // If the nested loop is still running when the worker finishes, its thousand progress calls
    // were served by that loop rather than waiting for it to end.
    connect(&bridge, &UiBridge::WorkerFinished, &modal, [&] {
        endedInsideModal = modal.isRunning();
        modal.quit();
    });
    QVERIFY(bridge.StartWorker([&] {
        platform::SendProgress(&target, platform::UM_PROGRESS_RANGE, 0, 1000);
        for (std::uint64_t i = 1; i <= 1000; ++i) {
            platform::SendProgress(&target, platform::UM_PROGRESS_POS, i, 0);
        }
    }));
    // A guard: a stuck worker ends the loop after 30 s, and the checks below then fail instead of
    // hanging.
    QTimer::singleShot(30000, &modal, &QEventLoop::quit);
    modal.exec();
    QVERIFY(endedInsideModal);
    QCOMPARE(bar.value(), 1000);
}

void ToolkitTest::returnAndEscapeDoNothing() {
    Dialog page("IDD_TEST", 200, 100, Dialog::Frame::Page, nullptr);
    auto *button =
        page.Place(new QPushButton(QStringLiteral("Next")), 1008, "IDC_BTN_NEXT", DluRect(10, 10, 55, 18));
    QSignalSpy clicked(button, &QPushButton::clicked);
    page.show();
    button->setFocus();
    // Each key goes both to the focused button and to the page, covering the keys a dialog would
    // otherwise use to press a default button or to close.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(button, key);
        QTest::keyClick(&page, key);
    }
    QCOMPARE(clicked.count(), 0);
    QVERIFY(page.isVisible());
    QTest::keyClick(button, Qt::Key_Space); // other keys work as in any dialog
    QCOMPARE(clicked.count(), 1);
}

void ToolkitTest::closeRequestGoesToHandler() {
    class Page : public Dialog {
    public:
        Page() : Dialog("IDD_TEST", 100, 100, Frame::Page, nullptr) {}
        int requests = 0;

    protected:
        void OnCloseRequest() override { ++requests; }
    };
    Page page;
    page.show();
    // close() returns false because the close is refused and handed to OnCloseRequest instead.
    QVERIFY(!page.close()); // what Alt+F4 and the task bar's close do
    QVERIFY(page.isVisible());
    QCOMPARE(page.requests, 1);
}

void ToolkitTest::dragByBackground() {
    Dialog page("IDD_TEST", 200, 100, Dialog::Frame::Page, nullptr);
    page.move(100, 100);
    page.show();
    // Waiting for exposure makes pos() the window's real place before any drag starts.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QPoint start = page.pos();
    QWidget *client = page.Client();
    const auto moveTo = [client](QPoint at, Qt::MouseButtons held) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), client->mapToGlobal(QPointF(at)), Qt::NoButton, held,
                         Qt::NoModifier);
        QApplication::sendEvent(client, &move);
    };
    // A click, however quick, moves nothing, nor does the pointer after it; neither does a press
    // whose pointer stays within the drag distance.
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(50, 50));
    moveTo(QPoint(90, 90), Qt::NoButton);
    QCOMPARE(page.pos(), start);
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(50, 50));
    // One pixel short of the drag distance, so the page must not move yet.
    moveTo(QPoint(50 + QApplication::startDragDistance() - 1, 50), Qt::LeftButton);
    QCOMPARE(page.pos(), start);
    // Beyond it the page follows the pointer from where it was pressed.
    moveTo(QPoint(80, 70), Qt::LeftButton);
    QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(80, 70));
    // The offset is the pointer's whole travel from the press, (80 − 50, 70 − 50) = (30, 20), not
    // only the part beyond the drag distance.
    QCOMPARE(page.pos(), start + QPoint(30, 20));
    moveTo(QPoint(10, 10), Qt::NoButton);
    // After the release, moves with no button held leave the page where the drag ended.
    QCOMPARE(page.pos(), start + QPoint(30, 20));
}

void ToolkitTest::centredPlace_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1280, 900);
    // Centred on the screen: ((1280 − 782)/2, (900 − 490)/2) = (249, 205).
    QTest::newRow("screen") << screen << QSize(782, 490) << QPoint(249, 205);
    // Halves round down: (1280 − 781)/2 = 249.5 → 249 and (900 − 491)/2 = 204.5 → 204.
    QTest::newRow("odd leftover rounds down") << screen << QSize(781, 491) << QPoint(249, 204);
    // Centred on the owner: 100 + (782 − 378)/2 = 302 and 50 + (490 − 82)/2 = 254.
    QTest::newRow("owner") << QRect(100, 50, 782, 490) << QSize(378, 82) << QPoint(302, 254);
    // The owner-centred point (1111, 909) is pulled back so the box fits the bounds: 1280 − 378 =
    // 902 and 900 − 82 = 818.
    QTest::newRow("owner past the right and bottom") << QRect(1100, 800, 400, 300) << QSize(378, 82)
                                                    << QPoint(902, 818);
    // The owner-centred point (−589, −289) clamps to the top-left corner of the bounds.
    QTest::newRow("owner past the left and top") << QRect(-600, -400, 400, 300) << QSize(378, 82)
                                                 << QPoint(0, 0);
    // A size larger than the bounds is pinned to their top-left corner rather than centred
    // off-screen.
    QTest::newRow("larger than the screen") << screen << QSize(1400, 1000) << QPoint(0, 0);
    // Centred in the second screen's bounds: 1280 + (1024 − 782)/2 = 1401 and (768 − 490)/2 = 139.
    QTest::newRow("second screen") << QRect(1280, 0, 1024, 768) << QSize(782, 490) << QPoint(1401, 139);
}

void ToolkitTest::centredPlace() {
    QFETCH(QRect, area);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    // Chooses the screen from the case's x position, so areas from x = 1280 on are checked against
    // the second screen.
    const QRect bounds = area.x() >= 1280 ? QRect(1280, 0, 1024, 768) : QRect(0, 0, 1280, 900);
    QCOMPARE(CentredPlace(area, size, bounds), expected);
}

void ToolkitTest::dialogsArePlacedBeforeTheyShow() {
    const QRect work = QApplication::primaryScreen()->availableGeometry();
    Dialog page("IDD_TEST", 200, 100, Dialog::Frame::Page, nullptr);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // A page with no owner is centred on the primary screen's available area, and the native
    // window already has that geometry when first shown.
    QCOMPARE(page.frameGeometry().center(), work.center());
    QCOMPARE(page.windowHandle()->geometry(), page.geometry());

    Dialog about("IDD_ABOUT", 100, 50, Dialog::Frame::AboutBox, &page);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The About box is centred on its owner page, not on the screen.
    QCOMPARE(about.frameGeometry().center(), page.frameGeometry().center());

    // The place the user gave it stays: a page shown again is not centred again, and a page
    // placed by its caller opens there.
    page.move(page.pos() + QPoint(-40, 30));
    page.hide();
    // Showing the moved page again keeps the place the user gave it.
    page.show();
    QCOMPARE(page.frameGeometry().center(), work.center() + QPoint(-40, 30));
    Dialog next("IDD_TEST", 200, 100, Dialog::Frame::Page, &page);
    next.move(page.pos());
    // A move before the first show counts as the caller's placement, so this page is not centred
    // on its owner.
    next.show();
    QCOMPARE(next.pos(), page.pos());
}

void ToolkitTest::menuButtonReportsChoice() {
    QWidget parent;
    QMenu menu;
    menu.addAction(QStringLiteral("About"))->setData(32773);
    auto *button = new MenuButton(QStringLiteral("Help"), &parent);
    button->SetMenu(&menu);
    QSignalSpy chosen(button, &MenuButton::Chosen);

    // The queued choice is returned as the pick from the popup, so no real menu opens.
    ModalQueue::PushMenuChoice(32773);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->m_nMenuResult, 32773);
    QCOMPARE(chosen.count(), 1);

    ModalQueue::PushMenuChoice(0); // dismissed
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->m_nMenuResult, 0);
    // A dismissed menu sets the result to 0 but does not emit Chosen, so the count stays at 1.
    QCOMPARE(chosen.count(), 1);
}

void ToolkitTest::listRemovesSelectedItems() {
    // The way a page removes every selected item: delete the first selected, search again from the top.
    ListCtrl list;
    list.InsertColumn(0, QStringLiteral("File Name"), 700);
    for (const char *name : {"/a.dotm", "/b.dotm", "/c.dotm"}) {
        list.InsertItem(list.GetItemCount(), QString::fromLatin1(name), 0);
    }
    list.SetItemSelected(0, true);
    list.SetItemSelected(2, true);
    QCOMPARE(list.GetNextSelectedItem(-1), 0);
    QCOMPARE(list.GetNextSelectedItem(0), 2);
    // The search restarts from -1 each time because a delete shifts later rows up. After row 0
    // goes, the old row 2 is row 1, and after that no selected row is left.
    for (int item = list.GetNextSelectedItem(-1); item != -1; item = list.GetNextSelectedItem(-1)) {
        QVERIFY(list.DeleteItem(item));
    }
    QCOMPARE(list.GetItemCount(), 1);
    QCOMPARE(list.GetItemText(0), QStringLiteral("/b.dotm"));
    // The header text set by InsertColumn survives the deletions.
    QCOMPARE(list.headerItem()->text(0), QStringLiteral("File Name"));
    // An index past the end is refused with false and nothing is deleted.
    QVERIFY(!list.DeleteItem(5));
}

void ToolkitTest::hotImagesFollowTheMouse() {
    const QPixmap normal = LoadImage(159);
    const QPixmap hot = LoadImage(160);
    // A build without the images skips the test rather than failing it.
    if (normal.isNull() || hot.isNull()) {
        QSKIP("the program's images are not linked in");
    }
    // A screen scaled 2x gets the twice as large rendering, at the same size on the page.
    const QPixmap sharp = LoadImage(159, 2.0);
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QCOMPARE(sharp.size(), 2 * normal.size());
    // The device-independent size equals the 1x pixmap, so the sharp image takes the same room on
    // the page.
    QCOMPARE(sharp.deviceIndependentSize().toSize(), normal.size());
    QCOMPARE(LoadImage(159, 1.0).toImage(), normal.toImage());
    // Compares by rendering the icon at the picture's size, since an icon cannot be compared with
    // a pixmap directly.
    const auto shows = [](const QIcon &icon, const QPixmap &picture) {
        return icon.pixmap(picture.size()).toImage() == picture.toImage();
    };
    QWidget parent;
    auto *button = new ImageButton(QStringLiteral("Next"), &parent);
    button->m_bRightImage = false;
    button->SetImage(159, 160);
    QCOMPARE(button->layoutDirection(), Qt::LeftToRight); // the picture left of the text
    QCOMPARE(button->iconSize(), normal.size());
    QVERIFY(shows(button->icon(), normal));
    // Enter and leave events are sent directly, so no real pointer is needed.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    QVERIFY(shows(button->icon(), hot));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QVERIFY(shows(button->icon(), normal));

    // Caption buttons: "in" while hovered, "out" otherwise; with no "out" icon, "in" always.
    const auto iconButton = [&parent](int in, int out) {
        auto *button = new IconButton(&parent);
        button->setGeometry(DluRect(0, 0, 18, 14));
        button->SetIcon(in, out);
        button->DrawBorder(false);
        return button;
    };
    auto *caption = iconButton(146, 145);
    const QImage out = caption->grab().toImage();
    QApplication::sendEvent(caption, &enter);
    QVERIFY(caption->IsHot());
    const QImage in = caption->grab().toImage();
    QVERIFY(in != out);
    QApplication::sendEvent(caption, &leave);
    QCOMPARE(caption->grab().toImage(), out);
    // With no "out" icon, the resting button draws exactly like the hovered one.
    QCOMPARE(iconButton(146, 0)->grab().toImage(), in);
}

void ToolkitTest::waitCursorStepsAsideForModals() {
    const auto waitShown = [] {
        return QApplication::overrideCursor() != nullptr &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
    QList<bool> seenByModals;
    // The hook runs as each modal opens and records whether any wait cursor showed at that moment.
    ModalQueue::SetOpenHook([&] { seenByModals.append(waitShown() || WaitCursorShown()); });
    {
        const WaitCursor outer;
        QVERIFY(waitShown());
        {
            // The nested WaitCursor shares the one override, so leaving the inner scope still
            // shows the wait cursor.
            const WaitCursor inner; // nested handlers share one cursor
            ModalQueue::PushFileName(QStringLiteral("/a.dotm"));
            QCOMPARE(ModalQueue::GetOpenFileName(nullptr, {}), QStringLiteral("/a.dotm"));
            QVERIFY(waitShown());
        }
        QVERIFY(waitShown());
        ModalQueue::PushFolder(QStringLiteral("/b"));
        ModalQueue::GetFolder(nullptr, QStringLiteral("Folder"));
        ModalQueue::PushAnswer(IDYES);
        ModalQueue::MessageBox(nullptr, QStringLiteral("Sure?"), MB_YESNO | MB_ICONQUESTION);
        // An MB_OK box needs no queued answer and is not counted as unanswered by cleanup.
        ModalQueue::MessageBox(nullptr, QStringLiteral("Notice"), MB_OK); // answered without the queue
        ModalQueue::PushMenuChoice(0);
        ModalQueue::PopupMenu(nullptr, QPoint());
        QVERIFY(waitShown());
        // A toolkit dialog run modally: the cursor is gone while it is open.
        Dialog dialog("IDD_TEST", 50, 30, Dialog::Frame::AboutBox, nullptr);
        bool busyInDialog = true;
        QTimer::singleShot(0, &dialog, [&] {
            busyInDialog = waitShown();
            dialog.accept();
        });
        dialog.exec();
        QVERIFY(!busyInDialog);
        QVERIFY(waitShown());
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!WaitCursorShown());
    // There is one entry per modal-service call above: the file name, the folder, two message
    // boxes and the menu. Each was taken while the wait cursor was stepped aside.
    QCOMPARE(seenByModals, QList<bool>(5, false));
}

void ToolkitTest::iconButtonDrawsKeyboardFocus() {
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: #202124;"));
    window.resize(120, 40);
    // Caption buttons as the pages set them up: no border, transparent, "out" icon at rest.
    const auto captionButton = [&window](int x) {
        auto *button = new IconButton(&window);
        button->setGeometry(QRect(x, 0, 27, 23));
        button->SetIcon(146, 145);
        button->DrawBorder(false);
        button->DrawTransparent(true);
        return button;
    };
    IconButton *minimize = captionButton(0);
    IconButton *close = captionButton(30);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Showing the window gives the first button focus. Clearing it makes the first grab the true
    // unfocused look.
    minimize->clearFocus(); // the window's first focus

    const QImage unfocused = minimize->grab().toImage();
    minimize->setFocus(Qt::TabFocusReason);
    QVERIFY(minimize->hasFocus());
    // Focus by Tab must show the mark, so this grab differs from the unfocused one.
    QVERIFY(minimize->ShowsFocus());
    const QImage focused = minimize->grab().toImage();
    QVERIFY(focused != unfocused);
    // Tab carries the mark on to the next button.
    QTest::keyClick(minimize, Qt::Key_Tab);
    QVERIFY(close->hasFocus());
    QVERIFY(close->ShowsFocus());
    // The mark leaves the button that Tab moved away from, and its image is back to the unfocused
    // one.
    QCOMPARE(minimize->grab().toImage(), unfocused);
    // A click gives focus without a mark.
    minimize->setFocus(Qt::MouseFocusReason);
    // Focus by mouse gives focus without drawing the mark.
    QVERIFY(!minimize->ShowsFocus());
    QCOMPARE(minimize->grab().toImage(), unfocused);
}

QTEST_MAIN(ToolkitTest)
#include "toolkit_test.moc"
