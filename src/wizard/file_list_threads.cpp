// The two list workers of the file-list page: the files chosen in the open dialog, and the files
// found in a folder and its sub-folders. The dialog runs on the user-interface thread, with the
// page busy from the click; the worker then walks the paths and touches the page only through its
// bridge. Paths are the file system's bytes from the dialog or the folder listing to the list; a
// relative one is made absolute, since the runs take a file's name from its last "/".

#include "wizard/file_list_page.h"

#include "app/run_prep.h"
#include "platform/folder.h"
#include "platform/text.h"
#include "toolkit/file_names.h"
#include "toolkit/modal_queue.h"

#include <QScopeGuard>

#include <algorithm>
#include <vector>

namespace {

const QString kNotValid = QStringLiteral("Selected Dotm file is not valid.");
// Paths appended per visit to the page: the page draws once per visit, not once per file.
constexpr std::size_t kAppendBatch = 64;

// The file a dialog's path stands for, absolute.
std::string SourcePath(const QString &shown) {
    return toolkit::AbsolutePath(toolkit::PathBytes(shown));
}

} // namespace

bool CKorvanelAddMultipleFilesDlg::OnPage(const std::function<void()> &call) {
    return Bridge().Send(call);
}

void CKorvanelAddMultipleFilesDlg::OnBnClickedAddFiles() {
    if (RefusedWhileBusy()) {
        return;
    }
    QStringList chosen;
    {
        m_bListDialogOpen = true;
        const auto closed = qScopeGuard([this] { m_bListDialogOpen = false; });
        toolkit::FileDialogSpec spec;
        // Shown as "Dotm File(s) (*.Dotm)"; the extension matches in any case.
        spec.filter = QStringLiteral("Dotm File(s) (*.Dotm) (*.[dD][oO][tT][mM])");
        spec.defaultSuffix = QStringLiteral("Dotm");
        spec.initialName = QStringLiteral("*.Dotm");
        chosen = toolkit::ModalQueue::GetOpenFileNames(nullptr, spec);
    }
    if (chosen.isEmpty()) {
        // Cancelled: the page at rest, as before.
        ShowListAtRest();
        return;
    }
    m_bListRunning = 1;
    ShowListRunning();
    if (!Bridge().StartWorker([this, chosen] { AddFilesThread(chosen); }, [this] { EnsureAtRest(); })) {
        m_bListRunning = 0;
        ShowListAtRest();
    }
}

void CKorvanelAddMultipleFilesDlg::OnBnClickedSearchFiles() {
    if (RefusedWhileBusy()) {
        return;
    }
    QString folder;
    {
        m_bListDialogOpen = true;
        const auto closed = qScopeGuard([this] { m_bListDialogOpen = false; });
        folder = toolkit::ModalQueue::GetFolder(this, QStringLiteral("Select folder to search file(s)")).trimmed();
    }
    const std::string bytes = SourcePath(folder);
    if (folder.isEmpty() || !platform::IsDirectory(bytes)) {
        // Nothing chosen, or no folder: the page does not change.
        return;
    }
    m_bListRunning = 1;
    ShowListRunning();
    m_arrFoundFiles.clear();
    m_progress->SetPos(0);
    if (!Bridge().StartWorker([this, bytes] { SearchFolderThread(bytes); }, [this] { EnsureAtRest(); })) {
        m_bListRunning = 0;
        ShowListAtRest();
    }
}

void CKorvanelAddMultipleFilesDlg::OnBnClickedStop() {
    if (m_bListRunning.load() != 1) {
        return;
    }
    if (toolkit::ModalQueue::MessageBox(this, QStringLiteral("Do you want to stop the running process?"),
                                        toolkit::MB_YESNO | toolkit::MB_ICONQUESTION) == toolkit::IDYES) {
        m_bListRunning = 0;
    }
}

void CKorvanelAddMultipleFilesDlg::EnsureAtRest() {
    // Repeats the worker's end steps, in case it could not take them (out of memory).
    m_bListRunning = 0;
    ShowListAtRest();
}

