#include "document/document_reader.h"

#include "document/alternate_content.h"
#include "document/byte_windows.h"
#include "document/paragraph_nesting.h"
#include "platform/file.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>

using document_detail::kBodyWindows;

const char *MarkerName(MarkerKind kind) {
    static constexpr const char *kNames[] = {"ParaStart", "ParaEnd", "TableStart", "TableEnd"};
    return kNames[static_cast<int>(kind)];
}

std::int64_t MarkerTagStart(const TagMarker &marker) {
    return marker.nPos + kBodyWindows[static_cast<int>(marker.kind)].shift;
}

DocumentReader::DocumentReader(const platform::RunFlag &runFlag) : m_bProcessRunning(runFlag) {}

DocumentReader::~DocumentReader() = default;

int DocumentReader::OpenDocument(std::string path) {
    Close();
    // Read mode opens regular files only: a folder or a device is refused.
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        return 0;
    }
    const auto length = static_cast<std::int64_t>(file.GetLength());
    if (length < 0 || length > std::min(m_nDocumentLimit, kDocumentLimit)) {
        return 0;
    }
    // Not zeroed: every byte is read over, and the length is what the read returned.
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[static_cast<std::size_t>(length) + 1]);
    if (!bytes) {
        return 0;
    }
    const std::int64_t got = file.Read(bytes.get(), static_cast<std::size_t>(length));
    if (got < 0) {
        return 0;
    }
    m_document = std::move(bytes);
    m_nLength = got;
    m_bOpen = true;
    return 1;
}

bool DocumentReader::HasBodyStart() const {
    constexpr std::string_view kBody = "<w:body";
    const std::string_view doc = Doc();
    for (std::size_t p = doc.find(kBody); p != std::string_view::npos; p = doc.find(kBody, p + 1)) {
        const std::size_t after = p + kBody.size();
        if (after < doc.size() &&
            document_detail::kNameEndOrEmpty.find(doc[after]) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

void DocumentReader::Close() {
    m_bOpen = false;
    m_document.reset();
    m_nLength = 0;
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
    const std::string_view doc(Bytes(), static_cast<std::size_t>(length));
    // The visited offsets go in steps that begin where a position message is due (i mod 100 = 1).
    // The flag is tested at the start of each step and right after each message: between two
    // messages nothing on this thread can clear it, so that is as good as a test at every offset.
    std::vector<document_detail::WindowHit> hits;
    for (std::int64_t from = 0; from < length && Running();) {
        std::int64_t to = from == 0 ? 1 : std::min(from + 100, length);
        if (from % 100 == 1) {
            SendPos(from);
            if (!Running()) {
                to = from + 1; // this offset passed its test before the message
            }
        }
        document_detail::CollectWindowHits(doc, from, to - 1, kBodyWindows, hits);
        for (const document_detail::WindowHit &hit : hits) {
            m_vecMarkers.push_back({static_cast<MarkerKind>(hit.kind), static_cast<std::int32_t>(hit.pos)});
        }
        from = to;
    }
    return 1;
}

void DocumentReader::DropTableInnerMarkers() {
    SendRange(0, 100);
    SendPos(0);
    if (m_vecMarkers.empty()) {
        return;
    }
    std::vector<TagMarker> &list = m_vecMarkers;
    const std::size_t count = list.size();
    // A table end closes the innermost open table; a start that none closes lost its end (cut off
    // or damaged). Walking back, a start takes the nearest end after it not yet taken: the same
    // pairs as a stack gives, with a count. One bit a marker.
    std::vector<bool> unclosed(count);
    std::size_t ends = 0;
    for (std::size_t k = count; k-- > 0;) {
        if (list[k].kind == MarkerKind::TableEnd) {
            ++ends;
        } else if (list[k].kind == MarkerKind::TableStart) {
            if (ends > 0) {
                --ends;
            } else {
                unclosed[k] = true;
            }
        }
    }
    // At each closed table start walked, the markers after it are dropped up to the table end that
    // closes it: every start in between is closed in between too. An unclosed start drops nothing:
    // its paragraphs, its closed tables and what follows it stay. Done by compaction instead of
    // erasing one by one.
    std::size_t read = 0;
    std::size_t write = 0;
    while (read + 1 < count) {
        if (!Running()) {
            break;
        }
        const bool closedStart = list[read].kind == MarkerKind::TableStart && !unclosed[read];
        if (write != read) {
            list[write] = std::move(list[read]);
        }
        ++write;
        ++read;
        if (closedStart) {
            for (std::size_t depth = 1; read + 1 < count; ++read) {
                if (list[read].kind == MarkerKind::TableStart) {
                    ++depth;
                } else if (list[read].kind == MarkerKind::TableEnd && --depth == 0) {
                    break;
                }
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
    m_vecRuns.clear();
}
