#include "toolkit/ui_bridge.h"

#include "toolkit/controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace toolkit {
namespace {

// User-interface thread only.
struct Registry {
    int aliveWorkers = 0;
    std::vector<UiBridge *> bridges;
    std::deque<std::function<void()>> waiting;
};

Registry &Shared() {
    static Registry registry;
    return registry;
}

void RunWaiting() {
    Registry &r = Shared();
    while (r.aliveWorkers == 0 && !r.waiting.empty()) {
        std::function<void()> action = std::move(r.waiting.front());
        r.waiting.pop_front();
        action();
    }
}

bool OnUserInterfaceThread(const QObject &object) {
    return QThread::currentThread() == object.thread();
}

// Bridges at or below object.
std::vector<UiBridge *> BridgesUnder(QObject *object) {
    std::vector<UiBridge *> found;
    if (auto *bridge = qobject_cast<UiBridge *>(object)) {
        found.push_back(bridge);
    }
    const auto children = object->findChildren<UiBridge *>();
    found.insert(found.end(), children.begin(), children.end());
    return found;
}

void HideWindowsOf(QWidget *widget) {
    widget->hide();
    const auto windows = widget->findChildren<QWidget *>();
    for (QWidget *window : windows) {
        if (window->isWindow()) {
            window->hide();
        }
    }
}

// What the application does when it is to end while workers live: their runs are told to stop,
// the user sees no window of them any more, and their pages are left alone.
void StopLiveWorkers() {
    if (AliveWorkers() == 0) {
        return;
    }
    for (UiBridge *bridge : Shared().bridges) {
        if (bridge->WorkerAlive() && bridge->RunFlag() != nullptr) {
            bridge->RunFlag()->store(0);
        }
    }
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        window->hide();
    }
    for (UiBridge *bridge : Shared().bridges) {
        bridge->SetClosing(true);
    }
}

} // namespace

UiBridge::UiBridge(QObject *parent) : QObject(parent) {
    Shared().bridges.push_back(this);
}

UiBridge::~UiBridge() {
    auto &bridges = Shared().bridges;
    std::erase(bridges, this);
    if (!m_thread.joinable()) {
        return;
    }
    qWarning("toolkit: a bridge went away under its worker");
    m_closing.store(true);
    m_finished = nullptr;
    disconnect(this, &UiBridge::WorkerFinished, nullptr, nullptr);
    if (QCoreApplication::instance() == nullptr) {
        // No event loop can serve the worker any more; it must not be waited for.
        m_thread.detach();
        --Shared().aliveWorkers;
        return;
    }
    // The worker may be waiting in Send: serve it (its calls are dropped) until its body is over.
    while (!m_bodyDone.load()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_alive) {
        m_alive = false;
        --Shared().aliveWorkers;
    }
}

bool UiBridge::Send(const std::function<void()> &call) {
    if (m_closing.load()) {
        return false;
    }
    if (OnUserInterfaceThread(*this)) {
        call();
        return true;
    }
    FlushProgress();
    bool ran = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            if (!m_closing.load()) {
                call();
                ran = true;
            }
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

void UiBridge::FlushProgress() {
    for (BridgeProgressTarget *target : m_targets) {
        target->BeforeOtherCall();
    }
}

bool UiBridge::StartWorker(std::function<void()> body, std::function<void()> finished) {
    if (m_alive) {
        return false;
    }
    m_finished = std::move(finished);
    m_bodyDone.store(false);
    try {
        m_thread = std::thread([this, body = std::move(body)]() mutable {
            try {
                body();
            } catch (...) {
                // No exception leaves a worker; the run simply ends.
            }
            // The last position of a run reaches its page before the run's end does.
            FlushProgress();
            // Whatever the run holds goes before its end is announced.
            body = nullptr;
            QMetaObject::invokeMethod(
                this, [this] { OnWorkerEnded(); }, Qt::QueuedConnection);
            m_bodyDone.store(true);
        });
    } catch (...) {
        m_finished = nullptr;
        return false;
    }
    m_alive = true;
    ++Shared().aliveWorkers;
    return true;
}

void UiBridge::OnWorkerEnded() {
    if (!m_alive) {
        return;
    }
    // Not a wait for the worker: its run is over and it has announced its end; only the thread's
    // own exit is left, which waits for nothing of this thread.
    m_thread.join();
    m_alive = false;
    --Shared().aliveWorkers;
    // Whatever the callback or the signal's receivers do, this bridge stays until they return:
    // DeleteWhenIdle defers while m_inWorkerEnd holds.
    m_inWorkerEnd = true;
    if (m_finished) {
        std::function<void()> finished = std::move(m_finished);
        m_finished = nullptr;
        finished();
    }
    emit WorkerFinished();
    m_inWorkerEnd = false;
    RunWaiting();
}

int AliveWorkers() {
    return Shared().aliveWorkers;
}

void RunWhenIdle(std::function<void()> action) {
    Shared().waiting.push_back(std::move(action));
    RunWaiting();
}

void DeleteWhenIdle(QObject *object) {
    if (object == nullptr) {
        return;
    }
    const auto bridges = BridgesUnder(object);
    const bool busy = std::any_of(bridges.begin(), bridges.end(),
                                  [](const UiBridge *b) { return b->WorkerAlive() || b->InWorkerEnd(); });
    if (!busy) {
        delete object;
        return;
    }
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        HideWindowsOf(widget);
    }
    for (UiBridge *bridge : bridges) {
        bridge->SetClosing(true);
    }
    // From the event loop: the worker's end may be being handled inside one of these objects.
    RunWhenIdle([target = QPointer<QObject>(object)] {
        if (!target.isNull()) {
            target->deleteLater();
        }
    });
}

