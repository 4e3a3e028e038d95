#pragma once

#include "wizard/wizard_page.h"

#include <string>
#include <vector>

class FileListSource;
class QCheckBox;
class QLineEdit;

namespace toolkit {
class ProgressCtrl;
class StaticCtrl;
} // namespace toolkit

// The save page (template 129): the destination folder, "Save recovered images", and Save, which
// saves the one source file or every file of the file list into folders of their own under the
// destination while the page shows the file, the step texts and the progress. Opened by the
// preview page's Next (one file) and the file-list page's Next (several files), which own it.
class CKorvanelSaveFilesDlg : public WizardPage {
    Q_OBJECT
public:
    explicit CKorvanelSaveFilesDlg(WizardPage *owner);
    ~CKorvanelSaveFilesDlg() override;

    void OnBnClickedSave();
    void OnBnClickedBrowseDestination();

private:
    friend unsigned SaveSingleFileThread(void *pParam);
    friend unsigned SaveFileListThread(void *pParam);
    friend class SaveRunSteps;

    void OnInitDialog();
    // The running state, set on the click before the worker starts; and back to idle.
    void ShowRunning();
    void ShowIdle();
    // Hides Stop, keeping the keyboard focus off the buttons.
    void HideStop();

    toolkit::ImageButton *m_btnSave = nullptr;
    QCheckBox *m_checkSaveImages = nullptr;
    toolkit::ProgressCtrl *m_progress = nullptr;
    toolkit::ProgressCtrl *m_progressHidden = nullptr;
    toolkit::StaticCtrl *m_staticProcessingFile = nullptr;
    toolkit::StaticCtrl *m_staticHidden = nullptr;
    toolkit::StaticCtrl *m_staticStatus = nullptr;
    QLineEdit *m_editDestination = nullptr;
    toolkit::ImageButton *m_btnBrowseDestination = nullptr;

    // The owner's list, when the owner has one.
    const FileListSource *m_fileList = nullptr;
    // The list as it stood when Save was pressed; read by the batch run.
    std::vector<std::string> m_listSnapshot;
};

// The save runs, on the page's worker thread; pParam is the page. Every control step goes through
// the page's bridge. SaveSingleFileThread returns 1 after a successful save, 0 otherwise;
// SaveFileListThread returns 1.
unsigned SaveSingleFileThread(void *pParam);
unsigned SaveFileListThread(void *pParam);
