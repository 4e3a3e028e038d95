#include "wizard/save_page.h"

#include "app/application.h"
#include "app/file_save.h"
#include "app/output_naming.h"
#include "app/work_folder.h"
#include "platform/folder.h"
#include "toolkit/controls.h"
#include "toolkit/dialog_units.h"
#include "toolkit/file_names.h"
#include "toolkit/modal_queue.h"
#include "wizard/file_list_source.h"
#include "wizard/resource_ids.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>

using toolkit::DluRect;

namespace {

const QString kPleaseWait = QStringLiteral("Please wait while process is running.");
const QString kInvalidDestination =
    QStringLiteral("Please select valid destination folder path to save files.");
const QString kBrowseTitle = QStringLiteral("Select path to save repaired file(s)");
const QString kCompletedStatus = QStringLiteral("Repairing process completed successfully...");
const QString kSingleFileDone =
    QStringLiteral("Recovery for selected file(s) has been completed successfully.");
const QString kFileListDone =
    QStringLiteral("Recovery for selected Dotm file(s) has been completed successfully.");
const QString kAborted = QStringLiteral("Repairing process aborted.");
const QString kStopped = QStringLiteral("Repairing process stopped.");

// A message box lists this many files that could not be repaired, and says how many more there are.
constexpr int kMaxNamesShown = 20;

QString ProcessingLine(const std::string &sourcePath) {
    return QStringLiteral("Please wait while ") + toolkit::DisplayPath(sourcePath) +
           QStringLiteral(" is processing....");
}

// "N file(s) could not be repaired:" and their paths, under the run's final text.
QString WithFailures(const QString &text, const QStringList &failed) {
    if (failed.isEmpty()) {
        return text;
    }
    QString out = text + QStringLiteral("\n\n%1 file(s) could not be repaired:").arg(failed.size());
    for (int i = 0; i < failed.size() && i < kMaxNamesShown; ++i) {
        out += QLatin1Char('\n') + failed[i];
    }
    if (failed.size() > kMaxNamesShown) {
        out += QStringLiteral("\n... and %1 more").arg(failed.size() - kMaxNamesShown);
    }
    return out;
}

// The stopped batch's final text: the file the stop cut short (its output is not kept), then the
// files that failed before it.
QString StoppedText(const std::string &cutShort, const QStringList &failed) {
    QString text = kStopped;
    if (!cutShort.empty()) {
        text += QStringLiteral("\n\nThis file was cut short, and nothing of it was saved:\n") +
                toolkit::DisplayPath(cutShort);
    }
    return WithFailures(text, failed);
}

} // namespace

// What a save run does to its page: every step is carried out on the user-interface thread through
// the page's bridge while the run waits, and is dropped once the page is going away.
class SaveRunSteps final : public SaveFilePage {
public:
    explicit SaveRunSteps(CKorvanelSaveFilesDlg &page)
        : m_page(page), m_bridge(page.Bridge()), m_progressTarget(page.Bridge(), *page.m_progress) {}

    void SetStatusText(const char *text) override {
        const QString shown = QString::fromLatin1(text);
        m_bridge.Send([&] { m_page.m_staticStatus->setText(shown); });
    }
    bool SaveImagesChecked() override {
        return m_bridge.Ask<bool>([&] { return m_page.m_checkSaveImages->isChecked(); }, false);
    }
    platform::ProgressTarget *ProgressWindow() override { return &m_progressTarget; }

    // The destination as typed, as the file system names it.
    std::string Destination() {
        return toolkit::PathBytes(
            m_bridge.Ask<QString>([&] { return m_page.m_editDestination->text(); }, QString()));
    }
    std::string SourceFile() {
        return m_bridge.Ask<std::string>([] { return theApp.m_strSourceFile; }, std::string());
    }
    std::vector<std::string> ListSnapshot() {
        return m_bridge.Ask<std::vector<std::string>>([&] { return m_page.m_listSnapshot; },
                                                      std::vector<std::string>());
    }

    void ShowRunning(bool showProgress) {
        m_bridge.Send([&] {
            m_page.ShowRunning();
            m_page.m_staticProcessingFile->show();
            m_page.m_staticStatus->show();
            if (showProgress) {
                m_page.m_progress->show();
            }
        });
    }
    void ShowProgress() {
        m_bridge.Send([&] { m_page.m_progress->show(); });
    }
    void SetProcessingLine(const std::string &sourcePath) {
        const QString line = ProcessingLine(sourcePath);
        m_bridge.Send([&] { m_page.m_staticProcessingFile->setText(line); });
    }

