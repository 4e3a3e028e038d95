#include "salvage/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kBlockSize = std::uint64_t{1} << 20;
constexpr std::uint64_t kHeaderSize = 30; // APPNOTE 4.3.7, local file header
// A block position is tested only while a whole local header fits behind it.
constexpr std::uint64_t kTestedPerBlock = kBlockSize - kHeaderSize;
constexpr std::uint16_t kLongestScannedName = 1024;
constexpr std::uint16_t kLongestExtractedName = 1024; // refused from this length on
constexpr std::uint64_t kProgressEvery = 10000;
constexpr std::uint64_t kPerMille = 1000;
constexpr std::size_t kPiece = 16384;         // inflate input and output pieces
constexpr std::size_t kCopyChunk = 64 * 1024; // stored data is copied through this much memory
constexpr std::size_t kDescriptorSize = 12;   // CRC-32, compressed size, uncompressed size
constexpr std::int16_t kZip64Version = 45;    // version needed for Zip64 (APPNOTE 4.4.3.2)
constexpr std::uint16_t kZip64Tag = 0x0001;   // Zip64 extended information (APPNOTE 4.5.3)

bool IsLocalHeader(const unsigned char *p) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == 3 && p[3] == 4;
}
bool IsCentralHeader(const unsigned char *p) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == 1 && p[3] == 2;
}

