#include "wizard/file_list_page.h"

#include "platform/text.h"
#include "toolkit/dialog_units.h"
#include "toolkit/file_names.h"
#include "toolkit/images.h"
#include "toolkit/modal_queue.h"
#include "toolkit/wait_cursor.h"
#include "wizard/resource_ids.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

using toolkit::DluRect;

namespace {

// The template's widths were measured for a narrower dialog face than ours: a text that does not
// fit its control is condensed until it does.
void CondenseToFit(QLabel *label) {
    QFont font = label->font();
    for (const int stretch : {QFont::SemiCondensed, QFont::Condensed, QFont::ExtraCondensed}) {
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= label->width()) {
            break;
        }
        if (stretch < font.stretch() || font.stretch() == QFont::AnyStretch) {
            font.setStretch(stretch);
            label->setFont(font);
        }
    }
}

// Where an item keeps its path's bytes.
constexpr int kPathRole = Qt::UserRole;

} // namespace

CKorvanelAddMultipleFilesDlg::CKorvanelAddMultipleFilesDlg(WizardPage *owner)
    : WizardPage("IDD_ADD_MULTIPLE_FILES_DIALOG", owner) {
    // The list workers obey the page's own flag.
    Bridge().SetRunFlag(&m_bListRunning);
    // Template 130, in tab order, with Home beside Help as on the other later pages.
    AddBanner();
    m_btnAddFiles = Place(new toolkit::ImageButton(QStringLiteral("Add files")), IDC_BTN_ADD_FILES,
                          "IDC_BTN_ADD_FILES", DluRect(10, 55, 65, 18));
    m_btnSearchFiles = Place(new toolkit::ImageButton(QStringLiteral("Search files")), IDC_BTN_SEARCH_FILES,
                             "IDC_BTN_SEARCH_FILES", DluRect(80, 55, 65, 18));
    m_btnRemoveFiles = Place(new toolkit::ImageButton(QStringLiteral("Remove files")), IDC_BTN_REMOVE_FILES,
                             "IDC_BTN_REMOVE_FILES", DluRect(150, 55, 65, 18));
    m_btnRemoveAll = Place(new toolkit::ImageButton(QStringLiteral("Remove All")), IDC_BTN_REMOVE_ALL,
                           "IDC_BTN_REMOVE_ALL", DluRect(220, 55, 65, 18));
    m_listFiles = Place(new toolkit::ListCtrl, IDC_LIST_FILES, "IDC_LIST_FILES", DluRect(7, 76, 505, 168));
    m_staticFileCountLabel = Place(new toolkit::StaticCtrl(QStringLiteral("Number of DBF files:")),
                                   IDC_STATIC_FILE_COUNT_LABEL, "IDC_STATIC_FILE_COUNT_LABEL",
                                   DluRect(11, 252, 66, 10));
    m_staticFileCount = Place(new toolkit::StaticCtrl(QStringLiteral("s")), IDC_STATIC_FILE_COUNT,
                              "IDC_STATIC_FILE_COUNT", DluRect(90, 252, 72, 11));
    m_progress = Place(new toolkit::ProgressCtrl, IDC_PROGRESS, "IDC_PROGRESS", DluRect(6, 266, 506, 10));
    m_progress->setFormat(QString());
    AddHelpButton(IDC_BTN_HELP, "IDC_BTN_HELP", DluRect(5, 278, 55, 18));
    AddFrameButton(FrameButton::Home, IDC_BTN_HOME, "IDC_BTN_HOME", DluRect(65, 278, 55, 18));
    m_staticStatus = Place(new toolkit::StaticCtrl(QStringLiteral("Please wait while process is running.....")),
                           IDC_STATIC_STATUS, "IDC_STATIC_STATUS", DluRect(166, 285, 128, 8));
    AddFrameButton(FrameButton::Back, IDC_BTN_BACK, "IDC_BTN_BACK", DluRect(340, 278, 55, 18));
    AddFrameButton(FrameButton::Stop, IDC_BTN_STOP, "IDC_BTN_STOP", DluRect(400, 278, 55, 18));
    AddFrameButton(FrameButton::Next, IDC_BTN_NEXT, "IDC_BTN_NEXT", DluRect(400, 278, 55, 18));
    AddFrameButton(FrameButton::Close, toolkit::IDCANCEL, "IDCANCEL", DluRect(460, 278, 55, 18));
    AddMinimizeButton(IDC_BTN_MINIMIZE, "IDC_BTN_MINIMIZE", DluRect(484, 0, 18, 14));
    AddCaptionCloseButton(IDC_BTN_CAPTION_CLOSE, "IDC_BTN_CAPTION_CLOSE", DluRect(501, 0, 18, 14));
    // Over the count label and the count: shown instead of them while a list worker works.
    m_staticCurrentFile = Place(new toolkit::StaticCtrl, IDC_STATIC_CURRENT_FILE, "IDC_STATIC_CURRENT_FILE",
                                DluRect(10, 249, 499, 12));

    connect(m_btnNext, &QPushButton::clicked, this, &CKorvanelAddMultipleFilesDlg::OnBnClickedNext);
    connect(m_btnAddFiles, &QPushButton::clicked, this, &CKorvanelAddMultipleFilesDlg::OnBnClickedAddFiles);
    connect(m_btnSearchFiles, &QPushButton::clicked, this, &CKorvanelAddMultipleFilesDlg::OnBnClickedSearchFiles);
    connect(m_btnRemoveFiles, &QPushButton::clicked, this, &CKorvanelAddMultipleFilesDlg::OnBnClickedRemoveFiles);
    connect(m_btnRemoveAll, &QPushButton::clicked, this, &CKorvanelAddMultipleFilesDlg::OnBnClickedRemoveAll);
    OnInitDialog();
}

