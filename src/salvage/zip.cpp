#include "salvage/zip.h"

#include "platform/text.h"
#include "salvage/entry_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using salvage_detail::DataJob;
using salvage_detail::DataWorkers;
using salvage_detail::UniqueFd;

namespace {

constexpr std::uint64_t kBlockSize = std::uint64_t{1} << 20;
constexpr std::uint64_t kBlockSlack = 64;  // zeros behind the bytes read, for a record cut by the end
constexpr std::uint64_t kHeaderSize = 30;  // APPNOTE 4.3.7, local file header
constexpr std::uint64_t kCentralSize = 46; // APPNOTE 4.3.12, central directory file header
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kLongestScannedName = 1024;
constexpr std::uint16_t kLongestExtractedName = 1024; // refused from this length on
constexpr std::uint64_t kProgressEvery = 10000;
constexpr std::uint64_t kPerMille = 1000;
constexpr std::size_t kDescriptorSize = 12; // CRC-32, compressed size, uncompressed size
constexpr std::int16_t kZip64Version = 45;  // version needed for Zip64 (APPNOTE 4.4.3.2)
constexpr std::uint16_t kZip64Tag = 0x0001; // Zip64 extended information (APPNOTE 4.5.3)
constexpr unsigned kHelperThreads = 4;      // decoding beside the reading of the headers

// Streamed entries waiting for their descriptor at once. A package has one, an embedded streamed
// package in a streamed entry two; the limit keeps every scan position's test short on crafted input.
constexpr std::size_t kMostOpen = 16;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kCrcChunk = 64 * 1024;
// What the streams without a known end may read in one call beyond twice the package.
constexpr std::uint64_t kUnboundedSlack = std::uint64_t{64} << 20;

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

// A local header whose version needed, flags and extra-field length are not negative as signed
// 16-bit numbers and whose name is at most 1024 bytes long.
bool IsPlausibleLocalHeader(const unsigned char *p) {
    return Signed16(Le16(p + 4)) >= 0 && Signed16(Le16(p + 6)) >= 0 && Signed16(Le16(p + 28)) >= 0 &&
           Le16(p + 26) <= kLongestScannedName;
}

bool IsDescriptorSignature(const unsigned char *p) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == 7 && p[3] == 8;
}

// An entry written as a stream (APPNOTE 4.4.4, bit 3) whose end only its data descriptor tells: a
// deflated one whatever its local sizes say, a stored one when they are zero.
bool IsStreamed(const unsigned char *p) {
    if ((Le16(p + 6) & 8) == 0) {
        return false;
    }
    const std::uint16_t method = Le16(p + 8);
    return method == kDeflated || (method == kStored && Le32(p + 18) == 0 && Le32(p + 22) == 0);
}

// A central-directory header (APPNOTE 4.3.12) that can start a central directory: stored or deflated,
// a name of at most 1024 bytes, a compressed size within the file. Bytes past the end read as zeros.
bool IsPlausibleCentralHeader(const unsigned char *p, std::uint64_t length) {
    const std::uint16_t method = Le16(p + 10);
    return (method == kStored || method == kDeflated) && Le32(p + 20) <= length &&
           Le16(p + 28) <= kLongestScannedName;
}

// The first position in [from, end) where a local header, central header or (with descriptors)
// data descriptor signature starts, else end. Only a 'P' can start one. The three bytes after end
// must be readable.
const unsigned char *FindSignature(const unsigned char *from, const unsigned char *end, bool descriptors) {
    while (from < end) {
        const auto *hit =
            static_cast<const unsigned char *>(std::memchr(from, 'P', static_cast<std::size_t>(end - from)));
        if (hit == nullptr) {
            return end;
        }
        if (IsLocalHeader(hit) || IsCentralHeader(hit) || (descriptors && IsDescriptorSignature(hit))) {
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
    std::vector<std::string> parts = platform::PathSegments(path);
    parts.erase(std::remove(parts.begin(), parts.end(), "."), parts.end());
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
    m_vecHeaderOffsets.clear();
    m_vecPathParts.clear();
    m_vecDescribed.clear();
    m_vecOpen.clear();
    m_extractFrom = 0;
    m_filesCreated = 0;
    if (!m_file.Open(sourcePath, platform::File::Mode::Read)) {
        return 0;
    }
    m_length = m_file.GetLength();
    m_unboundedLeft = m_length > (kNoLimit - kUnboundedSlack) / 2 ? kNoLimit : 2 * m_length + kUnboundedSlack;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlockSize + kBlockSlack]);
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
        ExtractAll(destFolder);
    } catch (const std::bad_alloc &) {
        // Out of memory ends the salvage like an I/O error: what was written stays.
    }
    m_file.Close();
    SendPos(kPerMille);
    return 1;
}

