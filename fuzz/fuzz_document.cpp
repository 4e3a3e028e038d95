// Document bytes in: markers, runs and the page out. Small inputs are also read by the literal
// offset-by-offset model of the tests, and both must agree to the byte. The first input byte picks
// the progress message at which the page stops the run (0: never).
#include "document/document_reader.h"
#include "document/reference_reader.h"
#include "platform/file.h"
#include "test_folder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Documents longer than this many bytes (the first input byte not counted) skip the slower
// reference model.
constexpr std::size_t kReferenceLimit = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // A value from 0 to 255, matched against the count of recorded messages each time one is sent;
    // on a match the run flag is cleared.
    const std::size_t stopAt = data[0];
    const std::string doc(reinterpret_cast<const char *>(data + 1), size - 1);
    // Static, so the folder is made once and every input overwrites the same two files.
    static const TestFolder folder;
    static const std::string docPath = folder.Path() + "document.xml";
    static const std::string pagePath = folder.Path() + "output.html";
    // A failed write skips the input rather than counting as a finding.
    if (!platform::WriteWholeFile(docPath, doc.data(), doc.size())) {
        return 0;
    }

    platform::RunFlag flag{1};
    RecordingTarget target;
    target.onSend = [&](const Message &) {
        if (target.messages.size() == stopAt) {
            flag = 0;
        }
    };
    DocumentReader reader(flag);
    reader.m_hWndProgress = &target;
    // Any bytes must open, and std::abort is how a broken rule reaches the fuzzer as a crash.
    if (reader.OpenDocument(docPath) != 1) {
        std::abort();
    }
    reader.ScanBodyMarkers();
    // Copies are taken between steps, since the thinning changes the same vector and the reference
    // is checked after each step.
    const std::vector<TagMarker> scanned = reader.m_vecMarkers;
    reader.DropTableInnerMarkers();
    const std::vector<TagMarker> thinned = reader.m_vecMarkers;
    reader.ExtractRuns();
    const std::vector<RunRecord> runs = reader.m_vecRuns.Records();
    // Taken before the page is written, as the reference model has no page step whose messages
    // could match.
    const std::vector<Message> messages = target.messages;
    reader.WriteHtmlPreview(pagePath);
    if (reader.LastHtmlStatus() != DocumentReader::HtmlStatus::Ok) {
        std::abort();
    }
    reader.ReleaseBuffers();
    reader.Close();

    if (doc.size() <= kReferenceLimit) {
        // A flag and target of its own with the same stop point, so both readers stop at the same
        // message.
        platform::RunFlag refFlag{1};
        RecordingTarget refTarget;
        refTarget.onSend = [&](const Message &) {
            if (refTarget.messages.size() == stopAt) {
                refFlag = 0;
            }
        };
        ReferenceReader ref(doc, refFlag, &refTarget);
        ref.Scan();
        if (!(ref.markers == scanned)) {
            std::abort();
        }
        ref.Drop();
        if (!(ref.markers == thinned)) {
            std::abort();
        }
        ref.Extract();
        if (ref.runs.size() != runs.size() || refTarget.messages != messages) {
            std::abort();
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            if (RecordFields(ref.runs[k]) != RecordFields(runs[k])) {
                std::abort();
            }
        }
    }
    return 0;
}
