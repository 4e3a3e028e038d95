#include "document/document_reader.h"

#include "platform/file.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// Body tags and the distance of each from the visited offset that finds it: the scan reads windows
// of 12, 6, 7 and 8 bytes one after the other from every offset.
constexpr std::string_view kParaStartTag = "<w:p w:rsidR";
constexpr std::string_view kParaEndTag = "</w:p>";
constexpr std::string_view kTableStartTag = "<w:tbl>";
constexpr std::string_view kTableEndTag = "</w:tbl>";
constexpr std::int64_t kParaEndShift = 12;
constexpr std::int64_t kTableStartShift = 18;
constexpr std::int64_t kTableEndShift = 25;

// Order of markers that share a position: the order their windows are compared in.
int MarkerRank(const TagMarker &marker) {
    const std::string &name = marker.strName;
    if (name[0] == 'P') {
        return name[4] == 'S' ? 0 : 1;
    }
    return name[5] == 'S' ? 2 : 3;
}

bool MarkerBefore(const TagMarker &a, const TagMarker &b) {
    return a.nPos < b.nPos || (a.nPos == b.nPos && MarkerRank(a) < MarkerRank(b));
}

bool TagAt(std::string_view doc, std::int64_t t, std::string_view tag) {
    return t + static_cast<std::int64_t>(tag.size()) <= static_cast<std::int64_t>(doc.size()) &&
           std::memcmp(doc.data() + t, tag.data(), tag.size()) == 0;
}

} // namespace

DocumentReader::DocumentReader(const platform::RunFlag &runFlag) : m_bProcessRunning(runFlag) {}

DocumentReader::~DocumentReader() = default;

int DocumentReader::OpenDocument(std::string path) {
    Close();
    // ReadWholeFile opens regular files only: a folder or a device is refused.
    if (!platform::ReadWholeFile(path, m_strDocument)) {
        std::string().swap(m_strDocument);
        return 0;
    }
    m_strPath = std::move(path);
    m_bOpen = true;
    return 1;
}

void DocumentReader::Close() {
    m_bOpen = false;
    m_strPath.clear();
    std::string().swap(m_strDocument);
}

void DocumentReader::SendRange(std::int64_t low, std::int64_t high) {
    platform::SendProgress(m_hWndProgress, platform::UM_PROGRESS_RANGE, static_cast<std::uint64_t>(low),
                           high);
}

void DocumentReader::SendPos(std::int64_t pos) {
    platform::SendProgress(m_hWndProgress, platform::UM_PROGRESS_POS, static_cast<std::uint64_t>(pos), 0);
}

int DocumentReader::ScanBodyMarkers() {
    const std::int64_t length = Length();
    SendRange(0, length);
    SendPos(0);
    if (length == 0) {
        return 1;
    }
    const std::string_view doc(Bytes(), static_cast<std::size_t>(length));
    const std::size_t base = m_vecMarkers.size();
    auto add = [&](const char *name, std::int64_t pos) {
        m_vecMarkers.push_back({name, pos});
        // Tags come in file order; a larger shift can put a marker a few places too late.
        for (std::size_t k = m_vecMarkers.size() - 1;
             k > base && MarkerBefore(m_vecMarkers[k], m_vecMarkers[k - 1]); --k) {
            std::swap(m_vecMarkers[k], m_vecMarkers[k - 1]);
        }
    };

    // The visited offsets go in steps that begin where a position message is due (i mod 100 = 1).
    // The flag is tested at the start of each step and right after each message: between two
    // messages nothing on this thread can clear it, so that is as good as a test at every offset.
    // Each step examines the tags that can give a marker below its end; a stop drops the markers
    // at or past the offset where the flag read 0.
    std::int64_t nextTag = 0;
    std::int64_t stopAt = length;
    for (std::int64_t from = 0; from < length;) {
        std::int64_t to = from == 0 ? 1 : std::min(from + 100, length);
        if (!Running()) {
            stopAt = from;
            break;
        }
        bool stopped = false;
        if (from % 100 == 1) {
            SendPos(from);
            // The page may have cleared the flag: the next offset tests it.
            if (!Running()) {
                stopped = true;
                stopAt = to = from + 1;
            }
        }
        const std::int64_t tagEnd = std::min(to + kTableEndShift, length);
        while (nextTag < tagEnd) {
            const void *hit =
                std::memchr(doc.data() + nextTag, '<', static_cast<std::size_t>(tagEnd - nextTag));
            if (hit == nullptr) {
                nextTag = tagEnd;
                break;
            }
            const std::int64_t t = static_cast<const char *>(hit) - doc.data();
            nextTag = t + 1;
            if (TagAt(doc, t, kParaStartTag)) {
                add("ParaStart", t);
            } else if (t >= kParaEndShift && TagAt(doc, t, kParaEndTag)) {
                add("ParaEnd", t - kParaEndShift);
            } else if (t >= kTableStartShift && TagAt(doc, t, kTableStartTag)) {
                add("TableStart", t - kTableStartShift);
            } else if (t >= kTableEndShift && TagAt(doc, t, kTableEndTag)) {
                add("TableEnd", t - kTableEndShift);
            }
        }
        if (stopped) {
            break;
        }
        from = to;
    }
    while (m_vecMarkers.size() > base && m_vecMarkers.back().nPos >= stopAt) {
        m_vecMarkers.pop_back();
    }
    return 1;
}

void DocumentReader::DropTableInnerMarkers() {
    SendRange(0, 100);
    SendPos(0);
    if (m_vecMarkers.empty()) {
        return;
    }
    // At each table start walked, the markers after it are dropped up to the first table end or the
    // last marker, which is never dropped. Done by compaction instead of erasing one by one.
    std::vector<TagMarker> &list = m_vecMarkers;
    const std::size_t count = list.size();
    std::size_t read = 0;
    std::size_t write = 0;
    while (read + 1 < count) {
        if (!Running()) {
            break;
        }
        const bool tableStart = list[read].strName == "TableStart";
        if (write != read) {
            list[write] = std::move(list[read]);
        }
        ++write;
        ++read;
        if (tableStart) {
            while (read + 1 < count && list[read].strName != "TableEnd") {
                ++read;
            }
        }
    }
    for (; read < count; ++read, ++write) {
        if (write != read) {
            list[write] = std::move(list[read]);
        }
    }
    list.resize(write);
}

void DocumentReader::ReleaseBuffers() {
    std::vector<TagMarker>().swap(m_vecMarkers);
    std::vector<RunRecord>().swap(m_vecRuns);
}