// One pass over the package in windows of the block buffer. Every local-header signature is tested
// for plausibility. An accepted header whose data fits in the file and is followed by another
// record's signature, or by the end of the file, is passed over whole, so that nothing inside its
// data (an embedded package stored as it is) is taken for an entry. An entry written as a stream is
// read through until the data descriptor that describes it, which ends it: what was found inside its
// data is dropped and the scan goes on after the descriptor. Any other candidate moves the scan on
// by its signature only. A central-directory signature ends the scan where a central directory
// record parses after an accepted header and no streamed entry is still open; elsewhere it is an
// ordinary byte.
void Zip::Scan(unsigned char *block) {
    std::uint64_t fileEnd = m_length; // lower when the file turns out shorter under the scan
    std::uint64_t base = 0;           // file position of block[0]
    std::uint64_t have = 0;           // bytes of the file in the block
    std::uint64_t n = 0;
    for (;;) {
        if (!Running()) {
            return;
        }
        if (n + 4 > fileEnd) {
            // A descriptor without signature can end the file (its central directory lost).
            if (!m_vecOpen.empty()) {
                DescriptorBefore(fileEnd, block, base, have);
            }
            return;
        }
        if (n < base || (n + kCentralSize > base + have && base + have < fileEnd)) {
            // A candidate's whole record lies in the window, unless the file ends first.
            const std::int64_t got = m_file.Seek(n) ? m_file.Read(block, kBlockSize) : -1;
            if (got < 0) {
                return;
            }
            base = n;
            have = static_cast<std::uint64_t>(got);
            if (have < std::min<std::uint64_t>(kBlockSize, fileEnd - n)) {
                fileEnd = base + have;
            }
            std::memset(block + have, 0, kBlockSlack); // a record cut by the end reads as zeros
            if (n + 4 > fileEnd) {
                continue;
            }
        }
        const unsigned char *at = block + (n - base);
        if (IsLocalHeader(at)) {
            if (!m_vecOpen.empty()) {
                DescriptorBefore(n, block, base, have);
            }
            if (IsPlausibleLocalHeader(at)) {
                if (!RecordOffset(n)) {
                    return;
                }
                const std::uint64_t dataStart = n + kHeaderSize + Le16(at + 26) + Le16(at + 28);
                const std::uint64_t pastData = dataStart + Le32(at + 18);
                if (IsStreamed(at) && dataStart <= fileEnd) {
                    OpenStreamed(n, at, dataStart, block, base, have);
                }
                n = pastData <= fileEnd && RecordFollows(pastData, block, base, have, fileEnd) ? pastData
                                                                                               : n + 4;
            } else {
                n += 4;
            }
            SendScanPos(n);
            continue;
        }
        if (!m_vecOpen.empty() && IsDescriptorSignature(at)) {
            const std::uint64_t past = DescriptorAt(n, at, fileEnd);
            if (past != 0) {
                n = past;
                continue;
            }
        }
        // Before the first entry a central-directory record is junk: a package does not start there.
        // Inside a streamed entry that has not ended it belongs to the entry's data (an embedded
        // package), unless a descriptor right before it ends the entry.
        if (IsCentralHeader(at) && !m_vecHeaderOffsets.empty() && IsPlausibleCentralHeader(at, fileEnd)) {
            if (!m_vecOpen.empty()) {
                DescriptorBefore(n, block, base, have);
            }
            if (m_vecOpen.empty()) {
                RecordOffset(n);
                if (n % kProgressEvery == 0) {
                    SendScanPos(n);
                }
                return;
            }
        }
        // One-byte steps up to the next signature, the end of the window's tested positions or the
        // next multiple of the progress interval, which is reported.
        const std::uint64_t windowEnd = base + have;
        const std::uint64_t tested = windowEnd < fileEnd ? windowEnd - (kCentralSize - 1) : windowEnd - 3;
        const std::uint64_t next = (n / kProgressEvery + 1) * kProgressEvery;
        const std::uint64_t stop = std::min(tested, next);
        n = base + static_cast<std::uint64_t>(
                       FindSignature(at + 1, block + (stop - base), !m_vecOpen.empty()) - block);
        if (n == next) {
            SendScanPos(n);
        }
    }
}