    // The per-file save of the recovery mode. A failure of any kind ends this file, never the run.
    int SaveOneFile(const std::string &sourcePath, const std::string &outputFolder) {
        try {
            switch (m_bridge.Ask<int>([] { return theApp.m_nRecoveryMode; }, 0)) {
            case 1:
                return StandardSaveFile(*this, sourcePath, outputFolder, theApp.m_bProcessRunning);
            case 2:
                return AdvancedSaveFile(*this, sourcePath, outputFolder, theApp.m_bProcessRunning);
            default:
                return 0;
            }
        } catch (...) {
            return 0;
        }
    }

    // The ends of a run, each in its order of steps; the flag is cleared before the final box.
    void SuccessEnd(const QString &status) {
        m_bridge.Send([&] {
            m_page.m_staticStatus->setText(status);
            m_page.HideStop();
            m_page.m_btnSave->show();
            m_page.m_progress->hide();
            m_page.m_editDestination->setEnabled(true);
            m_page.m_checkSaveImages->setEnabled(true);
            m_page.m_staticProcessingFile->hide();
        });
        theApp.m_bProcessRunning = 0;
    }
    void FailureEnd(const QString &status) {
        m_bridge.Send([&] {
            m_page.m_editDestination->setEnabled(true);
            m_page.m_checkSaveImages->setEnabled(true);
            m_page.HideStop();
            m_page.m_btnSave->show();
            m_page.m_progress->SetPos(0);
            m_page.m_progress->hide();
            m_page.m_staticStatus->setText(status);
            m_page.m_staticProcessingFile->hide();
        });
        theApp.m_bProcessRunning = 0;
    }
    void FinalMessage(const QString &text) {
        m_bridge.Send([&] { ShowInformation(&m_page, text); });
    }
    // Whether the run has a work folder; when none can be made the run ends before it starts, and
    // its final box says where and why.
    bool HasWorkFolder() {
        const std::string problem = WorkFolderProblem();
        if (problem.empty()) {
            return true;
        }
        FailureEnd(kAborted);
        FinalMessage(toolkit::DisplayPath(problem));
        return false;
    }

private:
    CKorvanelSaveFilesDlg &m_page;
    toolkit::UiBridge &m_bridge;
    toolkit::BridgeProgressTarget m_progressTarget;
};

CKorvanelSaveFilesDlg::CKorvanelSaveFilesDlg(WizardPage *owner)
    : WizardPage("IDD_SAVE_FILES_DIALOG", owner), m_fileList(dynamic_cast<const FileListSource *>(owner)) {
    // Template 129, in tab order.
    AddBanner();
    Place(new QGroupBox(kBrowseTitle), -1, "IDC_GROUP_DESTINATION", DluRect(34, 106, 449, 57));
    m_editDestination =
        Place(new QLineEdit, IDC_EDIT_DESTINATION, "IDC_EDIT_DESTINATION", DluRect(43, 123, 394, 16));
    m_btnBrowseDestination =
        Place(new toolkit::ImageButton(QStringLiteral("....")), IDC_BTN_BROWSE_DESTINATION,
              "IDC_BTN_BROWSE_DESTINATION", DluRect(443, 123, 33, 18));
    m_checkSaveImages = Place(new QCheckBox(QStringLiteral("Save recovered images")), IDC_CHECK_SAVE_IMAGES,
                              "IDC_CHECK_SAVE_IMAGES", DluRect(46, 146, 91, 10));
    m_progress = Place(new toolkit::ProgressCtrl, IDC_PROGRESS, "IDC_PROGRESS", DluRect(35, 197, 450, 11));
    m_staticProcessingFile = Place(new toolkit::StaticCtrl, IDC_STATIC_PROCESSING_FILE,
                                   "IDC_STATIC_PROCESSING_FILE", DluRect(38, 171, 450, 20));
    m_progressHidden = Place(new toolkit::ProgressCtrl, IDC_PROGRESS_HIDDEN, "IDC_PROGRESS_HIDDEN",
                             DluRect(147, 283, 23, 11));
    m_staticHidden = Place(new toolkit::StaticCtrl(QStringLiteral("Static")), IDC_STATIC_HIDDEN,
                           "IDC_STATIC_HIDDEN", DluRect(201, 280, 23, 14));
    AddHelpButton(IDC_BTN_HELP, "IDC_BTN_HELP", DluRect(5, 278, 55, 18));
    AddFrameButton(FrameButton::Home, IDC_BTN_HOME, "IDC_BTN_HOME", DluRect(65, 278, 55, 18));
    m_staticStatus =
        Place(new toolkit::StaticCtrl(QStringLiteral("Please wait while process is running....")),
              IDC_STATIC_STATUS, "IDC_STATIC_STATUS", DluRect(39, 212, 222, 15));
    AddFrameButton(FrameButton::Back, IDC_BTN_BACK, "IDC_BTN_BACK", DluRect(340, 278, 55, 18));
    AddFrameButton(FrameButton::Stop, IDC_BTN_STOP, "IDC_BTN_STOP", DluRect(399, 278, 55, 18));
    m_btnSave = Place(new toolkit::ImageButton(QStringLiteral("Save")), IDC_BTN_SAVE, "IDC_BTN_SAVE",
                      DluRect(400, 278, 55, 18));
    AddFrameButton(FrameButton::Close, toolkit::IDCANCEL, "IDCANCEL", DluRect(460, 278, 55, 18));
    AddMinimizeButton(IDC_BTN_MINIMIZE, "IDC_BTN_MINIMIZE", DluRect(483, 0, 18, 14));
    AddCaptionCloseButton(IDC_BTN_CAPTION_CLOSE, "IDC_BTN_CAPTION_CLOSE", DluRect(501, 0, 18, 14));

    connect(m_btnSave, &QPushButton::clicked, this, &CKorvanelSaveFilesDlg::OnBnClickedSave);
    connect(m_btnBrowseDestination, &QPushButton::clicked, this,
            &CKorvanelSaveFilesDlg::OnBnClickedBrowseDestination);
    OnInitDialog();
}

