#pragma once

// The sections an HTML page is shown in: the page view lays each out on its own, so no single
// layout grows with the page. Qt-free, so that it can be fuzzed without a display.

#include <cstddef>
#include <memory>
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
    // The first section ends before the first top-level paragraph at or after this many bytes: it
    // is laid out first, while the user waits.
    std::size_t first = 8 * 1024;
    // Any other section ends before the first top-level paragraph at or after this many bytes.
    std::size_t target = 32 * 1024;
    // Past this, a section ends before the next table row whatever the paragraph around it.
    std::size_t rowCut = 128 * 1024;
    // Past this, a section ends at the next tag, or inside text at a space or character boundary.
    std::size_t hardCut = 256 * 1024;
};

// Cuts a page into sections a part at a time, so that the first sections can be laid out while the
// rest of a large page is still being cut. Tags are read as HTML names in any case, ending at the
// first ">" (the preview writer escapes it in values); comments and script or style content are
// passed over. Time and memory are linear in the page. The page's bytes must outlive the splitter.
class PageSplitter {
public:
    explicit PageSplitter(std::string_view page, const SectionLimits &limits = {});
    ~PageSplitter();
    PageSplitter(const PageSplitter &) = delete;
    PageSplitter &operator=(const PageSplitter &) = delete;

    // Appends to out the next sections, until they reach at least upTo bytes into the page or the
    // page ends. true once the page is cut whole: the sections cover it in order without overlap
    // (one empty section for an empty page).
    bool CutUpTo(std::size_t upTo, std::vector<PageSection> &out);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// The sections of the whole page at once.
std::vector<PageSection> SplitPage(std::string_view page, const SectionLimits &limits = {});

} // namespace toolkit
