/*
 * Lets the user choose Standard or Advanced recovery, each explained by the tooltip of an
 * information button beside it. On Next, the choice is stored in theApp.m_nRecoveryMode as 1 or 2.
 * Then either the preview page or the file-list page opens, depending on theApp.m_nFileMode. The
 * constructor places every control, connects both radio clicks and Next, and only then calls
 * OnInitDialog. OnInitDialog sets the tooltips, checks Standard, removes the work folder and sets
 * the page title.
 */
#include "wizard/recovery_mode_page.h"

#include "app/application.h"
#include "toolkit/dialog_units.h"
#include "toolkit/images.h"
#include "toolkit/modal_queue.h"
#include "wizard/file_list_page.h"
#include "wizard/preview_page.h"
#include "wizard/resource_ids.h"

#include <QGroupBox>
#include <QRadioButton>

using toolkit::DluRect;

namespace {

// An information button: one icon in every state, no border; its tooltip is all it does.
void SetUpInformationButton(toolkit::IconButton *button, const QString &tooltip) {
    button->SetIcon(toolkit::LoadImage(kIconInformation), QPixmap());
    button->DrawBorder(false);
    button->DrawTransparent(true);
    button->SetTooltipText(tooltip);
}

} // namespace

CKorvanelRecoveryModeDlg::CKorvanelRecoveryModeDlg(WizardPage *owner)
    : WizardPage("IDD_RECOVERY_MODE_DIALOG", owner) {
    // Template 132, in tab order.
    AddBanner();
    Place(new QGroupBox(QStringLiteral("Select Recovery mode")), -1, "IDC_GROUP_RECOVERY_MODE",
          DluRect(79, 113, 374, 80));
    m_radioStandardMode = Place(MakeExclusiveRadio(QStringLiteral("Standard Mode")), IDC_RADIO_STANDARD_MODE,
                                "IDC_RADIO_STANDARD_MODE", DluRect(87, 129, 65, 10));
    m_btnStandardInfo = Place(new toolkit::IconButton, IDC_BTN_STANDARD_INFO, "IDC_BTN_STANDARD_INFO",
                              DluRect(165, 127, 16, 16));
    m_radioAdvancedMode = Place(MakeExclusiveRadio(QStringLiteral("Advanced Mode")), IDC_RADIO_ADVANCED_MODE,
                                "IDC_RADIO_ADVANCED_MODE", DluRect(87, 151, 67, 10));
    m_btnAdvancedInfo = Place(new toolkit::IconButton, IDC_BTN_ADVANCED_INFO, "IDC_BTN_ADVANCED_INFO",
                              DluRect(165, 148, 16, 16));
    AddHelpButton(IDC_BTN_HELP, "IDC_BTN_HELP", DluRect(5, 278, 55, 18));
    AddFrameButton(FrameButton::Back, IDC_BTN_BACK, "IDC_BTN_BACK", DluRect(340, 278, 55, 18));
    AddFrameButton(FrameButton::Next, IDC_BTN_NEXT, "IDC_BTN_NEXT", DluRect(400, 278, 55, 18));
    AddFrameButton(FrameButton::Close, toolkit::IDCANCEL, "IDCANCEL", DluRect(460, 278, 55, 18));
    AddMinimizeButton(IDC_BTN_MINIMIZE, "IDC_BTN_MINIMIZE", DluRect(483, 0, 18, 14));
    AddCaptionCloseButton(IDC_BTN_CAPTION_CLOSE, "IDC_BTN_CAPTION_CLOSE", DluRect(501, 0, 18, 14));

    // Each radio handler sets both buttons, so the pair ends with exactly one checked whichever
    // was clicked.
    connect(m_radioStandardMode, &QRadioButton::clicked, this,
            &CKorvanelRecoveryModeDlg::OnBnClickedRadioStandardMode);
    connect(m_radioAdvancedMode, &QRadioButton::clicked, this,
            &CKorvanelRecoveryModeDlg::OnBnClickedRadioAdvancedMode);
    connect(m_btnNext, &QPushButton::clicked, this, &CKorvanelRecoveryModeDlg::OnBnClickedNext);
    // This call has to come after every Place call, because OnInitDialog dereferences the radio
    // and information-button pointers assigned above.
    OnInitDialog();
}

CKorvanelRecoveryModeDlg::~CKorvanelRecoveryModeDlg() = default;

void CKorvanelRecoveryModeDlg::OnInitDialog() {
    SetUpInformationButton(m_btnStandardInfo,
                           QStringLiteral("Select this option to extract data and images from "
                                          "corrupt Dotm file(Preview is available)."));
    SetUpInformationButton(m_btnAdvancedInfo,
                           QStringLiteral("Select this option to scan corrupt Dotm file and "
                                          "create new repaired Dotm file(Preview is not available)."));
    // Calling the handler makes Standard the default, so Next finds a mode checked even if the
    // user never clicks a radio.
    OnBnClickedRadioStandardMode();
    RemoveWorkFolder();
    SetPageTitle();
}

void CKorvanelRecoveryModeDlg::OnBnClickedRadioStandardMode() {
    m_radioStandardMode->setChecked(true);
    m_radioAdvancedMode->setChecked(false);
}

void CKorvanelRecoveryModeDlg::OnBnClickedRadioAdvancedMode() {
    m_radioStandardMode->setChecked(false);
    m_radioAdvancedMode->setChecked(true);
}

void CKorvanelRecoveryModeDlg::OnBnClickedNext() {
    try {
        // These two checks are independent. With Standard checked the mode becomes 1, and with
        // Advanced checked it becomes 2. If neither were checked, m_nRecoveryMode would keep
        // whatever value it had before.
        if (m_radioStandardMode->isChecked()) {
            theApp.m_nRecoveryMode = 1;
        }
        if (m_radioAdvancedMode->isChecked()) {
            theApp.m_nRecoveryMode = 2;
        }
        // The preview page (one file) and the file-list page (several files) open from here.
        if (theApp.m_nFileMode == 1) {
            // OpenNextPage is handed the QPointer member, which is what the PreviewPage and
            // FileListPage accessors later read back.
            OpenNextPage(m_pPreviewDlg);
        }
        if (theApp.m_nFileMode == 2) {
            OpenNextPage(m_pAddMultipleFilesDlg);
        }
    } catch (...) {
        // The pages stay as they are.
    }
}
