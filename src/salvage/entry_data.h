#pragma once

// The data phase of an entry (a stored copy or a raw DEFLATE decode into its open output file) and
// the helper threads that run it beside the salvager's own thread. Internal to the salvager.

#include "platform/file.h"
#include "platform/progress.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace salvage_detail {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd = -1);

private:
    int m_fd;
};

// The bytes all output files of one call may still take; shared by the helper threads.
struct OutputBudget {
    explicit OutputBudget(std::uint64_t limit) : limit(limit) {}
    const std::uint64_t limit;
    std::atomic<std::uint64_t> reserved{0};
};

// One entry's data: `compressed` bytes of the package from `at` into `out`.
struct DataJob {
    const platform::File *package = nullptr; // read with ReadAt, so that several jobs share it
    std::uint64_t at = 0;
    std::uint16_t method = 0; // 8: DEFLATE, decoded whatever the sizes; others by the sizes
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    UniqueFd out;
    std::string key;                            // the output path below the destination
    const platform::RunFlag *running = nullptr; // read at each restart on damaged data
    std::uint64_t maxRestarts = 0;
    bool untilError = false; // DEFLATE data of unknown length: the first error ends it, no restart
};

// DEFLATE (method 8): raw DEFLATE in 16 KB pieces, restarted one byte after the start of the piece
// on a data error (none with untilError), the output compared with the uncompressed size only after
// each piece. Other methods: equal sizes are a copy in fixed chunks, different ones a decode. The end
// of the stream or of the package (a cut one), a read error, a failed write, the used-up budget, a
// cleared run flag at a restart or the job's most restarts end the entry.
struct DataEnd {
    // The package position past the last byte of a DEFLATE stream that ended, or past the last byte
    // read when the package ended before the stream; 0 otherwise.
    std::uint64_t end = 0;
    std::uint64_t read = 0; // bytes of the package read
};
DataEnd WriteEntryData(const DataJob &job, OutputBudget &budget);

// Runs data jobs on helper threads, at most one job per thread at a time, so that decoding overlaps
// with the reading of the next headers. Jobs for the same output path never overlap. Without helper
// threads a job runs on the caller's thread.
class DataWorkers {
public:
    DataWorkers(unsigned threads, OutputBudget &budget);
    ~DataWorkers();
    DataWorkers(const DataWorkers &) = delete;
    DataWorkers &operator=(const DataWorkers &) = delete;

    // Hands the job to a free thread, waiting for one if all are busy.
    void Run(DataJob job);
    // Runs the job on the caller's thread; WriteEntryData's result.
    DataEnd RunHere(DataJob job);
    // Waits until no job for this output path is queued or running.
    void WaitForKey(const std::string &key);
    // Waits until every job handed over has ended.
    void Finish();

private:
    void Loop();

    OutputBudget &m_budget;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<DataJob> m_queue;
    std::multiset<std::string> m_busyKeys;
    std::size_t m_running = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

} // namespace salvage_detail