std::uint16_t Le16(const unsigned char *p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const unsigned char *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(const unsigned char *p) {
    return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}
std::int16_t Signed16(std::uint16_t value) {
    return static_cast<std::int16_t>(value);
}

// a * 1000 / b in double, truncated toward zero, never clamped to 1000. The double is kept inside
// what the integer can hold before it is converted.
std::uint64_t PerMille(std::uint64_t a, std::uint64_t b) {
    double value =
        std::trunc(static_cast<double>(a) * static_cast<double>(kPerMille) / static_cast<double>(b));
    if (!(value > 0.0)) { // 0, negative or NaN
        return 0;
    }
    constexpr double kLargest = 9.0e18; // below 2^63
    return static_cast<std::uint64_t>(std::min(value, kLargest));
}

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const unsigned char *data, std::size_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, data, count);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// Opens the sub-folder name of dirFd, never through a symbolic link.
int OpenSubFolder(int dirFd, const std::string &name) {
    return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The path below the destination split at "/", without empty and "." components.
std::vector<std::string> SplitRelative(const std::string &path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

struct InflateStream {
    z_stream stream{};
    bool live = false;

    bool Init() {
        stream = z_stream{};
        live = inflateInit2(&stream, -MAX_WBITS) == Z_OK; // raw DEFLATE, 32 KB window
        return live;
    }
    void End() {
        if (live) {
            inflateEnd(&stream);
            live = false;
        }
    }
    ~InflateStream() { End(); }
};

} // namespace

Zip::Zip(const platform::RunFlag &running, const SalvageLimits &limits)
    : m_bProcessRunning(running), m_limits(limits) {}

Zip::~Zip() = default;

void Zip::SendPos(std::uint64_t value) {
    platform::SendProgress(m_hWndProgress, platform::UM_PROGRESS_POS, value, 0);
}

void Zip::SendScanPos(std::uint64_t n) {
    SendPos(PerMille(n, m_length));
}

bool Zip::RecordOffset(std::uint64_t offset) {
    if (m_vecHeaderOffsets.size() >= m_limits.maxHeaderOffsets) {
        return false;
    }
    m_vecHeaderOffsets.push_back(offset);
    return true;
}

int Zip::ScanAndExtract(std::string sourcePath, std::string destFolder) {
    m_bCentralDirFound = 0;
    m_vecHeaderOffsets.clear();
    m_vecPathParts.clear();
    m_bytesWritten = 0;
    m_filesCreated = 0;
    if (!m_file.Open(sourcePath, platform::File::Mode::Read)) {
        return 0;
    }
    m_length = m_file.GetLength();
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlockSize]);
    if (!block) {
        m_file.Close();
        return 0;
    }
    platform::SendProgress(m_hWndProgress, platform::UM_PROGRESS_RANGE, 0,
                           static_cast<std::int64_t>(kPerMille));
    try {
        Scan(block.get());
        block.reset();
        SendPos(0);
        UniqueFd dest(::open(destFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ExtractAll(dest.Get());
    } catch (const std::bad_alloc &) {
        // Out of memory ends the salvage like an I/O error: what was written stays.
    }
    m_file.Close();
    SendPos(kPerMille);
    return 1;
}

void Zip::Scan(unsigned char *block) {
    if (ScanBlocks(block)) {
        ScanRemainder(block);
    }
}

// The block phase over the whole megabytes of the package. true when it ran all its blocks, so the
// remainder phase follows; false when a stop, a central-directory signature, a full offsets list or
// an I/O error ended the scan.
bool Zip::ScanBlocks(unsigned char *block) {
    const std::uint64_t blocks = m_length / kBlockSize;
    std::uint64_t counter = 0;
    while (counter < blocks) {
        if (!Running()) {
            return false;
        }
        const std::uint64_t p = m_file.GetPosition();
        if (m_file.ReadZeroed(block, kBlockSize) < 0) {
            return false;
        }
        std::uint64_t j = 0;
        while (j < kTestedPerBlock) {
            if (!Running()) {
                return false;
            }
            const unsigned char *at = block + j;
            if (IsLocalHeader(at)) {
                const bool plausible = Signed16(Le16(at + 4)) >= 0 && Signed16(Le16(at + 6)) >= 0 &&
                                       Signed16(Le16(at + 28)) >= 0 && Le16(at + 26) <= kLongestScannedName;
                if (plausible) {
                    if (!RecordOffset(p + j)) {
                        return false;
                    }
                    // The skip counts the data but not the name and extra field, so the last
                    // name + extra bytes of the data are scanned position by position.
                    const std::uint64_t pastData = j + kHeaderSize + Le32(at + 18);
                    const std::uint64_t s = pastData / kBlockSize;
                    if (s >= 1) {
                        counter += s - 1;
                        j = s * kBlockSize;
                        SendScanPos(p + j);
                        break;
                    }
                    j = pastData;
                } else {
                    j += kHeaderSize;
                }
                SendScanPos(p + j);
                continue;
            }
            if (IsCentralHeader(at)) {
                RecordOffset(p + j);
                m_bCentralDirFound = 1;
                if ((p + j) % kProgressEvery == 0) {
                    SendScanPos(p + j);
                }
                return false;
            }
            // One-byte steps up to the next 'P' (only a 'P' can start a signature) or the end of the
            // tested positions, stopping on the way at a multiple of the progress interval.
            std::uint64_t stop = kTestedPerBlock;
            if (const void *hit = std::memchr(at + 1, 'P', kTestedPerBlock - j - 1)) {
                stop = static_cast<std::uint64_t>(static_cast<const unsigned char *>(hit) - block);
            }
            const std::uint64_t next = ((p + j) / kProgressEvery + 1) * kProgressEvery;
            if (next <= p + stop) {
                j = next - p;
                SendScanPos(next);
            } else {
                j = stop;
            }
        }
        // The next block begins 30 bytes before this one stopped, so a header cut by the block end
        // is seen whole.
        if (!m_file.Seek(p + j - kHeaderSize)) {
            return false;
        }
        ++counter;
    }
    return true;
}

// The remainder phase: every signature from the current position to the end, without a test. Read
// in windows of the block buffer (three bytes carried over) instead of one piece of the rest's size.
void Zip::ScanRemainder(unsigned char *buffer) {
    const std::uint64_t start = m_file.GetPosition();
    if (start >= m_length || m_length - start < 4) {
        return;
    }
    std::uint64_t left = m_length - start; // still to read
    std::uint64_t base = start;            // file position of buffer[0]
    std::size_t have = 0;                  // bytes in the buffer
    std::uint64_t n = start;
    for (;;) {
        if (n + 4 > base + have) {
            if (left == 0) {
                return;
            }
            const std::size_t keep = std::min<std::size_t>(have, 3);
            std::memmove(buffer, buffer + have - keep, keep);
            base += have - keep;
            have = keep;
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockSize - have));
            const std::int64_t got = m_file.Read(buffer + have, want);
            if (got <= 0) {
                return; // an I/O error, or the file became shorter
            }
            have += static_cast<std::size_t>(got);
            left -= static_cast<std::uint64_t>(got);
            continue;
        }
        if (!Running() || m_bCentralDirFound != 0) {
            return;
        }
        const unsigned char *at = buffer + (n - base);
        if (IsLocalHeader(at)) {
            if (!RecordOffset(n)) {
                return;
            }
            n += 4;
            SendScanPos(n);
            continue;
        }
        if (IsCentralHeader(at)) {
            RecordOffset(n);
            m_bCentralDirFound = 1;
            if (n % kProgressEvery == 0) {
                SendScanPos(n);
            }
            return;
        }
        const std::uint64_t last = base + have - 4; // last position testable in this window
        std::uint64_t stop = last + 1;
        if (const void *hit = std::memchr(at + 1, 'P', static_cast<std::size_t>(last - n))) {
            stop = base + static_cast<std::uint64_t>(static_cast<const unsigned char *>(hit) - buffer);
        }
        const std::uint64_t next = (n / kProgressEvery + 1) * kProgressEvery;
        if (next <= stop) {
            n = next;
            SendScanPos(n);
        } else {
            n = stop;
        }
    }
}