// Opens the streamed entry whose header was just listed, unless kMostOpen wait already: such an
// entry is then read as one whose descriptor was not found.
void Zip::OpenStreamed(std::uint64_t offset, const unsigned char *header, std::uint64_t dataStart,
                       const unsigned char *block, std::uint64_t base, std::uint64_t have) {
    if (m_vecOpen.size() >= kMostOpen) {
        return;
    }
    OpenEntry entry{};
    entry.index = m_vecHeaderOffsets.size() - 1;
    entry.dataStart = dataStart;
    entry.stored = Le16(header + 8) == kStored;
    entry.zip64 =
        HasZip64Field(offset + kHeaderSize + Le16(header + 26), Le16(header + 28), block, base, have);
    entry.crc = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
    entry.crcEnd = dataStart;
    m_vecOpen.push_back(entry);
}

// A data descriptor with its signature (APPNOTE 4.3.9) at position: the open entry it describes ends
// there. Returns the position past the descriptor, or 0 when it describes none.
std::uint64_t Zip::DescriptorAt(std::uint64_t position, const unsigned char *at, std::uint64_t fileEnd) {
    for (std::size_t k = m_vecOpen.size(); k-- > 0;) {
        for (const bool wide : {m_vecOpen[k].zip64, !m_vecOpen[k].zip64}) {
            const std::uint64_t length = wide ? 24 : 16;
            if (position + length <= fileEnd && EndsAt(k, wide, position, at + 4)) {
                return position + length;
            }
        }
    }
    return 0;
}

// A data descriptor without signature ending at position, where a record begins or the file ends.
void Zip::DescriptorBefore(std::uint64_t position, const unsigned char *block, std::uint64_t base,
                           std::uint64_t have) {
    constexpr std::uint64_t kLongest = 20; // CRC-32 and two 64-bit sizes
    unsigned char bytes[kLongest] = {};
    const std::uint64_t from = position - std::min(position, kLongest);
    unsigned char *into = bytes + (kLongest - (position - from));
    if (from >= base && position <= base + have) {
        std::memcpy(into, block + (from - base), position - from);
    } else if (m_file.ReadAt(from, into, position - from) != static_cast<std::int64_t>(position - from)) {
        return;
    }
    for (std::size_t k = m_vecOpen.size(); k-- > 0;) {
        for (const bool wide : {m_vecOpen[k].zip64, !m_vecOpen[k].zip64}) {
            const std::uint64_t length = wide ? 20 : 12;
            if (position >= m_vecOpen[k].dataStart + length &&
                EndsAt(k, wide, position - length, bytes + (kLongest - length))) {
                return;
            }
        }
    }
}

// The CRC-32 and sizes (32- or 64-bit) at fields, read as a descriptor of m_vecOpen[open] that begins
// at descriptorAt: when they describe the entry, it ends there.
bool Zip::EndsAt(std::size_t open, bool wide, std::uint64_t descriptorAt, const unsigned char *fields) {
    const std::uint32_t crc = Le32(fields);
    const std::uint64_t compressed = wide ? Le64(fields + 4) : Le32(fields + 4);
    const std::uint64_t uncompressed = wide ? Le64(fields + 12) : Le32(fields + 8);
    if (!Describes(m_vecOpen[open], descriptorAt, crc, compressed, uncompressed)) {
        return false;
    }
    Confirm(open, compressed, crc);
    return true;
}

