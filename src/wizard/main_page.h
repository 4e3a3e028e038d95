#pragma once

#include "wizard/recovery_mode_page.h"
#include "wizard/wizard_page.h"

#include <QPointer>

class QLineEdit;
class QRadioButton;

// The main page (template 102): one damaged file by its path, or several files; Next records the
// choice in the application object and opens the recovery-mode page. It lives for the whole run
// of the program.
class CKorvanelMSWordRepProjDlg : public WizardPage {
    Q_OBJECT
public:
    CKorvanelMSWordRepProjDlg();
    ~CKorvanelMSWordRepProjDlg() override;

    void OnBnClickedRadioSingleFile();
    void OnBnClickedRadioMultipleFiles();
    void OnBnClickedBrowseSource();
    void OnBnClickedNext();

    // The recovery-mode page made by the last Next; null until the first.
    CKorvanelRecoveryModeDlg *RecoveryModePage() const { return m_pRecoveryModeDlg.data(); }

private:
    void OnInitDialog();

    QRadioButton *m_radioMultipleFiles = nullptr;
    QRadioButton *m_radioSingleFile = nullptr;
    QLineEdit *m_editSourceFile = nullptr;
    toolkit::ImageButton *m_btnBrowse = nullptr;
    QPointer<CKorvanelRecoveryModeDlg> m_pRecoveryModeDlg;
};
