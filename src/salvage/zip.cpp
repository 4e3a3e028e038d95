#include "salvage/zip.h"

#include "salvage/entry_data.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using salvage_detail::DataJob;
using salvage_detail::DataWorkers;
using salvage_detail::UniqueFd;

namespace {

constexpr std::uint64_t kBlockSize = std::uint64_t{1} << 20;
constexpr std::uint64_t kHeaderSize = 30; // APPNOTE 4.3.7, local file header
// A block position is tested only while a whole local header fits behind it.
constexpr std::uint64_t kTestedPerBlock = kBlockSize - kHeaderSize;
constexpr std::uint16_t kLongestScannedName = 1024;
constexpr std::uint16_t kLongestExtractedName = 1024; // refused from this length on
constexpr std::uint64_t kProgressEvery = 10000;
constexpr std::uint64_t kPerMille = 1000;
constexpr std::size_t kDescriptorSize = 12; // CRC-32, compressed size, uncompressed size
constexpr std::int16_t kZip64Version = 45;  // version needed for Zip64 (APPNOTE 4.4.3.2)
constexpr std::uint16_t kZip64Tag = 0x0001; // Zip64 extended information (APPNOTE 4.5.3)
constexpr unsigned kHelperThreads = 4;      // decoding beside the reading of the headers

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

// The first position in [from, end) where a local or central header signature starts, else end.
// Only a 'P' can start one. The three bytes after end must be readable.
const unsigned char *FindSignature(const unsigned char *from, const unsigned char *end) {
    while (from < end) {
        const auto *hit =
            static_cast<const unsigned char *>(std::memchr(from, 'P', static_cast<std::size_t>(end - from)));
        if (hit == nullptr) {
            return end;
        }
        if (IsLocalHeader(hit) || IsCentralHeader(hit)) {
            return hit;
        }
        from = hit + 1;
    }
    return end;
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
        ExtractAll(sourcePath, destFolder);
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
        const std::int64_t got = m_file.Read(block, kBlockSize);
        if (got < 0) {
            return false;
        }
        // Only a file that shrank under the scan reads short; what is missing reads as zeros.
        std::memset(block + got, 0, kBlockSize - static_cast<std::uint64_t>(got));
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
            // One-byte steps up to the next signature, the end of the tested positions or the next
            // multiple of the progress interval, which is reported.
            const std::uint64_t next = ((p + j) / kProgressEvery + 1) * kProgressEvery;
            const std::uint64_t end = std::min(kTestedPerBlock, next - p);
            j = static_cast<std::uint64_t>(FindSignature(at + 1, block + end) - block);
            if (p + j == next) {
                SendScanPos(next);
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
        const std::uint64_t next = (n / kProgressEvery + 1) * kProgressEvery;
        const std::uint64_t end = std::min(last + 1, next);
        n = base + static_cast<std::uint64_t>(FindSignature(at + 1, buffer + (end - base)) - buffer);
        if (n == next) {
            SendScanPos(n);
        }
    }
}

// Helper threads decode while this thread reads the next headers; progress, the flag and the order
// in which files are created stay on this thread, entry by entry.
void Zip::ExtractAll(const std::string &sourcePath, const std::string &destFolder) {
    const std::size_t count = m_vecHeaderOffsets.size();
    if (count == 0) {
        return;
    }
    UniqueFd dest(::open(destFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The data is read through a descriptor of its own, so that several entries can be read at once.
    UniqueFd package(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (package.Get() >= 0 && (::fstat(package.Get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        package.Reset();
    }
    salvage_detail::OutputBudget budget(m_limits.maxBytesWritten);
    const unsigned cores = std::thread::hardware_concurrency();
    DataWorkers workers(count < 2 ? 0 : std::min(kHelperThreads, cores > 1 ? cores - 1 : 0), budget);
    for (std::size_t i = 0; i < count; ++i) {
        if (!Running()) {
            break;
        }
        SendPos(PerMille(i, count));
        ExtractEntry(i, dest.Get(), package.Get(), workers);
    }
    workers.Finish();
}

void Zip::ExtractEntry(std::size_t index, int destFd, int package, DataWorkers &workers) {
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

    std::string name(nameLength, '\0');
    std::int64_t got = 0;
    if (!m_file.Seek(h) || (got = m_file.ReadZeroed(name.data(), name.size())) < 0) {
        return;
    }
    name.resize(static_cast<std::size_t>(got));
    name.resize(std::strlen(name.c_str())); // a name ends at its first zero byte
    std::string key;
    UniqueFd out(CreateOutput(destFd, name, workers, key));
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
    if (p >= m_length || compressed >= m_length - p) {
        return;
    }
    DataJob job;
    job.package = package;
    job.at = p;
    job.compressed = compressed;
    job.uncompressed = uncompressed;
    job.out = std::move(out);
    job.key = std::move(key);
    workers.Run(std::move(job));
}

// Makes the folders of the entry name under the destination and creates its output file. The name
// is split as the package gives it ("/" and "\" both separate); a name with a ".." component is
// refused whole, and no symbolic link is ever followed below the destination.
// Returns the open output file, or -1 when the entry gets none.
// key receives the output path below the destination; a file of the same path being written by an
// earlier entry is finished before this one truncates it.
int Zip::CreateOutput(int destFd, const std::string &name, DataWorkers &workers, std::string &key) {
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
        // A new folder counts like a file: names of many components would otherwise fill the
        // disk with folders. An existing folder is fine.
        if (m_filesCreated < m_limits.maxFiles && ::mkdirat(dir.Get(), folder.c_str(), 0777) == 0) {
            ++m_filesCreated;
        }
        dir.Reset(OpenSubFolder(dir.Get(), folder));
    }
    // A name that ends with a separator (or a ".") names a folder: no file.
    const std::string last = relative.substr(relative.rfind('/') + 1);
    if (parts.empty() || last.empty() || last == ".") {
        return -1;
    }
    dir.Reset(::dup(destFd));
    for (std::size_t i = 0; i + 1 < parts.size() && dir.Get() >= 0; ++i) {
        dir.Reset(OpenSubFolder(dir.Get(), parts[i]));
    }
    if (dir.Get() < 0 || m_filesCreated >= m_limits.maxFiles) {
        return -1;
    }
    for (const std::string &part : parts) {
        key += (key.empty() ? "" : "/") + part;
    }
    workers.WaitForKey(key);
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
