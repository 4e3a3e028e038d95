#include "toolkit/ui_bridge.h"

#include "toolkit/controls.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <deque>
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

} // namespace

UiBridge::UiBridge(QObject *parent) : QObject(parent) {
    Shared().bridges.push_back(this);
}

UiBridge::~UiBridge() {
    auto &bridges = Shared().bridges;
    std::erase(bridges, this);
    if (m_thread.joinable()) {
        // Never reached through the pages, which are deleted only when idle. Joining here could
        // wait for ever on a worker that waits for this thread.
        qWarning("toolkit: a page went away under its worker");
        m_closing.store(true);
        m_thread.detach();
        --Shared().aliveWorkers;
    }
}

bool UiBridge::Send(const std::function<void()> &call) {
    if (m_closing.load()) {
        return false;
    }
    if (QThread::currentThread() == thread()) {
        call();
        return true;
    }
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

bool UiBridge::StartWorker(std::function<void()> body, std::function<void()> finished) {
    if (m_alive) {
        return false;
    }
    m_finished = std::move(finished);
    try {
        m_thread = std::thread([this, body = std::move(body)]() mutable {
            try {
                body();
            } catch (...) {
                // No exception leaves a worker; the run simply ends.
            }
            // Whatever the run holds goes before its end is announced.
            body = nullptr;
            QMetaObject::invokeMethod(
                this, [this] { OnWorkerEnded(); }, Qt::QueuedConnection);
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
    // Not a wait for the worker: its run is over and it has announced its end; only the thread's
    // own exit is left, which waits for nothing of this thread.
    m_thread.join();
    m_alive = false;
    --Shared().aliveWorkers;
    if (m_finished) {
        std::function<void()> finished = std::move(m_finished);
        m_finished = nullptr;
        finished();
    }
    emit WorkerFinished();
    RunWaiting();
}

int AliveWorkers() {
    return Shared().aliveWorkers;
}

bool WorkerAliveUnder(const QObject *object) {
    if (const auto *bridge = qobject_cast<const UiBridge *>(object);
        bridge != nullptr && bridge->WorkerAlive()) {
        return true;
    }
    const auto bridges = object->findChildren<UiBridge *>();
    for (const UiBridge *bridge : bridges) {
        if (bridge->WorkerAlive()) {
            return true;
        }
    }
    return false;
}

void RunWhenIdle(std::function<void()> action) {
    Shared().waiting.push_back(std::move(action));
    RunWaiting();
}

void DeleteWhenIdle(QObject *object) {
    if (object == nullptr) {
        return;
    }
    if (!WorkerAliveUnder(object)) {
        delete object;
        return;
    }
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        widget->hide();
        const auto windows = widget->findChildren<QWidget *>();
        for (QWidget *window : windows) {
            if (window->isWindow()) {
                window->hide();
            }
        }
    }
    const auto bridges = object->findChildren<UiBridge *>();
    for (UiBridge *bridge : bridges) {
        bridge->SetClosing(true);
    }
    // Later: the last worker's end is being handled inside one of these objects.
    RunWhenIdle([target = QPointer<QObject>(object)] {
        if (!target.isNull()) {
            target->deleteLater();
        }
    });
}

void QuitWhenIdle() {
    if (AliveWorkers() != 0) {
        for (UiBridge *bridge : Shared().bridges) {
            bridge->SetClosing(true);
        }
    }
    RunWhenIdle([] { QCoreApplication::exit(0); });
}

BridgeProgressTarget::BridgeProgressTarget(UiBridge &bridge, ProgressCtrl &bar)
    : m_bridge(bridge), m_bar(&bar) {}

void BridgeProgressTarget::Send(unsigned message, std::uint64_t wParam, std::int64_t lParam) {
    m_bridge.Send([&] {
        if (m_bar.isNull()) {
            return;
        }
        if (message == platform::UM_PROGRESS_RANGE) {
            m_bar->OnProgressRange(wParam, lParam);
        } else if (message == platform::UM_PROGRESS_POS) {
            m_bar->OnProgressPos(wParam);
        }
    });
}

} // namespace toolkit
