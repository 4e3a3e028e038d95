/*
 * Builds the wizard's first page, where the user either names one damaged file or picks the
 * several-files route, and hands that choice on. The constructor places each control at its
 * dialog-unit rectangle, wires the two radios, Browse and Next, and then starts the page in
 * single-file mode. The radio handlers check and uncheck both buttons themselves, and they enable
 * the path box and Browse only for a single file. Next checks a single path and writes either mode
 * 1 with the absolute path, or mode 2 with the path cleared, into the shared application object.
 * It then opens the recovery-mode page.
 */
#include "wizard/main_page.h"

#include "app/application.h"
#include "app/run_prep.h"
#include "platform/text.h"
#include "toolkit/dialog_units.h"
#include "toolkit/file_names.h"
#include "toolkit/modal_queue.h"
#include "toolkit/wait_cursor.h"
#include "wizard/recovery_mode_page.h"
#include "wizard/resource_ids.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

using toolkit::DluRect;

CKorvanelMSWordRepProjDlg::CKorvanelMSWordRepProjDlg() : WizardPage("IDD_MAIN_DIALOG", nullptr) {
    // Template 102, in tab order.
    AddBanner();
    Place(new QGroupBox, -1, "IDC_GROUP_SINGLE_FILE", DluRect(37, 122, 445, 55));
    m_radioSingleFile = Place(MakeExclusiveRadio(QStringLiteral("Select single file")), IDC_RADIO_SINGLE_FILE,
                              "IDC_RADIO_SINGLE_FILE", DluRect(43, 130, 67, 10));
    m_editSourceFile =
        Place(new QLineEdit, IDC_EDIT_SOURCE_FILE, "IDC_EDIT_SOURCE_FILE", DluRect(52, 146, 388, 16));
    m_btnBrowse = Place(new toolkit::ImageButton(QStringLiteral("....")), IDC_BTN_BROWSE_SOURCE,
                        "IDC_BTN_BROWSE_SOURCE", DluRect(445, 145, 31, 18));
    Place(new QGroupBox, -1, "IDC_GROUP_MULTIPLE_FILES", DluRect(38, 179, 445, 37));
    m_radioMultipleFiles =
        Place(MakeExclusiveRadio(QStringLiteral("Select multiple files")), IDC_RADIO_MULTIPLE_FILES,
              "IDC_RADIO_MULTIPLE_FILES", DluRect(43, 194, 76, 10));
    AddHelpButton(IDC_BTN_MAIN_HELP, "IDC_BTN_MAIN_HELP", DluRect(5, 278, 55, 18));
    AddFrameButton(FrameButton::Next, IDC_BTN_NEXT, "IDC_BTN_NEXT", DluRect(400, 278, 55, 18));
    AddFrameButton(FrameButton::Close, toolkit::IDCANCEL, "IDCANCEL", DluRect(460, 278, 55, 18));
    AddMinimizeButton(IDC_BTN_MAIN_MINIMIZE, "IDC_BTN_MAIN_MINIMIZE", DluRect(483, 0, 18, 14));
    AddCaptionCloseButton(IDC_BTN_MAIN_CAPTION_CLOSE, "IDC_BTN_MAIN_CAPTION_CLOSE", DluRect(501, 0, 18, 14));

    connect(m_radioSingleFile, &QRadioButton::clicked, this,
            &CKorvanelMSWordRepProjDlg::OnBnClickedRadioSingleFile);
    connect(m_radioMultipleFiles, &QRadioButton::clicked, this,
            &CKorvanelMSWordRepProjDlg::OnBnClickedRadioMultipleFiles);
    connect(m_btnBrowse, &QPushButton::clicked, this, &CKorvanelMSWordRepProjDlg::OnBnClickedBrowseSource);
    connect(m_btnNext, &QPushButton::clicked, this, &CKorvanelMSWordRepProjDlg::OnBnClickedNext);
    // Runs last, once the radios and Browse exist, because it sets their state and Browse's
    // tooltip.
    OnInitDialog();
}

CKorvanelMSWordRepProjDlg::~CKorvanelMSWordRepProjDlg() = default;

void CKorvanelMSWordRepProjDlg::OnInitDialog() {
    SetPageTitle();
    m_btnBrowse->SetTooltip(QStringLiteral("Browse Dotm file for recovery."));
    OnBnClickedRadioSingleFile();
}

// Unchecking the other radio keeps exactly one mode checked, and Next relies on that: with neither
// checked, Next would open the next page while the application object still held an older mode.
void CKorvanelMSWordRepProjDlg::OnBnClickedRadioSingleFile() {
    m_radioSingleFile->setChecked(true);
    m_editSourceFile->setEnabled(true);
    m_btnBrowse->setEnabled(true);
    m_radioMultipleFiles->setChecked(false);
}

void CKorvanelMSWordRepProjDlg::OnBnClickedRadioMultipleFiles() {
    m_radioSingleFile->setChecked(false);
    m_editSourceFile->setEnabled(false);
    m_btnBrowse->setEnabled(false);
    m_radioMultipleFiles->setChecked(true);
}

void CKorvanelMSWordRepProjDlg::OnBnClickedBrowseSource() {
    // The wait cursor lasts only as long as this object, so it goes when the function returns
    // after the dialog closes.
    const toolkit::WaitCursor wait;
    toolkit::FileDialogSpec spec;
    // Shown as ".Dotm Files (*.dotm)"; the pattern "*dotm" has no dot, and matches in any case.
    spec.filter = QStringLiteral(".Dotm Files (*.dotm) (*[dD][oO][tT][mM])");
    spec.defaultSuffix = QStringLiteral("dotm");
    spec.initialName = QStringLiteral("*.dotm");
    const QString path = toolkit::ModalQueue::GetOpenFileName(this, spec);
    // An empty path means the dialog was cancelled, so whatever was typed stays.
    if (!path.isEmpty()) {
        m_editSourceFile->setText(path);
    }
}

void CKorvanelMSWordRepProjDlg::OnBnClickedNext() {
    try {
        if (m_radioSingleFile->isChecked()) {
            // As typed: not trimmed. Any existing file that names ".dotm" anywhere in its path
            // passes; a folder (even "x.dotm" or "x.dotm/..") is no file to repair. The runs get
            // the file's own bytes, and a relative path made absolute: they take the file's name
            // from its last "/".
            const QString typed = m_editSourceFile->text();
            const std::string bytes = toolkit::PathBytes(typed);
            const std::string path = toolkit::AbsolutePath(bytes);
            // The name test runs on the bytes as typed, before they are made absolute. For
            // example, "Report.DoTm" uppercases to "REPORT.DOTM" and passes; the file test then
            // looks at the absolute path.
            if (platform::AsciiUpper(bytes).find(".DOTM") == std::string::npos || !IsSourceFile(path)) {
                ShowInformation(
                    this, QStringLiteral("Please select valid file path to continue the recovery process."));
                return;
            }
            // The preview runs later read this absolute path back from m_strSourceFile and check
            // it again.
            theApp.m_nFileMode = 1;
            theApp.m_strSourceFile = path;
        }
        if (m_radioMultipleFiles->isChecked()) {
            theApp.m_nFileMode = 2;
            // Clearing the path means no file from an earlier single-file pass is left for a later
            // page to pick up.
            theApp.m_strSourceFile.clear();
        }
        // Both modes reach this point; RecoveryModePage returns this same member afterwards.
        OpenNextPage(m_pRecoveryModeDlg);
    } catch (...) {
        // The page stays as it is.
    }
}