void Zip::ExtractAll(int destFd) {
    const std::size_t count = m_vecHeaderOffsets.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!Running()) {
            return;
        }
        SendPos(PerMille(i, count));
        ExtractEntry(i, destFd);
    }
}

void Zip::ExtractEntry(std::size_t index, int destFd) {
    const std::uint64_t offset = m_vecHeaderOffsets[index];
    unsigned char header[kHeaderSize];
    if (!m_file.Seek(offset) ||
        m_file.ReadZeroed(header, sizeof header) != static_cast<std::int64_t>(kHeaderSize)) {
        return;
    }
    const std::uint16_t nameLength = Le16(header + 26);
    if (!IsLocalHeader(header) || nameLength >= kLongestExtractedName) {
        return;
    }
    const std::uint64_t h = offset + kHeaderSize;
    const std::int16_t version = Signed16(Le16(header + 4));
    const std::int16_t flags = Signed16(Le16(header + 6));
    std::uint32_t crc = Le32(header + 14);
    std::uint64_t compressed = Le32(header + 18);
    std::uint64_t uncompressed = Le32(header + 22);
    const std::uint16_t extraLength = Le16(header + 28);

    // Data descriptor (APPNOTE 4.3.9): its last 12 bytes end where the next listed header begins.
    // The test is the flags as a signed number, not bit 3 alone.
    if (h + kDescriptorSize < m_length && flags >= 8 && index + 1 < m_vecHeaderOffsets.size() &&
        m_vecHeaderOffsets[index + 1] >= kDescriptorSize) {
        unsigned char descriptor[kDescriptorSize];
        if (!m_file.Seek(m_vecHeaderOffsets[index + 1] - kDescriptorSize) ||
            m_file.ReadZeroed(descriptor, sizeof descriptor) < 0) {
            return;
        }
        if (compressed == 0 && uncompressed == 0) {
            const std::uint32_t dCompressed = Le32(descriptor + 4);
            const std::uint32_t dUncompressed = Le32(descriptor + 8);
            if (version >= kZip64Version || dCompressed <= dUncompressed) {
                crc = Le32(descriptor);
                compressed = dCompressed;
                uncompressed = dUncompressed;
            }
        }
    }
    if (compressed == 0 && uncompressed == 0 && crc == 0) {
        return;
    }
    if (m_filesCreated >= m_limits.maxFiles) {
        return;
    }

    std::string name(nameLength, '\0');
    std::int64_t got = 0;
    if (!m_file.Seek(h) || (got = m_file.ReadZeroed(name.data(), name.size())) < 0) {
        return;
    }
    name.resize(static_cast<std::size_t>(got));
    name.resize(std::strlen(name.c_str())); // a name ends at its first zero byte
    UniqueFd out(CreateOutput(destFd, name));
    if (out.Get() >= 0) {
        ++m_filesCreated;
    }

    std::vector<unsigned char> extra(extraLength);
    got = 0;
    if (extraLength > 0 && (got = m_file.ReadZeroed(extra.data(), extra.size())) < 0) {
        return;
    }
    // Zip64 (APPNOTE 4.5.3): with both sizes in the block, the compressed one is at data offset 8.
    if (version >= kZip64Version && got >= 4 + 16 && Le16(extra.data()) == kZip64Tag &&
        Le16(extra.data() + 2) >= 16) {
        compressed = Le64(extra.data() + 4 + 8);
    }
    const std::uint64_t p = h + nameLength + extraLength;
    if (out.Get() < 0) {
        return;
    }
    // Data that ends at the very end of the file is not written, like data that runs past it.
    if (p >= m_length || compressed >= m_length - p || !m_file.Seek(p)) {
        return;
    }
    if (compressed == uncompressed) {
        CopyStored(out.Get(), compressed);
    } else {
        Inflate(out.Get(), compressed, uncompressed);
    }
}

