// A small program in, a large document out, through the whole Standard order (open, markers,
// thinning, runs, page). The input is a list of 3-byte steps: the first byte picks a piece of
// WordprocessingML (or, from kRepeatAll up, the whole document so far), the next two a count of
// 1 to 65,536 copies to append. Documents stop growing at kMaxDocument, so a few bytes reach the
// sizes at which a structure that grows faster than the document, or a value copied into every
// record, exhausts the memory limit of the fuzz run (-rss_limit_mb) or the heap bound checked here.
#include "document/document_reader.h"
#include "platform/file.h"
#include "test_folder.h"

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxDocument = 8u << 20;
// Heap in use while the stage runs, the document's bytes included, stays below this.
constexpr std::size_t kHeapPerDocumentByte = 8;
constexpr std::size_t kHeapSlack = 16u << 20;
constexpr std::uint8_t kRepeatAll = 0xF0;

constexpr std::string_view kPieces[] = {
    "<w:p w:rsidR=\"00A1\">",
    "<w:p>",
    "<w:p/>",
    "</w:p>",
    "<w:tbl>",
    "</w:tbl>",
    "<w:tr w:rsidR=\"1\">",
    "<w:tr>",
    "</w:tr>",
    "<w:tc>",
    "</w:tc>",
    "<w:r>",
    "</w:r>",
    "<w:rPr>",
    "</w:rPr>",
    "<w:b/>",
    "<w:i/>",
    "<w:sz w:val=\"24\"/>",
    "<w:rFonts w:ascii=\"",
    "<w:color w:val=\"",
    "<w:highlight w:val=\"",
    "<w:u w:val=\"",
    " <w:lang w:val=\"",
    "<w:jc w:val=\"",
    "w:themeColor=\"",
    "\"/>",
    "\"",
    "F",
    "<",
    "<w:t>",
    "<w:t xml:space=\"preserve\">",
    "</w:t>",
    "<w:t>a</w:t>",
    "<w:r><w:t>a</w:t></w:r>",
    "<w:numPr>",
    "</w:numPr>",
    "<w:pPr>",
    "</w:pPr>",
    "hello ",
    std::string_view("\0", 1),
    "<mc:AlternateContent>",
    "</mc:AlternateContent>",
    "<mc:Choice Requires=\"wps\">",
    "</mc:Choice>",
    "<mc:Fallback>",
    "</mc:Fallback>",
    "<w:txbxContent>",
    "</w:txbxContent>",
    "\x01",
    "</w:body>",
};

std::string Generate(const std::uint8_t *data, std::size_t size) {
    std::string doc;
    for (std::size_t k = 0; k + 3 <= size && doc.size() < kMaxDocument; k += 3) {
        const std::size_t count = 1 + (data[k + 1] | static_cast<std::size_t>(data[k + 2]) << 8);
        const std::string piece =
            data[k] >= kRepeatAll ? doc : std::string(kPieces[data[k] % std::size(kPieces)]);
        if (piece.empty()) {
            continue;
        }
        for (std::size_t c = 0; c < count && doc.size() < kMaxDocument; ++c) {
            doc += piece;
        }
    }
    if (doc.size() > kMaxDocument) {
        doc.resize(kMaxDocument);
    }
    return doc;
}

// Heap in use and its peak, kept by the allocator's hooks (libFuzzer's own threads allocate too).
std::atomic<std::int64_t> g_heap{0};
std::atomic<std::int64_t> g_peak{0};

void OnMalloc(const volatile void *, std::size_t size) {
    const std::int64_t now = g_heap.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void OnFree(const volatile void *p) {
    g_heap.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void *>(p))));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const TestFolder folder;
    static const std::string docPath = folder.Path() + "document.xml";
    std::size_t length = 0;
    {
        const std::string doc = Generate(data, size);
        length = doc.size();
        if (!platform::WriteWholeFile(docPath, doc.data(), doc.size())) {
            return 0;
        }
    }
    const std::int64_t before = g_heap.load();
    g_peak.store(before);

    platform::RunFlag flag{1};
    {
        DocumentReader reader(flag);
        if (reader.OpenDocument(docPath) != 1) {
            std::abort();
        }
        reader.ScanBodyMarkers();
        reader.DropTableInnerMarkers();
        reader.ExtractRuns();
        // The page can be many times the document; its bytes are not what is measured here.
        reader.WriteHtmlPreview("/dev/null");
        if (reader.LastHtmlStatus() != DocumentReader::HtmlStatus::Ok) {
            std::abort();
        }
        reader.ReleaseBuffers();
        reader.Close();
    }
    const std::int64_t used = g_peak.load() - before;
    if (used > static_cast<std::int64_t>(kHeapPerDocumentByte * length + kHeapSlack)) {
        std::abort();
    }
    return 0;
}
