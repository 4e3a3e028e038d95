#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// Message ids a worker sends to its page, as the pages expect them.
constexpr unsigned kWmUser = 0x0400;
constexpr unsigned UM_PROGRESS_RANGE = kWmUser + 151; // reset to 0, range wParam..lParam
constexpr unsigned UM_PROGRESS_POS = kWmUser + 152;   // position wParam; 0 is ignored by pages

// The page side of a run: one synchronous send, like the window system's SendMessage. Values are
// raw and 64-bit: the core never clamps, the page scales and clamps for its bar.
// Called from the worker thread; an implementation hands the message to the UI thread and waits.
class ProgressTarget {
public:
    virtual ~ProgressTarget() = default;
    virtual void Send(unsigned message, std::uint64_t wParam, std::int64_t lParam) = 0;
};

// A null target sends nothing.
inline void SendProgress(ProgressTarget *target, unsigned message, std::uint64_t wParam,
                         std::int64_t lParam) {
    if (target != nullptr) {
        target->Send(message, wParam, lParam);
    }
}

// The run-in-progress flag: 1 while a run may go on, 0 once the user stopped it. Owned by the
// application object; the core only reads it.
using RunFlag = std::atomic<int>;

inline bool IsRunning(const RunFlag &flag) { return flag.load(std::memory_order_relaxed) != 0; }

} // namespace platform
