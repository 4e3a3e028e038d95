#pragma once

#include <future>

// Releases a waiting worker on every way out of a test.
class Gate {
public:
    ~Gate() { Open(); }
    void Open() {
        if (!m_open) {
            m_open = true;
            m_promise.set_value();
        }
    }
    void Wait() { m_future.wait(); }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_future = m_promise.get_future().share();
    bool m_open = false;
};