// Whether a descriptor at descriptorAt holds the entry's data size as its compressed size, and, for
// a stored entry, as its size too, with the CRC-32 of the data. The CRC-32 is carried forward from
// the last test of the entry, reading the package once.
bool Zip::Describes(OpenEntry &entry, std::uint64_t descriptorAt, std::uint32_t crc, std::uint64_t compressed,
                    std::uint64_t uncompressed) {
    if (compressed != descriptorAt - entry.dataStart) {
        return false;
    }
    if (!entry.stored) {
        return true;
    }
    if (uncompressed != compressed || descriptorAt < entry.crcEnd) {
        return false;
    }
    if (m_crcBuffer.empty()) {
        m_crcBuffer.resize(kCrcChunk);
    }
    while (entry.crcEnd < descriptorAt) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(descriptorAt - entry.crcEnd, kCrcChunk));
        const std::int64_t got = m_file.ReadAt(entry.crcEnd, m_crcBuffer.data(), want);
        if (got <= 0) {
            return false;
        }
        entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, m_crcBuffer.data(), static_cast<uInt>(got)));
        entry.crcEnd += static_cast<std::uint64_t>(got);
    }
    return entry.crc == crc;
}

// The open entry m_vecOpen[open] ends at its descriptor: what the scan listed after its header lies
// in its data, and so do the entries opened after it.
void Zip::Confirm(std::size_t open, std::uint64_t compressed, std::uint32_t crc) {
    const std::size_t index = m_vecOpen[open].index;
    m_vecOpen.resize(open);
    m_vecHeaderOffsets.resize(index + 1);
    while (!m_vecDescribed.empty() && m_vecDescribed.back().index > index) {
        m_vecDescribed.pop_back();
    }
    m_vecDescribed.push_back({index, compressed, crc});
}

// Whether an extra field (APPNOTE 4.5.1) holds a Zip64 block; read from the window when it lies there.
bool Zip::HasZip64Field(std::uint64_t position, std::uint16_t length, const unsigned char *block,
                        std::uint64_t base, std::uint64_t have) {
    if (length < 4) {
        return false; // no room for a block's head
    }
    std::vector<unsigned char> copy;
    const unsigned char *extra = nullptr;
    std::uint64_t got = length;
    if (position >= base && position + length <= base + have) {
        extra = block + (position - base);
    } else {
        copy.resize(length);
        const std::int64_t read = m_file.Seek(position) ? m_file.ReadZeroed(copy.data(), length) : -1;
        got = read < 0 ? 0 : static_cast<std::uint64_t>(read);
        extra = copy.data();
    }
    for (std::uint64_t i = 0; i + 4 <= got; i += 4 + Le16(extra + i + 2)) {
        if (Le16(extra + i) == kZip64Tag) {
            return true;
        }
    }
    return false;
}

// Whether the position just past an entry's data is the end of the file or the signature of a record
// that can follow an entry: a local header, a central-directory header, a data descriptor or the end
// of the central directory.
bool Zip::RecordFollows(std::uint64_t position, const unsigned char *block, std::uint64_t base,
                        std::uint64_t have, std::uint64_t fileEnd) {
    if (position == fileEnd) {
        return true;
    }
    if (position + 4 > fileEnd) {
        return false;
    }
    unsigned char signature[4];
    if (position >= base && position + 4 <= base + have) {
        std::memcpy(signature, block + (position - base), 4);
    } else if (!m_file.Seek(position) || m_file.ReadZeroed(signature, 4) != 4) {
        return false;
    }
    return IsLocalHeader(signature) || IsCentralHeader(signature) ||
           (signature[0] == 'P' && signature[1] == 'K' &&
            ((signature[2] == 7 && signature[3] == 8) || (signature[2] == 5 && signature[3] == 6)));
}