CKorvanelAddMultipleFilesDlg::~CKorvanelAddMultipleFilesDlg() = default;

void CKorvanelAddMultipleFilesDlg::OnInitDialog() {
    m_listFiles->InsertColumn(0, QStringLiteral("File Name"), 700);
    m_listFiles->SetGridLines(true);
    m_listFiles->SetInfoTips(true);

    // One 16 x 16 image, drawn on black, which is its mask colour.
    QPixmap icon = toolkit::LoadImage(IDB_FILE_LIST_ICON);
    if (!icon.isNull()) {
        icon.setMask(icon.createMaskFromColor(Qt::black, Qt::MaskInColor));
    }
    m_imageListFiles = {icon};
    m_listFiles->SetImageList(m_imageListFiles);

    SetUpImageButton(m_btnAddFiles, kImageAddFiles, kImageAddFilesHot,
                     QStringLiteral("Add Dotm file(s) in the list."));
    SetUpImageButton(m_btnRemoveFiles, kImageRemoveFiles, kImageRemoveFilesHot,
                     QStringLiteral("Remove selected Dotm file(s) from the list"));
    SetUpImageButton(m_btnRemoveAll, kImageRemoveAll, kImageRemoveAllHot,
                     QStringLiteral("Remove all Dotm file(s) from the list"));
    SetUpImageButton(m_btnSearchFiles, kImageSearchFiles, kImageSearchFilesHot,
                     QStringLiteral("Search Dotm file(s) in selected folder"));

    CondenseToFit(m_staticFileCountLabel);
    CondenseToFit(m_staticStatus);

    m_staticFileCountLabel->hide();
    m_staticFileCount->hide();
    m_staticCurrentFile->hide();
    m_staticStatus->hide();
    m_progress->hide();
    m_btnStop->hide();
    m_btnHome->show();
    RemoveWorkFolder();
    SetPageTitle();
}

bool CKorvanelAddMultipleFilesDlg::IsBusy() const {
    return m_bListRunning.load() == 1 || m_bListDialogOpen || WizardPage::IsBusy();
}

int CKorvanelAddMultipleFilesDlg::IsNotInFileList(const std::string &path) const {
    return m_listedPaths.count(platform::AsciiUpper(path)) != 0 ? 0 : 1;
}

