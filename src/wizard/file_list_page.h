#pragma once

#include "platform/progress.h"
#include "toolkit/controls.h"
#include "wizard/file_list_source.h"
#include "wizard/save_page.h"
#include "wizard/wizard_page.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

// The file-list page (template 130): the list of damaged files of a batch repair. Add files picks
// files in an open dialog, Search files finds every ".Dotm" file in a folder and its sub-folders;
// both fill the list on a worker of the page. Next opens the save page, which repairs the list.
// Each item keeps its path's bytes; its text is only how the path shows.
class CKorvanelAddMultipleFilesDlg : public WizardPage, public FileListSource {
    Q_OBJECT
public:
    explicit CKorvanelAddMultipleFilesDlg(WizardPage *owner);
    ~CKorvanelAddMultipleFilesDlg() override;

    // Busy from the click on Add files or Search files until its worker has ended.
    bool IsBusy() const override;

    void OnBnClickedAddFiles();
    void OnBnClickedSearchFiles();
    void OnBnClickedRemoveFiles();
    void OnBnClickedRemoveAll();
    void OnBnClickedNext();
    void OnBnClickedStop() override;

    // 1 when no item of the list holds path, compared without regard to ASCII case.
    int IsNotInFileList(const std::string &path) const;
    // The paths of the list, in list order (user-interface thread): what the save page repairs.
    std::vector<std::string> FileListSnapshot() const override;
    // The save page made by the last Next; null until the first.
    CKorvanelSaveFilesDlg *SaveFilesPage() const { return m_pSaveFilesDlg.data(); }

    // What the last folder search found, and the page's running total of found files.
    const std::vector<std::string> &FoundFiles() const { return m_arrFoundFiles; }
    int FoundFileCount() const { return m_nFoundFiles; }
    // 1 while a list worker fills the list; Stop sets it back to 0.
    int ListRunning() const { return m_bListRunning.load(); }

private:
    void OnInitDialog();
    // The number of files under the list, or nothing when the list is empty.
    void ShowFileCount();
    // The page while a list worker works, and back at rest.
    void ShowListRunning();
    void ShowListAtRest();
    // After a list worker's end, on the user-interface thread.
    void EnsureAtRest();
    // Appends path as the list's last item; the path of item index.
    void AppendToList(const std::string &path);
    std::string ItemPath(int index) const;

    // The workers' bodies: the files chosen (as the dialog shows them), and the chosen folder's
    // search.
    void AddFilesThread(const QStringList &chosen);
    void SearchFolderThread(const std::string &folder);
    // Appends to m_arrFoundFiles every file under folder whose extension is extension (any ASCII
    // case); returns m_nFoundFiles. Links to folders are not followed.
    int SearchFilesInFolder(const std::string &folder, const std::string &extension);
    // The walk of both workers over the chosen or found paths: new regular files are appended,
    // others are reported (a search's notice names the path); ends at a stop. Returns false once
    // the page is going away.
    bool AppendPaths(const std::vector<std::string> &paths, bool pathInNotice);
    // Runs call on the user-interface thread; false once the page is going away.
    bool OnPage(const std::function<void()> &call);

    QList<QPixmap> m_imageListFiles;
    toolkit::ListCtrl *m_listFiles = nullptr;
    toolkit::ImageButton *m_btnSearchFiles = nullptr;
    toolkit::ImageButton *m_btnRemoveAll = nullptr;
    toolkit::ImageButton *m_btnRemoveFiles = nullptr;
    toolkit::ImageButton *m_btnAddFiles = nullptr;
    toolkit::StaticCtrl *m_staticCurrentFile = nullptr;
    toolkit::StaticCtrl *m_staticStatus = nullptr;
    toolkit::ProgressCtrl *m_progress = nullptr;
    toolkit::StaticCtrl *m_staticFileCountLabel = nullptr;
    toolkit::StaticCtrl *m_staticFileCount = nullptr;
    QPointer<CKorvanelSaveFilesDlg> m_pSaveFilesDlg;

    platform::RunFlag m_bListRunning{0};
    // An open or folder dialog of Add files or Search files is open.
    bool m_bListDialogOpen = false;
    std::vector<std::string> m_arrFoundFiles;
    int m_nFoundFiles = 0;
    // The paths of the list as IsNotInFileList compares them.
    std::unordered_set<std::string> m_listedPaths;
    int m_nScrollTo = 0;
    bool m_bScrollPending = false;
};