// Makes the folders of the entry name under the destination and creates its output file. The name
// is split as the package gives it ("/" and "\" both separate); a name with a ".." component is
// refused whole, and no symbolic link is ever followed below the destination.
// Returns the open output file, or -1 when the entry gets none.
int Zip::CreateOutput(int destFd, const std::string &name) {
    m_vecPathParts.clear();
    if (destFd < 0 || name.empty()) {
        return -1;
    }
    std::string filePart = name;
    std::size_t folderCount = 0;
    const std::size_t lastSlash = name.rfind('/');
    if (lastSlash != std::string::npos && lastSlash > 0) {
        std::string copy = name;
        std::replace(copy.begin(), copy.end(), '/', '\\');
        std::size_t start = 0;
        while (start < copy.size()) {
            std::size_t end = copy.find('\\', start);
            if (end == std::string::npos) {
                end = copy.size();
            }
            if (end > start) {
                m_vecPathParts.push_back(copy.substr(start, end - start));
            }
            start = end + 1;
        }
        folderCount = m_vecPathParts.empty() ? 0 : m_vecPathParts.size() - 1;
        filePart = name.substr(lastSlash + 1);
    }
    // The file part keeps a "\" of its own: it becomes a separator, but its folder is not made.
    std::replace(filePart.begin(), filePart.end(), '\\', '/');
    std::string relative;
    for (std::size_t i = 0; i < folderCount; ++i) {
        relative += m_vecPathParts[i] + "/";
    }
    relative += filePart;
    const std::vector<std::string> parts = SplitRelative(relative);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
        return -1;
    }

    UniqueFd dir(::dup(destFd));
    for (std::size_t i = 0; i < folderCount && dir.Get() >= 0; ++i) {
        const std::string &folder = m_vecPathParts[i];
        if (folder == ".") {
            continue;
        }
        ::mkdirat(dir.Get(), folder.c_str(), 0777); // an existing folder is fine
        dir.Reset(OpenSubFolder(dir.Get(), folder));
    }
    // A name that ends with a separator names a folder: no file.
    if (parts.empty() || filePart.empty() || filePart.back() == '/') {
        return -1;
    }
    dir.Reset(::dup(destFd));
    for (std::size_t i = 0; i + 1 < parts.size() && dir.Get() >= 0; ++i) {
        dir.Reset(OpenSubFolder(dir.Get(), parts[i]));
    }
    if (dir.Get() < 0) {
        return -1;
    }
    // O_NONBLOCK: a fifo planted in the destination must not block the open.
    const int fd =
        ::openat(dir.Get(), parts.back().c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes to an output file within the byte budget of the call. false ends the entry's data: the
// budget is used up or the write failed (a full disk).
bool Zip::Emit(int out, const unsigned char *data, std::size_t count) {
    const std::uint64_t room = m_limits.maxBytesWritten - std::min(m_bytesWritten, m_limits.maxBytesWritten);
    const std::size_t allowed = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
    if (allowed > 0 && !WriteAll(out, data, allowed)) {
        return false;
    }
    m_bytesWritten += allowed;
    return allowed == count;
}

// Stored data is copied through a fixed chunk, whatever size the header claims.
void Zip::CopyStored(int out, std::uint64_t size) {
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[kCopyChunk]);
    while (size > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyChunk));
        const std::int64_t got = m_file.Read(chunk.get(), want);
        if (got <= 0 || !Emit(out, chunk.get(), static_cast<std::size_t>(got))) {
            return;
        }
        size -= static_cast<std::uint64_t>(got);
    }
}

