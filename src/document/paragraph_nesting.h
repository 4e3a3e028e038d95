#pragma once

// How the paragraphs of a marker list nest. A paragraph that holds a text box holds the box's
// paragraphs: its end tag comes after theirs. An end tag closes the innermost open paragraph, an
// empty start tag ("<w:p/>") opens none, and the markers in forms of a markup-compatibility block
// that the reader passes over (alternate_content.h) take no part. A start that no end closes lost
// its end: the document was cut, or its end tag damaged.

#include "document/alternate_content.h"
#include "document/document_reader.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace document_detail {

class ParagraphNesting {
public:
    static constexpr std::int64_t kNone = -1;

    ParagraphNesting() = default;
    // markers: in order of position (visited offsets of the body convention), kept by the caller
    // while this is used. Linear in their number; keeps two bits a marker and a pair for each
    // paragraph that holds others.
    ParagraphNesting(std::string_view doc, std::span<const TagMarker> markers,
                     const AlternateContent &alternate) {
        Reset(doc, markers, alternate);
    }
    // The same for another list, reusing the memory held.
    void Reset(std::string_view doc, std::span<const TagMarker> markers, const AlternateContent &alternate);

    bool PassedOver(std::size_t k) const { return m_passedOver[k]; }
    // A paragraph start written as an empty element.
    bool Empty(std::size_t k) const { return m_empty[k]; }
    // The index of the end marker of the paragraph that starts at marker k, or kNone (an empty
    // start, a start without its end, or not a start).
    std::int64_t EndOf(std::size_t k) const;

private:
    std::span<const TagMarker> m_markers;
    std::vector<bool> m_passedOver;
    std::vector<bool> m_empty;
    // (start, end) marker indices of the paragraphs whose end is not the next marker, by start.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pairs;
    std::vector<std::uint32_t> m_open;
};

} // namespace document_detail