void CKorvanelAddMultipleFilesDlg::AppendToList(const std::string &path) {
    const int n = m_listFiles->GetItemCount();
    m_listFiles->InsertItem(n, toolkit::DisplayPath(path), 0);
    m_listFiles->topLevelItem(n)->setData(0, kPathRole, QByteArray::fromStdString(path));
    m_listedPaths.insert(platform::AsciiUpper(path));
    // The item before the new one, as the list always did; once the page has a moment, so that
    // a long search does not lay the list out again for every file.
    if (n > 0) {
        m_nScrollTo = n - 1;
        if (!m_bScrollPending) {
            m_bScrollPending = true;
            QTimer::singleShot(0, this, [this] {
                m_bScrollPending = false;
                m_listFiles->EnsureVisible(m_nScrollTo);
            });
        }
    }
}

std::string CKorvanelAddMultipleFilesDlg::ItemPath(int index) const {
    const QTreeWidgetItem *item = m_listFiles->topLevelItem(index);
    return item != nullptr ? item->data(0, kPathRole).toByteArray().toStdString() : std::string();
}

std::vector<std::string> CKorvanelAddMultipleFilesDlg::FileListSnapshot() const {
    std::vector<std::string> paths;
    const int count = m_listFiles->GetItemCount();
    paths.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        paths.push_back(ItemPath(i));
    }
    return paths;
}

void CKorvanelAddMultipleFilesDlg::ShowFileCount() {
    const int count = m_listFiles->GetItemCount();
    if (count > 0) {
        m_staticFileCountLabel->show();
        m_staticFileCount->show();
        m_staticFileCount->setText(QString::number(count));
    } else {
        m_staticFileCountLabel->hide();
        m_staticFileCount->hide();
        m_staticFileCount->setText(QString());
    }
}

void CKorvanelAddMultipleFilesDlg::ShowListRunning() {
    m_btnStop->show();
    m_btnNext->hide();
    m_staticStatus->show();
    // Still the last path of an earlier run until the first new one.
    m_staticCurrentFile->show();
    m_progress->show();
    m_staticFileCountLabel->hide();
    m_staticFileCount->hide();
}

void CKorvanelAddMultipleFilesDlg::ShowListAtRest() {
    m_progress->hide();
    // Focus left on the hidden Stop would pass to the next button, Close, where a Space asks to
    // end the program: the list takes it.
    if (focusWidget() == m_btnStop) {
        m_listFiles->setFocus();
    }
    m_btnStop->hide();
    m_btnNext->show();
    m_staticStatus->hide();
    m_staticCurrentFile->hide();
    ShowFileCount();
}

void CKorvanelAddMultipleFilesDlg::OnBnClickedRemoveFiles() {
    if (RefusedWhileBusy()) {
        return;
    }
    // Until the handler returns; it steps aside while a message box is open.
    const toolkit::WaitCursor wait;
    if (m_listFiles->GetItemCount() == 0) {
        ShowInformation(this, QStringLiteral("No file(s) is present in the list to remove."));
        return;
    }
    if (m_listFiles->GetNextSelectedItem(-1) < 0) {
        ShowInformation(this, QStringLiteral("No file(s) selected to remove."));
        return;
    }
    // From the bottom up, so that the indexes still to come stay valid; the rest keep their order.
    QList<int> selected;
    for (int i = m_listFiles->GetNextSelectedItem(-1); i >= 0; i = m_listFiles->GetNextSelectedItem(i)) {
        selected.append(i);
    }
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
        m_listedPaths.erase(platform::AsciiUpper(ItemPath(*it)));
        m_listFiles->DeleteItem(*it);
    }
    ShowFileCount();
}

void CKorvanelAddMultipleFilesDlg::OnBnClickedRemoveAll() {
    if (RefusedWhileBusy()) {
        return;
    }
    if (m_listFiles->GetItemCount() == 0) {
        ShowInformation(this, QStringLiteral("No file is present in the list to remove"));
        return;
    }
    m_listFiles->DeleteAllItems();
    m_listedPaths.clear();
    m_arrFoundFiles.clear();
    ShowFileCount();
}

void CKorvanelAddMultipleFilesDlg::OnBnClickedNext() {
    if (m_listFiles->GetItemCount() == 0) {
        ShowInformation(this, QStringLiteral("Please add file(s) to continue the recovery process."));
        return;
    }
    // The save page takes the list from this page when Save is pressed.
    OpenNextPage(m_pSaveFilesDlg);
}
