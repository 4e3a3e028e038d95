#include "document/document_reader.h"

void DocumentReader::ExtractRuns(std::vector<RunRecord> *out) {
    if (out != nullptr) {
        *out = m_vecRuns;
    }
}
void DocumentReader::ScanTableRows(std::int64_t, std::int64_t) {}
void DocumentReader::ProcessTableRows() {}
void DocumentReader::ScanRowCells(std::int64_t, std::int64_t) {}
void DocumentReader::ProcessRowCells() {}
void DocumentReader::ProcessCellParagraphs() {}
int DocumentReader::ParseParagraphRuns(std::int64_t, std::int64_t) {
    return 1;
}
void DocumentReader::NumberingTest(std::int64_t, std::int64_t) {}
void DocumentReader::SetPropsFromBlock(const std::string &) {}
void DocumentReader::AppendSeparator() {}