// Raw DEFLATE in 16 KB pieces. After a data error the stream restarts one byte after the start of the
// piece; the output is compared with the uncompressed size only after each piece, and the CRC-32 is
// not checked: whatever decodes is kept.
void Zip::Inflate(int out, std::uint64_t compressed, std::uint64_t uncompressed) {
    const std::uint64_t pieces = compressed / kPiece;
    const std::uint64_t tail = compressed % kPiece;
    if (pieces == 0 && (tail == 0 || uncompressed == 0)) {
        return;
    }
    InflateStream z;
    if (!z.Init()) {
        return;
    }
    std::unique_ptr<unsigned char[]> input(new unsigned char[kPiece]);
    std::unique_ptr<unsigned char[]> output(new unsigned char[kPiece]);
    std::uint64_t consumed = 0;
    std::uint64_t written = 0;
    bool complete = false;

    // Decodes the current input with `room` bytes of output per call, while each call fills its room.
    // false when the entry must end (I/O error, budget, a stream that cannot go on).
    auto decode = [&](std::uint64_t c0, std::size_t room) {
        for (;;) {
            z.stream.next_out = output.get();
            z.stream.avail_out = static_cast<uInt>(room);
            const uInt inBefore = z.stream.avail_in;
            const int result = inflate(&z.stream, Z_NO_FLUSH);
            const std::size_t produced = room - z.stream.avail_out;
            const bool full = z.stream.avail_out == 0;
            if (result >= 0 && produced > 0) {
                if (!Emit(out, output.get(), produced)) {
                    return false;
                }
                written += produced;
            }
            if (result == Z_STREAM_END) {
                complete = true;
                return true;
            }
            if (result == Z_DATA_ERROR) {
                if (!m_file.Seek(c0 + 1)) {
                    return false;
                }
                consumed += 1;
                Bytef *nextIn = z.stream.next_in;
                const uInt availIn = z.stream.avail_in;
                z.End();
                if (!z.Init()) {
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
            const std::uint64_t c0 = m_file.GetPosition();
            const std::int64_t got = m_file.ReadZeroed(input.get(), kPiece);
            if (got < 0) {
                return;
            }
            z.stream.next_in = input.get();
            z.stream.avail_in = static_cast<uInt>(got);
            consumed += kPiece;
            if (!decode(c0, kPiece)) {
                return;
            }
            if (complete || written >= uncompressed || consumed >= compressed) {
                return;
            }
        }
    }
    const std::uint64_t c0 = m_file.GetPosition();
    const std::int64_t got = m_file.ReadZeroed(input.get(), static_cast<std::size_t>(tail));
    if (got < 0) {
        return;
    }
    z.stream.next_in = input.get();
    z.stream.avail_in = static_cast<uInt>(got);
    decode(c0, static_cast<std::size_t>(tail));
}
