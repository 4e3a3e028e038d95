// Package bytes in: one salvage call into a fresh folder. Checks that the call always returns 1
// with its range first and 1000 last, and that nothing lands beside the destination. The first input
// byte picks the progress message at which the run is stopped (its low 7 bits; 0: never) and, by its
// high bit, puts 1 MiB - 64 zero bytes before the rest, so that the scan tests its headers and
// records across the end of its first read window.
#include "salvage/zip.h"

#include "platform/file.h"
#include "platform/folder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Target : public platform::ProgressTarget {
public:
    Target(platform::RunFlag &running, std::size_t stopAt) : m_running(running), m_stopAt(stopAt) {}
    void Send(unsigned message, std::uint64_t wParam, std::int64_t) override {
        if (m_count == 0 && message != platform::UM_PROGRESS_RANGE) {
            std::abort();
        }
        ++m_count;
        m_last = message == platform::UM_PROGRESS_POS ? wParam : ~std::uint64_t{0};
        if (m_count == m_stopAt) {
            m_running = 0;
        }
    }
    std::uint64_t m_last = 0;
    std::size_t m_count = 0;

private:
    platform::RunFlag &m_running;
    std::size_t m_stopAt;
};

// Small budgets keep one input from writing hundreds of megabytes or restarting a decoder for long.
constexpr SalvageLimits kFuzzLimits{std::uint64_t{64} << 20, 1000, 100000, 4096};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_salvage-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 0;
    }
    const std::string root = pattern + "/";
    const std::string package = root + "p.zip";
    const std::string dest = root + "d/";
    std::string bytes;
    if ((data[0] & 0x80) != 0) {
        bytes.assign((std::size_t{1} << 20) - 64, '\0');
    }
    bytes.append(reinterpret_cast<const char *>(data + 1), size - 1);
    if (platform::WriteWholeFile(package, bytes.data(), bytes.size()) && platform::MakeFolder(dest)) {
        platform::RunFlag running{1};
        Target target(running, data[0] & 0x7F);
        Zip zip(running, kFuzzLimits);
        zip.m_hWndProgress = &target;
        if (zip.ScanAndExtract(package, dest) != 1 || target.m_last != 1000) {
            std::abort();
        }
        std::vector<platform::FoundEntry> entries;
        platform::ListFolder(root, entries);
        if (entries.size() != 2 || entries[0].name != "d" || !entries[0].isDirectory ||
            entries[1].name != "p.zip") {
            std::abort(); // something was written beside the destination
        }
    }
    platform::RemoveTree(root);
    return 0;
}