void QuitWhenIdle(std::chrono::milliseconds grace) {
    StopLiveWorkers();
    // Whichever comes first ends the loop; the other then does nothing.
    auto pending = std::make_shared<bool>(true);
    const auto quit = [pending] {
        if (*pending) {
            *pending = false;
            QCoreApplication::exit(0);
        }
    };
    RunWhenIdle(quit);
    if (*pending) {
        QTimer::singleShot(grace, QCoreApplication::instance(), quit);
    }
}

bool ServeUntilIdle(std::chrono::milliseconds limit) {
    StopLiveWorkers();
    const bool unlimited = limit == std::chrono::milliseconds::max();
    QElapsedTimer waited;
    waited.start();
    while (AliveWorkers() > 0) {
        qint64 wait = 50;
        if (!unlimited) {
            wait = std::min<qint64>(wait, limit.count() - waited.elapsed());
            if (wait <= 0) {
                break;
            }
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, static_cast<int>(wait));
    }
    return AliveWorkers() == 0;
}

BridgeProgressTarget::BridgeProgressTarget(UiBridge &bridge, ProgressCtrl &bar)
    : m_bridge(bridge), m_bar(&bar) {
    m_bridge.m_targets.push_back(this);
}

BridgeProgressTarget::~BridgeProgressTarget() {
    Flush();
    std::erase(m_bridge.m_targets, this);
}

void BridgeProgressTarget::Send(unsigned message, std::uint64_t wParam, std::int64_t lParam) {
    if (message == platform::UM_PROGRESS_RANGE) {
        Flush();
        SendRange(wParam, lParam);
        return;
    }
    if (message != platform::UM_PROGRESS_POS || wParam == 0) {
        // The page ignores position 0 and knows no other message.
        return;
    }
    if (!m_shownSinceRange) {
        SendPos(wParam);
        return;
    }
    if (PixelOf(wParam) != m_shownPixel && Clock::now() - m_shownAt >= kMinInterval) {
        SendPos(wParam);
        return;
    }
    m_pending = true;
    m_pendingPos = wParam;
}

void BridgeProgressTarget::Flush() {
    if (m_pending) {
        SendPos(m_pendingPos);
    }
}

void BridgeProgressTarget::BeforeOtherCall() {
    Flush();
    m_shownSinceRange = false;
}

void BridgeProgressTarget::SendRange(std::uint64_t low, std::int64_t high) {
    ++m_roundTrips;
    int width = 0;
    m_bridge.Send([&] {
        if (m_bar.isNull()) {
            return;
        }
        m_bar->OnProgressRange(low, high);
        width = m_bar->width();
    });
    m_low = static_cast<std::int64_t>(std::min<std::uint64_t>(low, INT64_MAX));
    m_high = high;
    m_widthPx = width;
    m_shownSinceRange = false;
}

void BridgeProgressTarget::SendPos(std::uint64_t position) {
    m_pending = false;
    ++m_roundTrips;
    m_bridge.Send([&] {
        if (!m_bar.isNull()) {
            m_bar->OnProgressPos(position);
        }
    });
    m_shownSinceRange = true;
    m_shownPixel = PixelOf(position);
    m_shownAt = Clock::now();
}

std::int64_t BridgeProgressTarget::PixelOf(std::uint64_t position) const {
    if (m_high <= m_low) {
        return 0;
    }
    const auto pos =
        std::clamp(static_cast<std::int64_t>(std::min<std::uint64_t>(position, INT64_MAX)), m_low, m_high);
    const auto offset = static_cast<__int128>(pos) - m_low;
    const auto span = static_cast<__int128>(m_high) - m_low;
    return static_cast<std::int64_t>(offset * m_widthPx / span);
}

} // namespace toolkit