bool CKorvanelAddMultipleFilesDlg::AppendPaths(const std::vector<std::string> &paths, bool pathInNotice) {
    // The notice of a path already listed can be silenced for the rest of this run.
    int doNotShow = 0;
    const std::size_t total = paths.size();
    std::size_t next = 0;
    while (next < total) {
        // Up to a batch of paths per visit to the page, which stops at the first path that needs
        // a notice or at a stop; each path is handled in order as if alone.
        const std::size_t end = std::min(total, next + kAppendBatch);
        // Only an existing regular file is a file to repair. Asked here, where it costs the page
        // nothing; it counts only for a path that is not listed yet, and only while running.
        std::vector<bool> isSource;
        for (std::size_t i = next; i < end; ++i) {
            isSource.push_back(IsSourceFile(paths[i]));
        }
        enum class Outcome { Appended, Listed, Stopped, Invalid } outcome = Outcome::Appended;
        std::size_t at = end;
        if (!OnPage([&] {
                for (std::size_t i = next; i < end; ++i) {
                    if (IsNotInFileList(paths[i]) == 0) {
                        outcome = Outcome::Listed;
                    } else if (m_bListRunning.load() == 0) {
                        outcome = Outcome::Stopped;
                    } else if (!isSource[i - next]) {
                        outcome = Outcome::Invalid;
                    } else {
                        AppendToList(paths[i]);
                        m_progress->SetPos(static_cast<std::int64_t>(i + 1));
                        m_staticCurrentFile->setText(toolkit::DisplayPath(paths[i]));
                        continue;
                    }
                    at = i;
                    return;
                }
            })) {
            return false;
        }
        if (outcome == Outcome::Stopped) {
            break;
        }
        next = outcome == Outcome::Appended ? end : at + 1;
        if (outcome == Outcome::Invalid) {
            const QString text = pathInNotice ? toolkit::DisplayPath(paths[at]) + kNotValid : kNotValid;
            if (!OnPage([&] { ShowInformation(this, text); })) {
                return false;
            }
        }
        if (outcome == Outcome::Listed && doNotShow == 0) {
            int ticked = 0;
            const QString text =
                toolkit::DisplayPath(paths[at]) + QStringLiteral("already exist in the list.");
            if (!OnPage([&] {
                    toolkit::ModalQueue::MessageBoxWithCheck(nullptr, text,
                                                             toolkit::MB_OK | toolkit::MB_ICONINFORMATION,
                                                             QStringLiteral("Do not show again"), &ticked);
                })) {
                return false;
            }
            if (ticked == toolkit::IDOK) {
                doNotShow = 1;
            }
        }
    }
    return true;
}

void CKorvanelAddMultipleFilesDlg::AddFilesThread(const QStringList &chosen) {
    const auto count = static_cast<std::int64_t>(chosen.size());
    std::vector<std::string> paths;
    paths.reserve(chosen.size());
    for (const QString &shown : chosen) {
        paths.push_back(SourcePath(shown));
    }
    if (OnPage([&] {
            m_progress->SetRange32(0, count);
            m_progress->SetPos(0);
        })) {
        AppendPaths(paths, false);
    }
    m_bListRunning = 0;
    OnPage([&] {
        m_progress->SetPos(count);
        ShowListAtRest();
    });
}

void CKorvanelAddMultipleFilesDlg::SearchFolderThread(const std::string &folder) {
    const int result = SearchFilesInFolder(folder, "Dotm");
    const std::vector<std::string> found = m_arrFoundFiles;
    if (OnPage([&] { m_progress->SetRange32(0, static_cast<std::int64_t>(found.size())); })) {
        AppendPaths(found, true);
    }
    m_bListRunning = 0;
    OnPage([&] {
        // The running total of this page's searches; the bar clamps it.
        m_progress->SetPos(result);
        ShowListAtRest();
    });
}

int CKorvanelAddMultipleFilesDlg::SearchFilesInFolder(const std::string &folder, const std::string &extension) {
    try {
        std::vector<platform::FoundEntry> entries;
        if (!platform::ListFolder(folder, entries)) {
            return m_nFoundFiles;
        }
        for (const platform::FoundEntry &entry : entries) {
            if (m_bListRunning.load() == 0) {
                break;
            }
            if (entry.isDirectory) {
                SearchFilesInFolder(entry.path, extension);
                continue;
            }
            // A link to a folder is not followed: it may lead back into this tree.
            if (entry.isSymlink && platform::IsDirectory(entry.path)) {
                continue;
            }
            const std::string::size_type dot = entry.name.rfind('.');
            if (dot == std::string::npos) {
                continue;
            }
            if (platform::EqualsNoCase(std::string_view(entry.name).substr(dot + 1), extension)) {
                m_arrFoundFiles.push_back(entry.path);
                ++m_nFoundFiles;
            }
        }
    } catch (...) {
        // Out of memory in this folder: its walk ends; the level above goes on.
    }
    return m_nFoundFiles;
}