CKorvanelSaveFilesDlg::~CKorvanelSaveFilesDlg() = default;

void CKorvanelSaveFilesDlg::OnInitDialog() {
    SetUpImageButton(m_btnSave, kImageSave, kImageSaveHot,
                     QStringLiteral("Click save button to save the repaired file."));
    m_btnStop->hide();
    m_progress->hide();
    m_progress->SetPos(0);
    m_staticProcessingFile->hide();
    m_progressHidden->hide();
    m_progressHidden->SetPos(0);
    m_staticHidden->hide();
    m_staticStatus->hide();
    m_checkSaveImages->setChecked(true);
    RemoveWorkFolder();
    SetPageTitle();
}

void CKorvanelSaveFilesDlg::ShowRunning() {
    // Stop takes Save's place, and its focus: the focus would otherwise pass on to Close.
    const bool saveHadFocus = focusWidget() == m_btnSave;
    m_editDestination->setEnabled(false);
    m_checkSaveImages->setEnabled(false);
    m_btnSave->hide();
    m_btnStop->show();
    if (saveHadFocus) {
        m_btnStop->setFocus();
    }
}

void CKorvanelSaveFilesDlg::HideStop() {
    // Focus left on the hidden Stop would pass to the next shown button, Close, where a Space
    // asks to end the program: the destination takes it, as when the page opened.
    if (focusWidget() == m_btnStop) {
        m_editDestination->setEnabled(true);
        m_editDestination->setFocus();
    }
    m_btnStop->hide();
}

void CKorvanelSaveFilesDlg::ShowIdle() {
    m_editDestination->setEnabled(true);
    m_checkSaveImages->setEnabled(true);
    HideStop();
    m_btnSave->show();
    m_progress->hide();
    m_staticProcessingFile->hide();
}

void CKorvanelSaveFilesDlg::OnBnClickedBrowseDestination() {
    if (RefusedWhileBusy()) {
        return;
    }
    const QString chosen = toolkit::ModalQueue::GetFolder(this, kBrowseTitle).trimmed();
    if (!chosen.isEmpty() && platform::IsDirectory(toolkit::PathBytes(chosen))) {
        m_editDestination->setText(chosen);
    }
}

