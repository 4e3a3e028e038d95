/*
 * Shared helpers for the document reader tests. ReaderFixture writes the given bytes as
 * document.xml into a fresh folder, opens them with a DocumentReader, and runs the reader's steps
 * in a fixed order. RecordingTarget keeps each progress message the reader sends, and the stream
 * printers make gtest failures show messages and markers in the same R(...)/P(...) and name@pos
 * form the tests write. The builders wrap text in the paragraph, run, cell, row, table and
 * document tags the reader scans for.
 */
#pragma once

#include "document/document_reader.h"
#include "platform/file.h"
#include "test_folder.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One progress message as a page receives it.
struct Message {
    unsigned id;
    std::uint64_t wParam;
    std::int64_t lParam;
    bool operator==(const Message &) const = default;
};

// Range messages print as R(low,high) and any other id as P(pos), so a failed EXPECT_EQ on a
// message vector reads like the expected vector built with R and P.
inline std::ostream &operator<<(std::ostream &os, const Message &m) {
    if (m.id == platform::UM_PROGRESS_RANGE) {
        return os << "R(" << m.wParam << "," << m.lParam << ")";
    }
    return os << "P(" << m.wParam << ")";
}

inline Message R(std::uint64_t low, std::int64_t high) {
    return {platform::UM_PROGRESS_RANGE, low, high};
}
// lParam is always 0 here, and the defaulted == compares all three fields, so a position message
// that carried a nonzero lParam would not match P(pos).
inline Message P(std::uint64_t pos) {
    return {platform::UM_PROGRESS_POS, pos, 0};
}

// Records every message; onSend runs inside the synchronous send, as a page's handler would.
class RecordingTarget : public platform::ProgressTarget {
public:
    // The message is stored before onSend runs, so a handler that clears the run flag (as
    // StopInsideATableClosesIt does) acts only after that message is already in the list.
    void Send(unsigned message, std::uint64_t wParam, std::int64_t lParam) override {
        messages.push_back({message, wParam, lParam});
        if (onSend) {
            onSend(messages.back());
        }
    }
    std::vector<Message> messages;
    std::function<void(const Message &)> onSend;
};

// Looks the name up among four kinds by comparing it with MarkerName; any other name throws
// invalid_argument, so a mistyped kind in a test fails loudly.
inline MarkerKind KindNamed(std::string_view name) {
    for (MarkerKind kind :
         {MarkerKind::ParaStart, MarkerKind::ParaEnd, MarkerKind::TableStart, MarkerKind::TableEnd}) {
        if (name == MarkerName(kind)) {
            return kind;
        }
    }
    throw std::invalid_argument(std::string(name));
}

inline std::ostream &operator<<(std::ostream &os, const TagMarker &m) {
    return os << MarkerName(m.kind) << "@" << m.nPos;
}

// A reader over a document.xml written into a fresh folder, with a recording page.
class ReaderFixture {
public:
    ReaderFixture() { reader.m_hWndProgress = &target; }

    // The && short-circuits, so OpenDocument is never called when writing the file fails; only a
    // return of 1 from OpenDocument counts as opened.
    bool Open(std::string_view bytes) {
        path = folder.Path() + "document.xml";
        return platform::WriteWholeFile(path, bytes.data(), bytes.size()) && reader.OpenDocument(path) == 1;
    }
    // The Standard order up to the run list.
    void Extract() {
        reader.ScanBodyMarkers();
        reader.DropTableInnerMarkers();
        reader.ExtractRuns();
    }
    // The Standard order to the end; returns the page's bytes.
    std::string Html() {
        // The returns of WriteHtmlPreview and ReadWholeFile are not checked here, so a failed page
        // only shows up as a mismatch in the returned bytes.
        Extract();
        std::string out = folder.Path() + "output.html";
        reader.WriteHtmlPreview(out);
        reader.ReleaseBuffers();
        reader.Close();
        std::string bytes;
        platform::ReadWholeFile(out, bytes);
        return bytes;
    }
    // Texts of the records that are not separators.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const RunRecord &r : reader.m_vecRuns) {
            // Separator records (bParaEnd set) are skipped, so only the texts that carry content
            // remain, in run-list order.
            if (r.bParaEnd == 0) {
                texts.push_back(r.strText);
            }
        }
        return texts;
    }

    TestFolder folder;
    std::string path;
    // Starts at 1; tests set it to 0 to stop the reader part way. Members are built in declaration
    // order, so the flag and target exist before reader is constructed with the flag.
    platform::RunFlag flag{1};
    RecordingTarget target;
    DocumentReader reader{flag};
};

// Document builders.
inline std::string Para(std::string_view body) {
    return "<w:p w:rsidR=\"00A1\">" + std::string(body) + "</w:p>";
}
inline std::string Text(std::string_view text) {
    return "<w:r><w:t>" + std::string(text) + "</w:t></w:r>";
}
inline std::string PropRun(std::string_view props, std::string_view text) {
    return "<w:r><w:rPr>" + std::string(props) + "</w:rPr><w:t>" + std::string(text) + "</w:t></w:r>";
}
inline std::string Cell(std::string_view text) {
    return "<w:tc><w:tcPr/>" + Para(Text(text)) + "</w:tc>";
}
inline std::string Row(std::string_view cells) {
    return "<w:tr w:rsidR=\"00B2\">" + std::string(cells) + "</w:tr>";
}
inline std::string Table(std::string_view rows) {
    return "<w:tbl><w:tblPr/><w:tblGrid/>" + std::string(rows) + "</w:tbl>";
}
inline std::string Document(std::string_view body) {
    return "<?xml version=\"1.0\"?><w:document><w:body>" + std::string(body) +
           "<w:sectPr/></w:body></w:document>";
}
