#include "document/document_reader.h"

#include "platform/file.h"

#include <utility>

DocumentReader::DocumentReader(const platform::RunFlag &runFlag) : m_bProcessRunning(runFlag) {}

DocumentReader::~DocumentReader() = default;

int DocumentReader::OpenDocument(std::string path) {
    Close();
    if (!platform::ReadWholeFile(path, m_strDocument)) {
        m_strDocument.clear();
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
    return 1;
}

void DocumentReader::DropTableInnerMarkers() {}

void DocumentReader::ReleaseBuffers() {
    m_vecMarkers.clear();
    m_vecRuns.clear();
}
