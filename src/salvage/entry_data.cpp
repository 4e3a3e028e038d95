#include "salvage/entry_data.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <unistd.h>

namespace salvage_detail {

namespace {

constexpr std::size_t kPiece = 16384;         // inflate input and output pieces
constexpr std::size_t kCopyChunk = 64 * 1024; // stored data is copied through this much memory
constexpr std::uint16_t kDeflated = 8;

// The package seen from one job: its own position over reads that several jobs share.
class PackageReader {
public:
    PackageReader(const platform::File &file, std::uint64_t position) : m_file(file), m_position(position) {}
    std::uint64_t Position() const { return m_position; }
    void Seek(std::uint64_t position) { m_position = position; }
    // Bytes read (fewer at the end), or -1 when the system read fails.
    std::int64_t Read(unsigned char *buffer, std::size_t count) {
        const std::int64_t got = m_file.ReadAt(m_position, buffer, count);
        if (got > 0) {
            m_position += static_cast<std::uint64_t>(got);
        }
        return got;
    }

private:
    const platform::File &m_file;
    std::uint64_t m_position;
};

// Writes within the budget. false ends the entry's data: the budget is used up or the write failed
// (a full disk).
bool Emit(int out, const unsigned char *data, std::size_t count, OutputBudget &budget) {
    const std::uint64_t before = budget.reserved.fetch_add(count);
    const std::uint64_t room = before >= budget.limit ? 0 : budget.limit - before;
    std::size_t allowed = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
    const bool whole = allowed == count;
    while (allowed > 0) {
        const ssize_t put = ::write(out, data, allowed);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        allowed -= static_cast<std::size_t>(put);
    }
    return whole;
}

void CopyStored(PackageReader &in, int out, std::uint64_t size, OutputBudget &budget) {
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[kCopyChunk]);
    while (size > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyChunk));
        const std::int64_t got = in.Read(chunk.get(), want);
        if (got <= 0 || !Emit(out, chunk.get(), static_cast<std::size_t>(got), budget)) {
            return;
        }
        size -= static_cast<std::uint64_t>(got);
    }
}

struct InflateStream {
    z_stream stream{};
    bool live = false;

    bool Init() {
        stream = z_stream{};
        live = inflateInit2(&stream, -MAX_WBITS) == Z_OK; // raw DEFLATE, 32 KB window
        return live;
    }
    // A fresh stream as Init gives, without freeing and allocating the state again.
    bool Reset() { return live && inflateReset(&stream) == Z_OK; }
    void End() {
        if (live) {
            inflateEnd(&stream);
            live = false;
        }
    }
    ~InflateStream() { End(); }
};

