// The preview view's cutting of a page into sections, on any bytes: no crash, time linear in the
// page (the run's timeout), and sections that cover the page in order without overlap, none empty
// but the one of an empty page. Small limits, so that short inputs reach every kind of cut
// (between paragraphs, before a table row, at a tag, inside text).
#include "toolkit/page_sections.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char *>(data), size);
    const toolkit::SectionLimits limits{.first = 16, .target = 32, .rowCut = 128, .hardCut = 512};
    // Cut in parts of the input's own choosing, as the view cuts a large page.
    std::vector<toolkit::PageSection> sections;
    toolkit::PageSplitter splitter(page, limits);
    std::size_t upTo = size > 0 ? data[0] : 0;
    while (!splitter.CutUpTo(upTo, sections)) {
        upTo += 1 + (size > 1 ? data[upTo % size] : 0);
    }
    if (sections.empty() || sections.front().begin != 0 || sections.back().end != size) {
        std::abort();
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const toolkit::PageSection &section = sections[i];
        if (section.end < section.begin || (section.end == section.begin && size != 0)) {
            std::abort();
        }
        if (i > 0 && section.begin != sections[i - 1].end) {
            std::abort();
        }
        // What a cut closes, the next section opens again.
        if (i > 0 && sections[i - 1].close.empty() != section.reopen.empty()) {
            std::abort();
        }
    }
    return 0;
}
