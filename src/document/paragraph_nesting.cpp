#include "document/paragraph_nesting.h"

#include <algorithm>

namespace document_detail {

namespace {

// The open starts kept for the next list: a cell's few, not a flood's.
constexpr std::size_t kKeptOpen = 4096;

// true when the paragraph start tag at tag ends with "/>". The tag's end is looked for up to limit
// (the next marker's tag): a start tag cut off there is not empty.
bool EmptyStartTag(std::string_view doc, std::int64_t tag, std::int64_t limit) {
    const auto n = static_cast<std::int64_t>(doc.size());
    limit = std::min(limit, n);
    if (tag < 0 || tag >= limit) {
        return false;
    }
    const std::string_view rest =
        doc.substr(static_cast<std::size_t>(tag), static_cast<std::size_t>(limit - tag));
    const std::size_t close = rest.find('>');
    return close != std::string_view::npos && close > 0 && rest[close - 1] == '/';
}

} // namespace

void ParagraphNesting::Reset(std::string_view doc, std::span<const TagMarker> markers,
                             const AlternateContent &alternate) {
    m_markers = markers;
    const std::size_t count = markers.size();
    m_passedOver.assign(count, false);
    m_empty.assign(count, false);
    m_pairs.clear();
    const auto n = static_cast<std::int64_t>(doc.size());
    if (!alternate.Empty()) {
        // Markers and spans both come in order: one walk marks the markers inside the spans.
        const std::vector<ByteSpan> &spans = alternate.Spans();
        std::size_t s = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::int64_t at = MarkerTagStart(markers[k]);
            while (s < spans.size() && spans[s].to <= at) {
                ++s;
            }
            m_passedOver[k] = s < spans.size() && spans[s].from <= at;
        }
    }
    std::vector<std::uint32_t> &open = m_open;
    open.clear();
    for (std::size_t k = 0; k < count; ++k) {
        if (m_passedOver[k]) {
            continue;
        }
        if (markers[k].kind == MarkerKind::ParaStart) {
            const std::int64_t limit = k + 1 < count ? MarkerTagStart(markers[k + 1]) : n;
            if (EmptyStartTag(doc, MarkerTagStart(markers[k]), limit)) {
                m_empty[k] = true;
            } else {
                open.push_back(static_cast<std::uint32_t>(k));
            }
        } else if (markers[k].kind == MarkerKind::ParaEnd && !open.empty()) {
            if (open.back() + 1 != k) {
                m_pairs.emplace_back(open.back(), static_cast<std::uint32_t>(k));
            }
            open.pop_back();
        }
    }
    // Pairs were found in the order of their ends.
    std::sort(m_pairs.begin(), m_pairs.end());
    if (m_open.capacity() > kKeptOpen) {
        std::vector<std::uint32_t>().swap(m_open); // a flood of unclosed starts
    }
}

std::int64_t ParagraphNesting::EndOf(std::size_t k) const {
    if (k >= m_markers.size() || m_markers[k].kind != MarkerKind::ParaStart || m_empty[k] ||
        m_passedOver[k]) {
        return kNone;
    }
    if (k + 1 < m_markers.size() && m_markers[k + 1].kind == MarkerKind::ParaEnd && !m_passedOver[k + 1]) {
        return static_cast<std::int64_t>(k) + 1;
    }
    const auto it =
        std::lower_bound(m_pairs.begin(), m_pairs.end(), std::make_pair(static_cast<std::uint32_t>(k), 0u));
    if (it != m_pairs.end() && it->first == k) {
        return it->second;
    }
    return kNone;
}

} // namespace document_detail
