#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The file object every reader and writer of the system goes through. Failures are results, never
// exceptions: the caller decides whether a failure ends an entry, a scan or a run.
// One object is used by one thread at a time (ReadAt excepted).
class File {
public:
    enum class Mode {
        Read,   // an existing regular file (a folder or a device is refused)
        Create, // create or truncate; a symbolic link in the last component is refused
    };

    File() = default;
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;

    // false when the file cannot be opened in that mode; an open file is closed first.
    bool Open(const std::string &path, Mode mode);
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes read: fewer than count at the end of the file, 0 at or past it, -1 when the system
    // read fails. Bytes of the buffer past those read are left as they were.
    std::int64_t Read(void *buffer, std::size_t count);
    // Reads at position without moving this object's position; the calls of several threads may
    // overlap each other and those of the thread that uses the object. Same result as Read.
    std::int64_t ReadAt(std::uint64_t position, void *buffer, std::size_t count) const;
    // Reads into a zero-filled buffer: the bytes past those read are 0. Same result as Read.
    std::int64_t ReadZeroed(void *buffer, std::size_t count);
    // true when every byte was written; false on any failure (disk full included).
    bool Write(const void *buffer, std::size_t count);
    // Seek from the start; a position at or past the end is fine.
    bool Seek(std::uint64_t position);
    std::uint64_t GetPosition() const { return m_position; }
    // The length now, or 0 when it cannot be read.
    std::uint64_t GetLength() const;
    // false when the system close fails (a delayed write error); the object is closed either way.
    bool Close();

private:
    int m_fd = -1;
    std::uint64_t m_position = 0;
};

// Reads a whole regular file into out. false when it cannot be opened or read.
bool ReadWholeFile(const std::string &path, std::string &out);
// Creates (or truncates) path and writes data to it. false on any failure.
bool WriteWholeFile(const std::string &path, const void *data, std::size_t size);

} // namespace platform