void CKorvanelSaveFilesDlg::OnBnClickedSave() {
    // Save is hidden while a run works; a second click that comes in before that starts nothing.
    if (IsBusy()) {
        return;
    }
    // A preview's worker may still be inside the work folder, which the save's preparation clears.
    if (toolkit::AliveWorkers() != 0) {
        ShowInformation(this, kPleaseWait);
        return;
    }
    // Only existence is asked: a file passes too, and its save fails when it writes.
    if (!platform::Exists(toolkit::PathBytes(m_editDestination->text()))) {
        ShowInformation(this, kInvalidDestination);
        return;
    }
    const bool singleFile = theApp.m_nFileMode == 1;
    m_listSnapshot =
        !singleFile && m_fileList != nullptr ? m_fileList->FileListSnapshot() : std::vector<std::string>();
    // The run's flag and the running state come before the worker starts; the page is busy from the
    // start of its worker to the worker's end.
    theApp.m_bProcessRunning = 1;
    ShowRunning();
    unsigned (*run)(void *) = singleFile ? SaveSingleFileThread : SaveFileListThread;
    const bool started =
        Bridge().StartWorker([this, run] { run(this); },
                             [this] {
                                 // A run that could not take its own end.
                                 if (theApp.m_bProcessRunning == 1 || !m_btnStop->isHidden()) {
                                     theApp.m_bProcessRunning = 0;
                                     ShowIdle();
                                 }
                             });
    if (!started) {
        theApp.m_bProcessRunning = 0;
        ShowIdle();
    }
}

unsigned SaveSingleFileThread(void *pParam) {
    auto &page = *static_cast<CKorvanelSaveFilesDlg *>(pParam);
    SaveRunSteps steps(page);
    if (!steps.HasWorkFolder()) {
        return 0;
    }
    int result = 0;
    try {
        const std::string destination = steps.Destination();
        const std::string source = steps.SourceFile();
        const std::string outputFolder = MakeOutputFolder(destination, source, kSingleFileStampFormat);
        // The flag was set by the click: setting it again here would undo a Stop made meanwhile.
        steps.ShowRunning(false);
        steps.SetProcessingLine(source);
        steps.ShowProgress();
        result = steps.SaveOneFile(source, outputFolder);
    } catch (...) {
        result = 0;
    }
    // A stopped save may have left out what it had not reached: it is no success.
    const bool stopped = !platform::IsRunning(theApp.m_bProcessRunning);
    if (result == 1 && !stopped) {
        steps.SuccessEnd(kCompletedStatus);
        steps.FinalMessage(kSingleFileDone);
        return 1;
    }
    const QString &text = stopped ? kStopped : kAborted;
    steps.FailureEnd(text);
    steps.FinalMessage(text);
    return 0;
}

unsigned SaveFileListThread(void *pParam) {
    auto &page = *static_cast<CKorvanelSaveFilesDlg *>(pParam);
    SaveRunSteps steps(page);
    if (!steps.HasWorkFolder()) {
        return 0;
    }
    std::vector<std::string> list;
    QStringList failed;
    // The file whose save the stop came in: it took back what it had written.
    std::string cutShort;
    bool brokenOff = false;
    try {
        const std::string destination = steps.Destination();
        list = steps.ListSnapshot();
        steps.ShowRunning(true);
        for (const std::string &source : list) {
            if (!platform::IsRunning(theApp.m_bProcessRunning)) {
                break;
            }
            steps.SetProcessingLine(source);
            const std::string outputFolder = MakeOutputFolder(destination, source, kBatchStampFormat);
            // A save that returned 1 kept its whole output, even when Stop came just after it.
            if (steps.SaveOneFile(source, outputFolder) == 1) {
                continue;
            }
            if (!platform::IsRunning(theApp.m_bProcessRunning)) {
                cutShort = source;
                break;
            }
            failed.append(toolkit::DisplayPath(source));
        }
    } catch (...) {
        // The files not reached are not saved: the run did not finish.
        brokenOff = true;
    }
    const bool stopped = !platform::IsRunning(theApp.m_bProcessRunning);
    if (brokenOff) {
        steps.SuccessEnd(kAborted);
        steps.FinalMessage(WithFailures(kAborted, failed));
    } else if (stopped) {
        steps.SuccessEnd(kStopped);
        steps.FinalMessage(StoppedText(cutShort, failed));
    } else if (!list.empty() && static_cast<std::size_t>(failed.size()) == list.size()) {
        steps.SuccessEnd(kAborted);
        steps.FinalMessage(kAborted);
    } else {
        steps.SuccessEnd(kCompletedStatus);
        steps.FinalMessage(WithFailures(kFileListDone, failed));
    }
    return 1;
}
