#pragma once

// The sections an HTML page is shown in: the page view lays each out on its own, so no single
// layout grows with the page. Qt-free, so that it can be fuzzed without a display.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// Bytes [begin, end) of the page, shown as reopen + those bytes + close. reopen and close are empty
// at a boundary between two top-level paragraphs; where an element had to be cut (a table or a
// paragraph larger than any boundary allows), close ends the elements open at the cut and the next
// section's reopen starts them again with their own start tags.
struct PageSection {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string reopen;
    std::string close;
};

struct SectionLimits {
    // A section ends before the first top-level paragraph at or after this many bytes.
    std::size_t target = 32 * 1024;
    // Past this, a section ends before the next table row whatever the paragraph around it.
    std::size_t rowCut = 128 * 1024;
    // Past this, a section ends at the next tag, or inside text at a space or character boundary.
    std::size_t hardCut = 256 * 1024;
};

// The sections of page, in order, covering it whole without overlap (one empty section for an
// empty page). Tags are read as HTML names in any case, ending at the first ">" (the preview writer
// escapes it in values); comments and script or style content are passed over. Time and memory are
// linear in the page. When cancel reads true the result is incomplete and of no use.
std::vector<PageSection> SplitPage(std::string_view page, const SectionLimits &limits = {},
                                   const std::atomic<bool> *cancel = nullptr);

} // namespace toolkit
