#pragma once

#include "platform/file.h"
#include "platform/progress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Limits on what one salvage call may write. A damaged or crafted package can declare sizes and
// offsets that no real one has; the limits stop it from filling the disk or the memory.
struct SalvageLimits {
    std::uint64_t maxBytesWritten; // all output files of one call together
    std::uint64_t maxFiles;        // output files and folders created by one call
    std::size_t maxHeaderOffsets;  // offsets the scan records; it ends once the list is full
    // Restarts of one entry's decoder on damaged data. A restart goes back to one byte after the
    // start of its 16 KB piece and counts the piece again against the compressed size, so an entry
    // whose size fits 32 bits reads fewer than 2^18 pieces; only a Zip64 size asks for more, and would
    // have junk behind it retried byte by byte to its end.
    std::uint64_t maxRestarts = std::uint64_t{1} << 18;
};

// A word-processing package holds some tens of parts (a few thousand at the very most) and rarely
// reaches 100 MB unpacked; a user's document larger than 4 GiB unpacked does not exist. So 4 GiB,
// 100,000 files and folders, and 500,000 header offsets (4 MB of list) never cut a real package
// short, and keep a crafted one within a few megabytes of memory.
inline constexpr SalvageLimits kDefaultSalvageLimits{std::uint64_t{4} << 30, 100000, 500000};

namespace salvage_detail {
class DataWorkers;
}

// The salvager: takes a damaged ZIP package apart by scanning it for local-header signatures, without
// trusting its central directory, and writes every entry it can into a folder tree.
//
// One object is used by one thread (a worker); it can serve several calls in turn.
class Zip {
public:
    // running: the application's run-in-progress flag, read (never written) by the scan and the
    // extraction; 0 ends them early. It must outlive the object.
    explicit Zip(const platform::RunFlag &running, const SalvageLimits &limits = kDefaultSalvageLimits);
    ~Zip();
    Zip(const Zip &) = delete;
    Zip &operator=(const Zip &) = delete;

    // Scans the package at sourcePath and extracts its entries under destFolder, an existing folder
    // whose path ends with "/" (entry names stay bytes; nothing is written outside that folder).
    // Sends UM_PROGRESS_RANGE (0, 1000) and then UM_PROGRESS_POS values to m_hWndProgress on the
    // calling thread.
    // Returns 0 when the package cannot be opened as a regular file or the scan buffer cannot be
    // had (nothing sent, nothing written); 1 otherwise, also after a stop or an I/O error, which
    // end the scan or the current entry and never the call.
    // Entry data is decoded on up to four helper threads, all ended before the call returns; the
    // messages, the flag polls and the creation of files stay on the calling thread, in entry order.
    int ScanAndExtract(std::string sourcePath, std::string destFolder);

private:
    platform::File m_file;
    std::vector<std::uint64_t> m_vecHeaderOffsets;

public:
    // Receives the progress messages; not owned; null sends nothing. The caller sets it.
    platform::ProgressTarget *m_hWndProgress = nullptr;

private:
    std::vector<std::string> m_vecPathParts;

    // An entry written as a stream (APPNOTE 4.4.4, flag bit 3): deflated, or stored with zero sizes.
    // Its data ends at the data descriptor that holds the distance from its data start as its
    // compressed size (and, stored, as its size with the CRC-32 of the bytes).
    struct OpenEntry {
        std::size_t index; // in m_vecHeaderOffsets
        std::uint64_t dataStart;
        bool stored;
        bool zip64;        // a Zip64 extra field: 64-bit sizes in the descriptor come first
        std::uint32_t crc; // stored: CRC-32 of [dataStart, crcEnd)
        std::uint64_t crcEnd;
    };
    // Streamed entries whose descriptor the scan has not met yet, oldest first.
    std::vector<OpenEntry> m_vecOpen;
    // A streamed entry whose descriptor the scan met: its index, compressed size and CRC-32.
    struct DescribedEntry {
        std::size_t index;
        std::uint64_t compressed;
        std::uint32_t crc;
    };
    std::vector<DescribedEntry> m_vecDescribed; // of the current call, in index order
    std::uint64_t m_extractFrom = 0;            // listed offsets below this lie in a streamed entry's data
    std::uint64_t m_unboundedLeft = 0;          // bytes streams of unknown end may still read
    std::vector<unsigned char> m_crcBuffer;

    const platform::RunFlag &m_bProcessRunning;
    SalvageLimits m_limits;
    std::uint64_t m_length = 0;       // of the package of the current call
    std::uint64_t m_filesCreated = 0; // by the current call

    bool Running() const { return platform::IsRunning(m_bProcessRunning); }
    void SendPos(std::uint64_t value);
    void SendScanPos(std::uint64_t n);
    bool RecordOffset(std::uint64_t offset);

    void Scan(unsigned char *block);
    void OpenStreamed(std::uint64_t offset, const unsigned char *header, std::uint64_t dataStart,
                      const unsigned char *block, std::uint64_t base, std::uint64_t have);
    std::uint64_t DescriptorAt(std::uint64_t position, const unsigned char *at, std::uint64_t fileEnd);
    void DescriptorBefore(std::uint64_t position, const unsigned char *block, std::uint64_t base,
                          std::uint64_t have);
    bool EndsAt(std::size_t open, bool wide, std::uint64_t descriptorAt, const unsigned char *fields);
    bool Describes(OpenEntry &entry, std::uint64_t descriptorAt, std::uint32_t crc, std::uint64_t compressed,
                   std::uint64_t uncompressed);
    void Confirm(std::size_t open, std::uint64_t compressed, std::uint32_t crc);
    bool HasZip64Field(std::uint64_t position, std::uint16_t length, const unsigned char *block,
                       std::uint64_t base, std::uint64_t have);
    bool RecordFollows(std::uint64_t position, const unsigned char *block, std::uint64_t base,
                       std::uint64_t have, std::uint64_t fileEnd);
    void ExtractAll(const std::string &destFolder);
    void ExtractEntry(std::size_t index, int destFd, salvage_detail::DataWorkers &workers);
    int CreateOutput(int destFd, const std::string &name, salvage_detail::DataWorkers &workers,
                     std::string &key);
};
