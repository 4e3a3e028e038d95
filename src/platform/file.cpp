/*
 * Wraps a POSIX file descriptor and keeps its own copy of the read/write position, kept in step
 * with the descriptor by Read, Write and Seek. Read and Write loop over partial system calls and
 * retry on EINTR. ReadAt reads at an explicit offset with pread, so it neither uses nor moves that
 * position. Moving a File hands the descriptor over and leaves the source closed, so only one
 * object ever closes it. ReadWholeFile and WriteWholeFile chain Open, GetLength, Read or Write,
 * and Close into single calls.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Any close failure is lost here; a caller that needs it calls Close first, as WriteWholeFile
// does.
File::~File() { Close(); }

// The source is set to -1 so that only one of the two objects ever closes the descriptor.
File::File(File &&other) noexcept : m_fd(other.m_fd), m_position(other.m_position) {
    other.m_fd = -1;
    other.m_position = 0;
}

File &File::operator=(File &&other) noexcept {
    if (this != &other) {
        // The descriptor this object already holds is released first, so overwriting it does not
        // leak it.
        Close();
        m_fd = other.m_fd;
        m_position = other.m_position;
        other.m_fd = -1;
        other.m_position = 0;
    }
    return *this;
}

bool File::Open(const std::string &path, Mode mode) {
    // Closing first means a failed Open leaves the object closed rather than still holding the
    // previous file.
    Close();
    if (path.empty()) {
        return false;
    }
    int fd = -1;
    if (mode == Mode::Read) {
        // O_NONBLOCK makes opening a fifo with no writer return at once instead of waiting; it is
        // cleared below once the file is known to be regular.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        struct stat st {};
        // Only regular files: on Linux a folder opens for reading, and a fifo would block.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
        // Clearing O_NONBLOCK gives normal blocking reads; if F_GETFL fails, the flag stays set
        // and the file is used anyway.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    } else {
        // O_NOFOLLOW refuses a symbolic link in the last component, and the process umask reduces
        // the 0666 permissions.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
        if (fd < 0) {
            return false;
        }
    }
    m_fd = fd;
    m_position = 0;
    return true;
}

namespace {

// Reads until count bytes, the end of the file or a failure; readSome(out, want, done) is one system
// read of up to want bytes, done bytes into the request. Bytes read, or -1 when a system read fails.
template <typename ReadSome>
std::int64_t ReadFully(void *buffer, std::size_t count, ReadSome readSome) {
    // The callback receives done so that a positional reader can compute its offset; Read's
    // callback ignores it.
    auto *out = static_cast<unsigned char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = readSome(out + done, count - done, done);
        if (got < 0) {
            // EINTR repeats the same request, while a return of 0 stops early, so a short count
            // means the end of the file.
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

} // namespace

std::int64_t File::Read(void *buffer, std::size_t count) {
    if (m_fd < 0) {
        return -1;
    }
    const std::int64_t done = ReadFully(buffer, count, [this](unsigned char *out, std::size_t want, std::size_t) {
        return ::read(m_fd, out, want);
    });
    // The position advances only by bytes actually returned; -1 leaves it unchanged.
    if (done > 0) {
        m_position += static_cast<std::uint64_t>(done);
    }
    return done;
}

std::int64_t File::ReadAt(std::uint64_t position, void *buffer, std::size_t count) const {
    // This rejects a range whose offsets would pass the largest off_t; position + done is cast to
    // off_t below.
    if (m_fd < 0 || position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - count) {
        return -1;
    }
    return ReadFully(buffer, count, [this, position](unsigned char *out, std::size_t want, std::size_t done) {
        return ::pread(m_fd, out, want, static_cast<off_t>(position + done));
    });
}

std::int64_t File::ReadZeroed(void *buffer, std::size_t count) {
    // The guard keeps memset away from the buffer when count is 0.
    if (count > 0) {
        std::memset(buffer, 0, count);
    }
    return Read(buffer, count);
}

bool File::Write(const void *buffer, std::size_t count) {
    if (m_fd < 0) {
        return false;
    }
    const auto *in = static_cast<const unsigned char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(m_fd, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A zero-byte write for a nonzero request is treated as failure, so the loop cannot spin
        // forever.
        if (put == 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
        // The position advances after each partial write, so after a failure it still counts the
        // bytes that did reach the file.
        m_position += static_cast<std::uint64_t>(put);
    }
    return true;
}

bool File::Seek(std::uint64_t position) {
    // lseek takes an off_t, so larger positions are refused before the cast.
    if (m_fd < 0 || position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    if (::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) {
        return false;
    }
    // The position is updated only after lseek has succeeded.
    m_position = position;
    return true;
}

std::uint64_t File::GetLength() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool File::Close() {
    if (m_fd < 0) {
        return true;
    }
    int rc = ::close(m_fd);
    // The descriptor is cleared even when close fails, so the destructor never closes it a second
    // time.
    m_fd = -1;
    m_position = 0;
    return rc == 0;
}

bool ReadWholeFile(const std::string &path, std::string &out) {
    out.clear();
    File file;
    if (!file.Open(path, File::Mode::Read)) {
        return false;
    }
    // The length is read once: if the file grows later, only this many bytes are read; if it
    // shrinks, Read returns fewer and the resize below trims out.
    std::uint64_t length = file.GetLength();
    if (length > out.max_size()) {
        return false;
    }
    out.resize(static_cast<std::size_t>(length));
    std::int64_t got = file.Read(out.data(), out.size());
    if (got < 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(got));
    return true;
}

bool WriteWholeFile(const std::string &path, const void *data, std::size_t size) {
    File file;
    if (!file.Open(path, File::Mode::Create)) {
        return false;
    }
    bool ok = file.Write(data, size);
    // Close runs even after a failed Write, and its result counts, because a delayed write error
    // can surface only at close.
    return file.Close() && ok;
}

} // namespace platform
