#pragma once

#include "platform/progress.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <thread>

namespace toolkit {

class ProgressCtrl;

// The way between a page and its worker thread. Widgets live on the user-interface thread, so a
// worker asks the bridge to run each step there and waits for it, like the window system's
// synchronous send. The user-interface thread never waits for a worker: it learns of the worker's
// end by an event, and until then the page counts as busy (no deletion, no quit, no clean-up).
class UiBridge : public QObject {
    Q_OBJECT
public:
    // Made on the user-interface thread, usually as a child of its page.
    explicit UiBridge(QObject *parent = nullptr);
    ~UiBridge() override;

    // Runs call on the user-interface thread and returns when it is done. Called on that thread
    // it runs directly (a blocking hand-over to oneself would never return). Once the bridge is
    // closing it does nothing and returns false.
    bool Send(const std::function<void()> &call);
    // Send for a call with a result; fallback when the call was dropped.
    template <class Result> Result Ask(const std::function<Result()> &call, Result fallback) {
        Result result = fallback;
        Send([&] { result = call(); });
        return result;
    }

    // A closing bridge drops every later Send: a worker of a page that is going away runs on to
    // its end without touching the page.
    void SetClosing(bool closing) { m_closing.store(closing); }
    bool IsClosing() const { return m_closing.load(); }

    // Starts body on a new thread. From this call until the worker's end has been handled on the
    // user-interface thread the worker counts as alive; then finished runs there and
    // WorkerFinished is emitted. false (nothing started) when this bridge's worker is still alive
    // or no thread can be made. User-interface thread only.
    bool StartWorker(std::function<void()> body, std::function<void()> finished = {});
    bool WorkerAlive() const { return m_alive; }

signals:
    void WorkerFinished();

private:
    void OnWorkerEnded();

    std::atomic<bool> m_closing{false};
    bool m_alive = false;
    std::thread m_thread;
    std::function<void()> m_finished;
};

// Application-wide rules of the user-interface thread.
int AliveWorkers();
// true when a worker of a bridge at or below object is alive.
bool WorkerAliveUnder(const QObject *object);
// Runs action now when no worker is alive, else once the last one has ended (in request order).
void RunWhenIdle(std::function<void()> action);
// Deletes object (with what it owns) now, or, while one of its workers is alive, hides its windows,
// closes its bridges and deletes it once no worker is alive.
void DeleteWhenIdle(QObject *object);
// Ends the application's event loop once no worker is alive; bridges close meanwhile.
void QuitWhenIdle();

// The page side of a run's two progress messages, through the page's bridge to its bar.
class BridgeProgressTarget final : public platform::ProgressTarget {
public:
    BridgeProgressTarget(UiBridge &bridge, ProgressCtrl &bar);
    void Send(unsigned message, std::uint64_t wParam, std::int64_t lParam) override;

private:
    UiBridge &m_bridge;
    QPointer<ProgressCtrl> m_bar;
};

} // namespace toolkit