// Helper threads decode while this thread reads the next headers; progress, the flag and the order
// in which files are created stay on this thread, entry by entry.
void Zip::ExtractAll(const std::string &destFolder) {
    const std::size_t count = m_vecHeaderOffsets.size();
    if (count == 0) {
        return;
    }
    UniqueFd dest(::open(destFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    salvage_detail::OutputBudget budget(m_limits.maxBytesWritten);
    const unsigned cores = std::thread::hardware_concurrency();
    DataWorkers workers(count < 2 ? 0 : std::min(kHelperThreads, cores > 1 ? cores - 1 : 0), budget);
    for (std::size_t i = 0; i < count; ++i) {
        if (!Running()) {
            break;
        }
        SendPos(PerMille(i, count));
        if (m_vecHeaderOffsets[i] >= m_extractFrom) {
            ExtractEntry(i, dest.Get(), workers);
        }
    }
    workers.Finish();
}

void Zip::ExtractEntry(std::size_t index, int destFd, DataWorkers &workers) {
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
    const std::uint16_t method = Le16(header + 8);
    // Written as a stream and deflated: read to the end of its DEFLATE stream, whatever the local
    // sizes say, as archivers read such entries.
    const bool streamedDeflate = method == kDeflated && (flags & 8) != 0;

    const auto match = std::lower_bound(m_vecDescribed.begin(), m_vecDescribed.end(), index,
                                        [](const DescribedEntry &e, std::size_t i) { return e.index < i; });
    const bool described = match != m_vecDescribed.end() && match->index == index;
    if (described) { // the scan matched its descriptor; a stored entry's sizes are equal
        crc = match->crc;
        compressed = uncompressed = match->compressed;
    }

    // Data descriptor (APPNOTE 4.3.9): its last 12 bytes end where the next listed header begins.
    // The test is the flags as a signed number, not bit 3 alone.
    if (!described && !streamedDeflate && h + kDescriptorSize < m_length && flags >= 8 &&
        index + 1 < m_vecHeaderOffsets.size() && m_vecHeaderOffsets[index + 1] >= kDescriptorSize) {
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
    // An empty streamed part still has its stream (two bytes): it is written, empty.
    if (!streamedDeflate && compressed == 0 && uncompressed == 0 && crc == 0) {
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
    if (!described && !streamedDeflate && version >= kZip64Version && got >= 4 + 16 &&
        Le16(extra.data()) == kZip64Tag && Le16(extra.data() + 2) >= 16) {
        compressed = Le64(extra.data() + 4 + 8);
    }
    const std::uint64_t p = h + nameLength + extraLength;
    if (out.Get() < 0) {
        return;
    }
    // Data that runs to or past the end of the file (a cut package) is written as far as the file
    // goes: a copy to the end, a decode until the input ends.
    if (p >= m_length) {
        return;
    }
    DataJob job;
    job.package = &m_file; // read at positions of its own, beside this thread's reads
    job.at = p;
    job.method = method;
    job.compressed = compressed;
    job.uncompressed = uncompressed;
    job.out = std::move(out);
    job.key = std::move(key);
    job.running = &m_bProcessRunning;
    job.maxRestarts = m_limits.maxRestarts;
    // A deflated header that gives a size but no compressed size (damaged) is read like a stream.
    const bool unknownEnd =
        method == kDeflated && !described && (streamedDeflate || (compressed == 0 && uncompressed != 0));
    if (streamedDeflate || unknownEnd) {
        job.uncompressed = kNoLimit; // the stream's end ends it
    }
    if (!unknownEnd) {
        workers.Run(std::move(job));
        return;
    }
    // No descriptor told where its data ends: the stream does, or the first bytes that do not decode
    // (nothing after them can be told from the next entry). Decoded here, so that the headers the
    // scan found inside a stream that ended are known as its data before they are extracted. Such
    // streams may read on to the end of the package; once they have read m_unboundedLeft, one reads
    // no further than the next listed header, so that streams nested in each other stay linear.
    job.compressed = m_length - p;
    if (job.compressed > m_unboundedLeft && index + 1 < m_vecHeaderOffsets.size() &&
        m_vecHeaderOffsets[index + 1] > p) {
        job.compressed = m_vecHeaderOffsets[index + 1] - p;
    }
    job.untilError = true;
    const std::uint64_t limit = p + job.compressed;
    const salvage_detail::DataEnd end = workers.RunHere(std::move(job));
    m_unboundedLeft -= std::min(m_unboundedLeft, end.read);
    // Pieces are read whole: what a bounded stream took past its bound tells nothing.
    if (end.end > m_extractFrom && end.end <= limit) {
        m_extractFrom = end.end;
    }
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
        m_vecPathParts = platform::PathSegments(name, "/\\");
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
