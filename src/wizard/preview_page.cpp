#include "wizard/preview_page.h"

#include "app/application.h"
#include "app/work_folder.h"
#include "toolkit/controls.h"
#include "toolkit/dialog_units.h"
#include "toolkit/modal_queue.h"
#include "wizard/resource_ids.h"

#include <QContextMenuEvent>
#include <QImageReader>

using toolkit::DluRect;

namespace {

// The browser view's place in the page's client pixels: left 8, top 100, right 510, bottom 420.
const QRect kBrowserRect(QPoint(8, 100), QPoint(509, 419));

} // namespace

CKorvanelFilePreviewDlg::CKorvanelFilePreviewDlg(WizardPage *owner)
    : WizardPage("IDD_FILE_PREVIEW_DIALOG", owner) {
    // Template 131, in tab order.
    AddBanner();
    m_listLog = Place(new toolkit::ListCtrl, IDC_LIST_LOG, "IDC_LIST_LOG", DluRect(7, 60, 334, 200));
    m_listThumbnails = Place(new toolkit::IconListCtrl(QSize(kThumbnailSize, kThumbnailSize)),
                             IDC_LIST_THUMBNAILS, "IDC_LIST_THUMBNAILS", DluRect(344, 60, 170, 200));
    m_progress = Place(new toolkit::ProgressCtrl, IDC_PROGRESS, "IDC_PROGRESS", DluRect(7, 264, 506, 11));
    AddHelpButton(IDC_BTN_HELP, "IDC_BTN_HELP", DluRect(5, 278, 55, 18));
    AddFrameButton(FrameButton::Home, IDC_BTN_HOME, "IDC_BTN_HOME", DluRect(65, 278, 55, 18));
    m_staticStatus =
        Place(new toolkit::StaticCtrl(QStringLiteral("Please wait while process is running....")),
              IDC_STATIC_STATUS, "IDC_STATIC_STATUS", DluRect(149, 280, 186, 12));
    AddFrameButton(FrameButton::Back, IDC_BTN_BACK, "IDC_BTN_BACK", DluRect(339, 278, 55, 18));
    AddFrameButton(FrameButton::Stop, IDC_BTN_STOP, "IDC_BTN_STOP", DluRect(400, 279, 55, 18));
    AddFrameButton(FrameButton::Next, IDC_BTN_NEXT, "IDC_BTN_NEXT", DluRect(399, 279, 55, 18));
    AddFrameButton(FrameButton::Close, toolkit::IDCANCEL, "IDCANCEL", DluRect(460, 279, 55, 18));
    AddMinimizeButton(IDC_BTN_MINIMIZE, "IDC_BTN_MINIMIZE", DluRect(483, 0, 18, 14));
    AddCaptionCloseButton(IDC_BTN_CAPTION_CLOSE, "IDC_BTN_CAPTION_CLOSE", DluRect(501, 0, 18, 14));

    // Qt's decoders refuse anything larger too (set here, on the user-interface thread, before a
    // run decodes).
    QImageReader::setAllocationLimit(kDecodeLimitMb);
    m_listLog->setFocusPolicy(Qt::StrongFocus);
    m_listThumbnails->setFocusPolicy(Qt::StrongFocus);
    connect(m_btnNext, &QPushButton::clicked, this, &CKorvanelFilePreviewDlg::OnBnClickedNext);
    OnInitDialog();
}

CKorvanelFilePreviewDlg::~CKorvanelFilePreviewDlg() = default;

void CKorvanelFilePreviewDlg::OnInitDialog() {
    // The frame's buttons are set up as they are placed; Stop waits hidden for the run.
    m_btnStop->hide();
    SetPageTitle();
    m_progress->hide();
    m_staticStatus->hide();
    if (theApp.m_nRecoveryMode == 1) {
        m_browser.CreateBrowser(kBrowserRect, Client());
        m_listLog->hide();
    }
    if (theApp.m_nRecoveryMode == 2) {
        m_listLog->show();
        m_listLog->InsertColumn(0, QStringLiteral(" "), 1500);
    }
    m_btnHome->show();
    StartRun();
}

void CKorvanelFilePreviewDlg::StartRun() {
    // The work folder goes before the run, and no run of another page may still be in it.
    toolkit::RunWhenIdle([page = QPointer<CKorvanelFilePreviewDlg>(this), mode = theApp.m_nRecoveryMode] {
        if (page.isNull()) {
            return;
        }
        CleanTempWorkFolder();
        // Whatever way the run ended, the page is left at rest.
        const auto atRest = [p = page.data()] {
            theApp.m_bProcessRunning = 0;
            p->ShowNextForStop();
        };
        if (mode == 1) {
            page->Bridge().StartWorker([p = page.data()] { StandardPreviewThread(p); }, atRest);
        } else if (mode == 2) {
            page->Bridge().StartWorker([p = page.data()] { AdvancedPreviewThread(p); }, atRest);
        }
    });
}

void CKorvanelFilePreviewDlg::ShowNextForStop() {
    // Focus left on the hidden Stop would pass to the next shown button, Close, where a Space asks
    // to end the program: Next, in Stop's place, takes it.
    const bool stopHadFocus = focusWidget() == m_btnStop;
    m_btnNext->show();
    if (stopHadFocus) {
        m_btnNext->setFocus();
    }
    m_btnStop->hide();
}

bool CKorvanelFilePreviewDlg::IsBusy() const {
    return theApp.m_bProcessRunning == 1 || WizardPage::IsBusy();
}

void CKorvanelFilePreviewDlg::SetStatus(const QString &text) {
    m_staticStatus->setText(text);
    emit StatusChanged(text);
}

void CKorvanelFilePreviewDlg::OnProgressRange(std::uint64_t wParam, std::int64_t lParam) {
    m_progress->OnProgressRange(wParam, lParam);
}

void CKorvanelFilePreviewDlg::OnProgressPos(std::uint64_t wParam) {
    m_progress->OnProgressPos(wParam);
}

void CKorvanelFilePreviewDlg::OnBnClickedNext() {
    // Next shows while the run still removes the work folder: the save page, whose run works in
    // that folder, opens once the run has ended.
    toolkit::RunWhenIdle([page = QPointer<CKorvanelFilePreviewDlg>(this)] {
        if (!page.isNull()) {
            page->OpenNextPage(page->m_pSaveFilesDlg);
        }
    });
}

void CKorvanelFilePreviewDlg::contextMenuEvent(QContextMenuEvent *event) {
    // Taken, and nothing shown.
    event->accept();
}
