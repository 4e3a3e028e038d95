#pragma once

#include "platform/progress.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace toolkit {

class BridgeProgressTarget;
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
    // Never reached with a live worker through the pages (DeleteWhenIdle, ServeUntilIdle). Should it
    // be, the bridge closes and serves events until the worker's body has ended.
    ~UiBridge() override;

    // Runs call on the user-interface thread and returns when it is done. Called on that thread
    // it runs directly (a blocking hand-over to oneself would never return). Once the bridge is
    // closing it does nothing and returns false. From a worker, progress positions held back by
    // this bridge's progress targets go first, so the page sees every step in the worker's order.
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

    // The run flag this bridge's workers obey (not owned; null: none). Quitting with a live worker
    // clears it so that the run ends soon.
    void SetRunFlag(platform::RunFlag *flag) { m_runFlag = flag; }
    platform::RunFlag *RunFlag() const { return m_runFlag; }

    // Starts body on a new thread. From this call until the worker's end has been handled on the
    // user-interface thread the worker counts as alive; then finished runs there and
    // WorkerFinished is emitted. false (nothing started) when this bridge's worker is still alive
    // or no thread can be made. User-interface thread only.
    bool StartWorker(std::function<void()> body, std::function<void()> finished = {});
    bool WorkerAlive() const { return m_alive; }
    // true while the end of this bridge's worker is being handled (finished, WorkerFinished).
    bool InWorkerEnd() const { return m_inWorkerEnd; }

signals:
    void WorkerFinished();

private:
    friend class BridgeProgressTarget;
    void OnWorkerEnded();
    void FlushProgress();

    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_bodyDone{false};
    bool m_alive = false;
    bool m_inWorkerEnd = false;
    platform::RunFlag *m_runFlag = nullptr;
    std::thread m_thread;
    std::function<void()> m_finished;
    // The targets of the worker that sends through this bridge; worker thread only while it lives.
    std::vector<BridgeProgressTarget *> m_targets;
};

// Application-wide rules of the user-interface thread.
int AliveWorkers();
// Runs action now when no worker is alive, else once the last one has ended (in request order).
void RunWhenIdle(std::function<void()> action);
// Deletes object (with what it owns): at once when no worker below it is alive and none of its
// bridges is handling a worker's end; else hides its windows, closes its bridges and deletes it
// later, from the event loop, once no worker is alive. Safe from a "finished" callback.
void DeleteWhenIdle(QObject *object);
// How long a quit waits for a worker still in a step that does not poll the run flag.
inline constexpr std::chrono::milliseconds kQuitGrace{500};
// Ends the application's event loop once no worker is alive, or after grace even then. With a live
// worker, its run flag is cleared, every window hidden and every bridge closed meanwhile.
void QuitWhenIdle(std::chrono::milliseconds grace = kQuitGrace);
// Called after the application's event loop has ended: serves events until no worker is alive
// (with the same stop, hide and close as QuitWhenIdle), so that no page is deleted under its worker.
// false when a worker still lives after limit: its pages must then never be deleted.
bool ServeUntilIdle(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

// The page side of a run's two progress messages, through the page's bridge to its bar. Every
// range goes to the page, and so do the first and the last position after it; a position that
// would not move the bar by a pixel, or comes within kMinInterval of the last one shown, is held
// back and sent only when a later message, another call of the bridge or the target's end needs
// it. The page ends in the state that sending every message would give. One worker uses a target
// at a time; it is made and destroyed while no worker uses it (or on that worker).
class BridgeProgressTarget final : public platform::ProgressTarget {
public:
    static constexpr std::chrono::milliseconds kMinInterval{8};

    BridgeProgressTarget(UiBridge &bridge, ProgressCtrl &bar);
    ~BridgeProgressTarget() override;
    BridgeProgressTarget(const BridgeProgressTarget &) = delete;
    BridgeProgressTarget &operator=(const BridgeProgressTarget &) = delete;

    void Send(unsigned message, std::uint64_t wParam, std::int64_t lParam) override;
    // Sends a held-back position now.
    void Flush();
    // Round trips made to the page; for tests and benchmarks.
    std::uint64_t RoundTrips() const { return m_roundTrips; }

private:
    friend class UiBridge;
    using Clock = std::chrono::steady_clock;
    // Before another call of the bridge: the held position goes first, and the next one is sent
    // whatever it is, since the call may have changed the bar.
    void BeforeOtherCall();
    void SendRange(std::uint64_t low, std::int64_t high);
    void SendPos(std::uint64_t position);
    // The bar pixel position would be drawn at, in the range and width seen at the last range.
    std::int64_t PixelOf(std::uint64_t position) const;

    UiBridge &m_bridge;
    QPointer<ProgressCtrl> m_bar;
    std::int64_t m_low = 0;
    std::int64_t m_high = 0;
    int m_widthPx = 0;
    bool m_shownSinceRange = false;
    std::int64_t m_shownPixel = 0;
    Clock::time_point m_shownAt{};
    bool m_pending = false;
    std::uint64_t m_pendingPos = 0;
    std::uint64_t m_roundTrips = 0;
};

} // namespace toolkit
