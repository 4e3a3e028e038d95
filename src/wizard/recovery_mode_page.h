#pragma once

#include "wizard/file_list_page.h"
#include "wizard/preview_page.h"
#include "wizard/wizard_page.h"

#include <QPointer>

class QRadioButton;

// The recovery-mode page (template 132): Standard or Advanced mode, each explained by the tooltip
// of an information button beside it. Next records the mode in the application object.
class CKorvanelRecoveryModeDlg : public WizardPage {
    Q_OBJECT
public:
    explicit CKorvanelRecoveryModeDlg(WizardPage *owner);
    ~CKorvanelRecoveryModeDlg() override;

    void OnBnClickedRadioStandardMode();
    void OnBnClickedRadioAdvancedMode();
    void OnBnClickedNext();

    // The file-list page made by the last Next with several files; null until then.
    CKorvanelAddMultipleFilesDlg *FileListPage() const { return m_pAddMultipleFilesDlg.data(); }
    CKorvanelFilePreviewDlg *PreviewPage() const { return m_pPreviewDlg.data(); }

private:
    void OnInitDialog();

    QRadioButton *m_radioStandardMode = nullptr;
    QRadioButton *m_radioAdvancedMode = nullptr;
    toolkit::IconButton *m_btnStandardInfo = nullptr;
    toolkit::IconButton *m_btnAdvancedInfo = nullptr;
    QPointer<CKorvanelAddMultipleFilesDlg> m_pAddMultipleFilesDlg;
    // The page the last Next opened for one file.
    QPointer<CKorvanelFilePreviewDlg> m_pPreviewDlg;
};
