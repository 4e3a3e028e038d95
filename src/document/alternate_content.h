#pragma once

// Markup-compatibility blocks (mc:AlternateContent) hold one piece of content in several forms: a
// text box as DrawingML in mc:Choice and again as VML in mc:Fallback. A reader that takes every
// form shows the box's paragraphs twice. This finds the forms a reader passes over: the Fallback
// (and any later Choice) where the first Choice is sound, else the Choice where the Fallback is
// sound. A branch is sound when its end tag closes it and its bytes hold no control character
// (what damaged compressed data decodes to); a document cut inside a Fallback whose Choice is sound
// passes over the rest of it. Where neither branch is sound both are read: a paragraph shown twice
// is better than one lost.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace document_detail {

// A stretch of the document, [from, to).
struct ByteSpan {
    std::int64_t from;
    std::int64_t to;
};

class AlternateContent {
public:
    // Reads the markup-compatibility blocks of doc. Linear in the document.
    explicit AlternateContent(std::string_view doc);

    bool Empty() const { return m_spans.empty(); }
    // true when the byte at pos lies in a form passed over.
    bool PassedOver(std::int64_t pos) const;
    // Appends to out the parts of [from, to) that lie outside every form passed over, in order.
    void Keep(std::int64_t from, std::int64_t to, std::vector<ByteSpan> &out) const;
    // The forms passed over, sorted and disjoint.
    const std::vector<ByteSpan> &Spans() const { return m_spans; }
    // [from, to) of doc into out with every whole block in it whose Choice is damaged and whose
    // Fallback is sound replaced by what the Fallback holds: XML that may read where the block did
    // not. false (out untouched) when there is no such block in the stretch.
    bool Unwrapped(std::string_view doc, std::int64_t from, std::int64_t to, std::string &out) const;

private:
    // A block to give way to its Fallback: the block [from, to), the Fallback's content [keepFrom,
    // keepTo).
    struct Unwrap {
        std::int64_t from;
        std::int64_t to;
        std::int64_t keepFrom;
        std::int64_t keepTo;
    };
    std::vector<ByteSpan> m_spans;
    std::vector<Unwrap> m_unwraps; // by from; a block inside another comes after it
};

} // namespace document_detail