// Returns WriteEntryData's end position.
std::uint64_t Inflate(PackageReader &in, int out, const DataJob &job, OutputBudget &budget) {
    const std::uint64_t compressed = job.compressed;
    const std::uint64_t uncompressed = job.uncompressed;
    const std::uint64_t pieces = compressed / kPiece;
    const std::uint64_t tail = compressed % kPiece;
    if (pieces == 0 && (tail == 0 || uncompressed == 0)) {
        return 0;
    }
    InflateStream z;
    if (!z.Init()) {
        return 0;
    }
    std::unique_ptr<unsigned char[]> input(new unsigned char[kPiece]);
    std::unique_ptr<unsigned char[]> output(new unsigned char[kPiece]);
    std::uint64_t consumed = 0;
    std::uint64_t written = 0;
    std::uint64_t restarts = 0;
    bool complete = false;
    std::uint64_t end = 0;

    // Decodes the current input with `room` bytes of output per call, while each call fills its room.
    // false when the entry must end.
    auto decode = [&](std::uint64_t c0, std::size_t room) {
        for (;;) {
            z.stream.next_out = output.get();
            z.stream.avail_out = static_cast<uInt>(room);
            const uInt inBefore = z.stream.avail_in;
            const int result = inflate(&z.stream, Z_NO_FLUSH);
            const std::size_t produced = room - z.stream.avail_out;
            const bool full = z.stream.avail_out == 0;
            // What a call decoded before it met damaged data is kept: the restart only passes the damage.
            if ((result >= 0 || result == Z_DATA_ERROR) && produced > 0) {
                if (!Emit(out, output.get(), produced, budget)) {
                    return false;
                }
                written += produced;
            }
            if (result == Z_STREAM_END) {
                complete = true;
                end = in.Position() - z.stream.avail_in;
                return true;
            }
            if (result == Z_DATA_ERROR && job.untilError) {
                return false;
            }
            if (result == Z_DATA_ERROR) {
                // Restart one byte after the piece's start; the new stream keeps the input left.
                // Damaged data can restart once per byte, so a stop is read here too.
                if (++restarts > job.maxRestarts ||
                    (job.running != nullptr && !platform::IsRunning(*job.running))) {
                    return false;
                }
                in.Seek(c0 + 1);
                consumed += 1;
                Bytef *nextIn = z.stream.next_in;
                const uInt availIn = z.stream.avail_in;
                if (!z.Reset()) {
                    return false;
                }
                z.stream.next_in = nextIn;
                z.stream.avail_in = availIn;
            } else if (result == Z_MEM_ERROR || result == Z_NEED_DICT) {
                return false;
            }
            // A call that neither took input nor gave output cannot be followed by one that does.
            if (!full || (produced == 0 && z.stream.avail_in == inBefore)) {
                return true;
            }
        }
    };

    if (pieces >= 1) {
        for (;;) {
            const std::uint64_t c0 = in.Position();
            const std::int64_t got = in.Read(input.get(), kPiece);
            if (got == 0 && job.untilError) {
                return in.Position(); // the package ends inside the stream
            }
            if (got <= 0) {
                return 0; // a read error, or the end of a cut package
            }
            z.stream.next_in = input.get();
            z.stream.avail_in = static_cast<uInt>(got);
            consumed += kPiece;
            if (!decode(c0, kPiece)) {
                return 0;
            }
            if (complete) {
                return end;
            }
            if (written >= uncompressed || consumed >= compressed) {
                // Without a size, all the package had was taken without error.
                return job.untilError ? in.Position() : 0;
            }
        }
    }
    const std::uint64_t c0 = in.Position();
    const std::int64_t got = in.Read(input.get(), static_cast<std::size_t>(tail));
    if (got < 0) {
        return 0;
    }
    z.stream.next_in = input.get();
    z.stream.avail_in = static_cast<uInt>(got);
    if (decode(c0, static_cast<std::size_t>(tail)) && !complete && job.untilError) {
        return in.Position(); // all the package had, taken without error
    }
    return end;
}

} // namespace

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
        Reset(other.m_fd);
        other.m_fd = -1;
    }
    return *this;
}

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

DataEnd WriteEntryData(const DataJob &job, OutputBudget &budget) {
    PackageReader in(*job.package, job.at);
    DataEnd result;
    try {
        if (job.method != kDeflated && job.compressed == job.uncompressed) {
            CopyStored(in, job.out.Get(), job.compressed, budget);
        } else {
            result.end = Inflate(in, job.out.Get(), job, budget);
        }
    } catch (const std::bad_alloc &) {
        // Out of memory ends the entry; what was written stays.
    }
    result.read = in.Position() - job.at;
    return result;
}

DataWorkers::DataWorkers(unsigned threads, OutputBudget &budget) : m_budget(budget) {
    for (unsigned i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { Loop(); });
        } catch (const std::exception &) {
            // No thread or no memory for one: fewer threads, and with none the jobs run on the
            // caller's thread. Nothing may leave here while started threads are still joinable.
            break;
        }
    }
}

DataWorkers::~DataWorkers() {
    Finish();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    for (std::thread &thread : m_threads) {
        thread.join();
    }
}

void DataWorkers::Run(DataJob job) {
    if (m_threads.empty()) {
        WriteEntryData(job, m_budget);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() + m_running < m_threads.size(); });
    m_busyKeys.insert(job.key);
    m_queue.push_back(std::move(job));
    lock.unlock();
    m_changed.notify_all();
}

DataEnd DataWorkers::RunHere(DataJob job) {
    return WriteEntryData(job, m_budget);
}

void DataWorkers::WaitForKey(const std::string &key) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_busyKeys.count(key) == 0; });
}

void DataWorkers::Finish() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void DataWorkers::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;
        }
        DataJob job = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        WriteEntryData(job, m_budget);
        const std::string key = std::move(job.key);
        job.out.Reset(); // closed before a later entry of the same path may truncate it
        lock.lock();
        --m_running;
        m_busyKeys.erase(m_busyKeys.find(key));
        m_changed.notify_all();
    }
}

} // namespace salvage_detail
