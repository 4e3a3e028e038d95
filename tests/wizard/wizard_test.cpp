// The wizard's frame, main page, About box and recovery-mode page, walked as a user would, with
// every message box answered in advance.

#include "app/application.h"
#include "app/single_instance.h"
#include "app/work_folder.h"
#include "platform/folder.h"
#include "toolkit/desktop.h"
#include "toolkit/dialog_units.h"
#include "toolkit/modal_queue.h"
#include "wizard/about_box.h"
#include "wizard/help_window.h"
#include "wizard/main_page.h"
#include "wizard/recovery_mode_page.h"
#include "wizard/resource_ids.h"

#include "gate.h"
#include "page_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>

using toolkit::DluRect;
using toolkit::IDNO;
using toolkit::IDYES;
using toolkit::ModalQueue;

namespace {

// The wizard's message boxes are checked against these strings with ModalQueue::Texts() and
// LastText(), so each one must match the box's text character for character, including its
// punctuation.
const QString kCloseQuestion = QStringLiteral("Do you want to close the application?");
const QString kStopQuestion = QStringLiteral("Do you want to stop the running process?");
const QString kInvalidPath =
    QStringLiteral("Please select valid file path to continue the recovery process.");

// A work folder with a file in it, as a run leaves it.
void MakeWorkFolder() {
    // The file name is appended with no separator of its own, so the file only ends up inside the
    // folder if the returned path ends in one. An empty result fails the test here instead of
    // creating a file in the current folder.
    const std::string folder = GetTempWorkFolder();
    QVERIFY(!folder.empty());
    QFile file(QString::fromStdString(folder + "temp.mht"));
    // Opening for writing is enough to create the empty file, because later checks only need the
    // folder to have something in it. QFile closes the file when the function returns.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// A page with runs, in the frame of the preview and save pages: busy while its run flag is 1.
class RunPage : public WizardPage {
public:
    // The template name, ids, object names and dialog-unit rectangles repeat the bottom row and
    // caption buttons of kFileListTemplate. This lets Click and Find reach them by the same names
    // as on the wizard's own run pages.
    explicit RunPage(WizardPage *owner) : WizardPage("IDD_TEST_RUN_PAGE", owner) {
        AddBanner();
        AddHelpButton(IDC_BTN_HELP, "IDC_BTN_HELP", DluRect(5, 278, 55, 18));
        AddFrameButton(FrameButton::Home, IDC_BTN_HOME, "IDC_BTN_HOME", DluRect(65, 278, 55, 18));
        AddFrameButton(FrameButton::Back, IDC_BTN_BACK, "IDC_BTN_BACK", DluRect(340, 278, 55, 18));
        AddFrameButton(FrameButton::Stop, IDC_BTN_STOP, "IDC_BTN_STOP", DluRect(400, 278, 55, 18));
        AddFrameButton(FrameButton::Close, toolkit::IDCANCEL, "IDCANCEL", DluRect(460, 278, 55, 18));
        AddMinimizeButton(IDC_BTN_MINIMIZE, "IDC_BTN_MINIMIZE", DluRect(483, 0, 18, 14));
        AddCaptionCloseButton(IDC_BTN_CAPTION_CLOSE, "IDC_BTN_CAPTION_CLOSE", DluRect(501, 0, 18, 14));
        SetPageTitle();
    }
    // The page is busy while the shared flag is exactly 1, or whenever the base class says it is
    // busy. busyPageRefusesNavigation clears the flag while a Bridge worker is still blocked and
    // expects the page to stay busy, so that case depends on WizardPage::IsBusy.
    bool IsBusy() const override { return theApp.m_bProcessRunning == 1 || WizardPage::IsBusy(); }
};

// Runs the whole start-up with script acting from inside the main page's loop; false when the
// loop had to be ended by the watchdog.
bool RunProgram(const std::function<void()> &script) {
    // The mutex name includes the process id, so each test process gets its own name; for example,
    // pid 4321 gives "dotm-wizard-test-4321". The mutex is a local that lives until RunProgram
    // returns, which covers the whole of InitInstance.
    const CSingleInstanceMutex mutex("dotm-wizard-test-" +
                                     std::to_string(QCoreApplication::applicationPid()));
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // On timeout the lambda records the failure and asks the running event loop to exit with code
    // 1. Without it, a script that leaves a page or box open would block InitInstance forever.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    // 30000 ms, that is 30 seconds, for the whole start-up plus the script.
    watchdog.start(30000);
    // A zero-delay single shot runs only once an event loop is spinning, which here is the loop
    // InitInstance enters for the main page. Calling script directly would run it before any page
    // exists.
    QTimer::singleShot(0, script);
    // This call blocks until the program's own loop ends, so both timers must already be armed
    // before it. The watchdog is destroyed on return and cannot fire into a later test.
    theApp.InitInstance(mutex);
    return !timedOut;
}

// Looks a page up among the top-level windows by object name, which the pages set to their
// template name. It returns null when nothing matches or the match is not a WizardPage; the
// scripts treat null as "the page never appeared" and return early.
WizardPage *TopLevelPage(const char *name) {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == QLatin1String(name)) {
            return qobject_cast<WizardPage *>(window);
        }
    }
    return nullptr;
}

// One control of a dialog template, in tab order; x, y, width, height in dialog units.
struct TemplateItem {
    const char *name;
    // Controls without an id use -1; templates() compares this value with the control's
    // "controlId" property.
    int id;
    // Compared with the control's "title" property when it has one, otherwise with its "text"
    // property. An empty string also matches a widget that has neither property.
    const char *text;
    int x, y, width, height;
    // Whether the control must accept Tab focus. The rows marked true, in row order, are also the
    // focus chain templates() expects.
    bool tabStop;
    // Compared exactly; an empty string means the control must have no tooltip.
    const char *tooltip;
};
using Template = QList<TemplateItem>;

// Rows are listed in creation order. templates() checks each row's geometry, id, text, tab stop
// and tooltip, and also that the parent's children come in exactly this sequence, so a new control
// needs its row at the position where it is created.
const Template kMainTemplate{
    {"IDB_HEADER", -1, "", 0, 0, 520, 49, false, ""},
    {"IDC_GROUP_SINGLE_FILE", -1, "", 37, 122, 445, 55, false, ""},
    {"IDC_RADIO_SINGLE_FILE", 1000, "Select single file", 43, 130, 67, 10, false, ""},
    {"IDC_EDIT_SOURCE_FILE", 1004, "", 52, 146, 388, 16, true, ""},
    {"IDC_BTN_BROWSE_SOURCE", 1009, "....", 445, 145, 31, 18, true, "Browse Dotm file for recovery."},
    {"IDC_GROUP_MULTIPLE_FILES", -1, "", 38, 179, 445, 37, false, ""},
    {"IDC_RADIO_MULTIPLE_FILES", 1001, "Select multiple files", 43, 194, 76, 10, false, ""},
    {"IDC_BTN_MAIN_HELP", 1005, "Help", 5, 278, 55, 18, true, "Help for Korvanel Dotm Recovery"},
    {"IDC_BTN_NEXT", 1008, "Next", 400, 278, 55, 18, true, "Click next button to continue the application"},
    {"IDCANCEL", 2, "Close", 460, 278, 55, 18, true, "Close the application"},
    {"IDC_BTN_MAIN_MINIMIZE", 1007, "", 483, 0, 18, 14, true, "Minimize the application"},
    {"IDC_BTN_MAIN_CAPTION_CLOSE", 1010, "", 501, 0, 18, 14, true, "Close the application"},
};
// Unlike the main page, the recovery-mode page has a Back button. Its group box is matched by its
// title, "Select Recovery mode", and not by an empty text.
const Template kRecoveryModeTemplate{
    {"IDB_HEADER", -1, "", 0, 0, 520, 49, false, ""},
    {"IDC_GROUP_RECOVERY_MODE", -1, "Select Recovery mode", 79, 113, 374, 80, false, ""},
    {"IDC_RADIO_STANDARD_MODE", 1011, "Standard Mode", 87, 129, 65, 10, false, ""},
    {"IDC_BTN_STANDARD_INFO", 1026, "", 165, 127, 16, 16, true,
     "Select this option to extract data and images from corrupt Dotm file(Preview is available)."},
    {"IDC_RADIO_ADVANCED_MODE", 1012, "Advanced Mode", 87, 151, 67, 10, false, ""},
    {"IDC_BTN_ADVANCED_INFO", 1027, "", 165, 148, 16, 16, true,
     "Select this option to scan corrupt Dotm file and create new repaired Dotm file(Preview is not "
     "available)."},
    {"IDC_BTN_HELP", 1004, "Help", 5, 278, 55, 18, true, "Help for Korvanel Dotm Recovery"},
    {"IDC_BTN_BACK", 1010, "Back", 340, 278, 55, 18, true, "Click back button to get on the previous page"},
    {"IDC_BTN_NEXT", 1008, "Next", 400, 278, 55, 18, true, "Click next button to continue the application"},
    {"IDCANCEL", 2, "Close", 460, 278, 55, 18, true, "Close the application"},
    {"IDC_BTN_MINIMIZE", 1005, "", 483, 0, 18, 14, true, "Minimize the application"},
    {"IDC_BTN_CAPTION_CLOSE", 1007, "", 501, 0, 18, 14, true, "Close the application"},
};
// Template 130 with Home beside Help.
const Template kFileListTemplate{
    {"IDB_HEADER", -1, "", 0, 0, 520, 49, false, ""},
    {"IDC_BTN_ADD_FILES", 1025, "Add files", 10, 55, 65, 18, true, "Add Dotm file(s) in the list."},
    {"IDC_BTN_SEARCH_FILES", 1022, "Search files", 80, 55, 65, 18, true, "Search Dotm file(s) in selected folder"},
    {"IDC_BTN_REMOVE_FILES", 1023, "Remove files", 150, 55, 65, 18, true,
     "Remove selected Dotm file(s) from the list"},
    {"IDC_BTN_REMOVE_ALL", 1009, "Remove All", 220, 55, 65, 18, true, "Remove all Dotm file(s) from the list"},
    {"IDC_LIST_FILES", 1021, "", 7, 76, 505, 168, true, ""},
    {"IDC_STATIC_FILE_COUNT_LABEL", 1028, "Number of DBF files:", 11, 252, 66, 10, false, ""},
    {"IDC_STATIC_FILE_COUNT", 1029, "s", 90, 252, 72, 11, false, ""},
    {"IDC_PROGRESS", 1027, "", 6, 266, 506, 10, false, ""},
    {"IDC_BTN_HELP", 1004, "Help", 5, 278, 55, 18, true, "Help for Korvanel Dotm Recovery"},
    {"IDC_BTN_HOME", 1031, "Home", 65, 278, 55, 18, true, "Click home button to get on the home page of the software"},
    {"IDC_STATIC_STATUS", 1032, "Please wait while process is running.....", 166, 285, 128, 8, false, ""},
    {"IDC_BTN_BACK", 1010, "Back", 340, 278, 55, 18, true, "Click back button to get on the previous page"},
    {"IDC_BTN_STOP", 1033, "Stop", 400, 278, 55, 18, true, "Stop the running process."},
    {"IDC_BTN_NEXT", 1008, "Next", 400, 278, 55, 18, true, "Click next button to continue the application"},
    {"IDCANCEL", 2, "Close", 460, 278, 55, 18, true, "Close the application"},
    {"IDC_BTN_MINIMIZE", 1005, "", 484, 0, 18, 14, true, "Minimize the application"},
    {"IDC_BTN_CAPTION_CLOSE", 1007, "", 501, 0, 18, 14, true, "Close the application"},
    {"IDC_STATIC_CURRENT_FILE", 1030, "", 10, 249, 499, 12, false, ""},
};
// The About box has only its background and OK. OK is the single tab stop, so the expected focus
// chain is that one button.
const Template kAboutTemplate{
    {"IDB_ABOUT_BACKGROUND", -1, "", 0, 0, 220, 124, false, ""},
    {"IDOK", 1, "OK", 94, 97, 50, 14, true, "OK"},
};

} // namespace

// Registering Template as a metatype is what lets templates_data() use it in QTest::addColumn and
// lets templates() QFETCH it.
Q_DECLARE_METATYPE(Template)

class WizardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startShowsMainPageAndCloseEndsIt();
    void closeOnLaterPageRemovesWorkFolder();
    void privateWorkFolderGoesWithTheProgram();
    void mainPageTemplate();
    void templates_data();
    void templates();
    void singleFilePath_data();
    void singleFilePath();
    void multipleFilesIgnoresEdit();
    void browseFillsEdit();
    void byteNamesOnMainPage();
    void nextTwiceAfterBackDeletesFirstPage();
    void returnAndEscapePressNothing();
    void closeAnsweredNo();
    void busyPageRefusesNavigation();
    void stopAnswers();
    void homeShowsMainPage();
    void pagesStayWhereTheUserMovedThem();
    void helpMenuOpensAboutBox();
    void helpMenuOpensHelpFile();
    void helpReachesTheUser_data();
    void helpReachesTheUser();
    void recoveryModeRecordsMode();
    void minimize();

private:
    // Opens the recovery-mode page from the fresh main page. The multiple-file mode is used
    // because it needs no source path.
    CKorvanelRecoveryModeDlg *OpenRecoveryModePage();

    // A new main page is made in init() for each test and destroyed in cleanup(). Tests that run
    // the whole program reset it first, so the only main page is the one InitInstance creates.
    std::unique_ptr<CKorvanelMSWordRepProjDlg> m_main;
    // Holds the files the path tests make. It is shared by every row and removed only when the
    // test object is destroyed, so made files pile up across rows.
    QTemporaryDir m_files;
};

void WizardTest::initTestCase() {
    // Set once, before any test. If the temporary folder could not be made, the whole case fails
    // here.
    ModalQueue::SetHeadless(true);
    QVERIFY(m_files.isValid());
}

void WizardTest::init() {
    // theApp is one global that both the tests and the pages write to. Each test therefore starts
    // with an empty answer queue and the mode, flag and source path back at zero or empty.
    ModalQueue::Reset();
    theApp.m_bProcessRunning = 0;
    theApp.m_nFileMode = 0;
    theApp.m_nRecoveryMode = 0;
    theApp.m_strSourceFile.clear();
    m_main = std::make_unique<CKorvanelMSWordRepProjDlg>();
    m_main->show();
}

void WizardTest::cleanup() {
    // Clearing the flag first means a test that fails while the flag is 1 does not leave it set
    // for the next test.
    theApp.m_bProcessRunning = 0;
    m_main.reset();
    // Pages removed with deleteLater are only freed when their DeferredDelete events are
    // delivered. Without this, they would still be listed as top-level windows below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Every test must end with no worker thread alive, every queued answer used, and no message
    // box that came up with no answer waiting.
    QCOMPARE(toolkit::AliveWorkers(), 0);
    QVERIFY2(ModalQueue::AllAnswersTaken(), "an answer was left unused");
    QCOMPARE(ModalQueue::Unanswered(), 0);
    // Any top-level window still alive, such as a help window, is logged by class and object name
    // before the check fails, so the leak can be traced.
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        qWarning("leaked window %s (%s)", window->metaObject()->className(),
                 qPrintable(window->objectName()));
    }
    QVERIFY2(windows.isEmpty(), "a top-level window leaked");
}

// Multiple files needs no path, so Next goes straight on. The result is whatever
// RecoveryModePage() reports, which is null if Next was refused.
CKorvanelRecoveryModeDlg *WizardTest::OpenRecoveryModePage() {
    Click(m_main.get(), "IDC_RADIO_MULTIPLE_FILES");
    Click(m_main.get(), "IDC_BTN_NEXT");
    return m_main->RecoveryModePage();
}

void WizardTest::startShowsMainPageAndCloseEndsIt() {
    // m_main is dropped so the program's start-up creates the only main page.
    m_main.reset();
    MakeWorkFolder();
    // Each starting value makes its check fail if the script returns early without finding the
    // page; for example, multipleChecked starts true.
    bool shown = false, singleChecked = false, editEnabled = false, multipleChecked = true;
    bool stayedAfterNo = false;
    QString title;
    const bool ended = RunProgram([&] {
        WizardPage *page = TopLevelPage("IDD_MAIN_DIALOG");
        if (page == nullptr) {
            return;
        }
        shown = page->isVisible();
        title = page->windowTitle();
        singleChecked = Find<QRadioButton>(page, "IDC_RADIO_SINGLE_FILE")->isChecked();
        multipleChecked = Find<QRadioButton>(page, "IDC_RADIO_MULTIPLE_FILES")->isChecked();
        editEnabled = Find<QLineEdit>(page, "IDC_EDIT_SOURCE_FILE")->isEnabled();
        // Answering No to the first close question must leave the page open. Answering Yes to the
        // second, asked through the caption close, ends the loop. The queue therefore holds one
        // answer per question, and cleanup checks that none is left.
        ModalQueue::PushAnswer(IDNO);
        Click(page, "IDCANCEL");
        stayedAfterNo = page->isVisible();
        ModalQueue::PushAnswer(IDYES);
        Click(page, "IDC_BTN_MAIN_CAPTION_CLOSE");
    });
    // A false value means the watchdog ended the loop and the caption close never finished the
    // program.
    QVERIFY(ended);
    QVERIFY(shown);
    QCOMPARE(title, QStringLiteral("Korvanel Dotm Repair(Full) v2.0"));
    QVERIFY(singleChecked);
    QVERIFY(!multipleChecked);
    QVERIFY(editEnabled);
    QVERIFY(stayedAfterNo);
    QCOMPARE(ModalQueue::Texts(), (QStringList{kCloseQuestion, kCloseQuestion}));
    // Closing from the main page keeps the work folder. It is removed here so the next test starts
    // without it.
    QVERIFY2(WorkFolderExists(), "the main page's Close removed the work folder");
    CleanTempWorkFolder();
}

void WizardTest::closeOnLaterPageRemovesWorkFolder() {
    m_main.reset();
    // A QPointer turns null when its page is deleted, so after the program ends the final check
    // can see that the recovery-mode page went with the main page.
    QPointer<WizardPage> recoveryMode;
    const bool ended = RunProgram([&] {
        WizardPage *page = TopLevelPage("IDD_MAIN_DIALOG");
        if (page == nullptr) {
            return;
        }
        Click(page, "IDC_RADIO_MULTIPLE_FILES");
        Click(page, "IDC_BTN_NEXT");
        recoveryMode = TopLevelPage("IDD_RECOVERY_MODE_DIALOG");
        if (recoveryMode.isNull()) {
            return;
        }
        // The folder is made only after Next, because opening the recovery-mode page removes a
        // folder left by an earlier run, as recoveryModeRecordsMode checks.
        MakeWorkFolder();
        ModalQueue::PushAnswer(IDYES);
        Click(recoveryMode, "IDCANCEL");
    });
    QVERIFY(ended);
    QCOMPARE(ModalQueue::LastText(), kCloseQuestion);
    QVERIFY(!WorkFolderExists());
    QVERIFY(recoveryMode.isNull()); // deleted with the main page
}

// The user's folder refused, the program works in a private one, and removes it as it ends.
void WizardTest::privateWorkFolderGoesWithTheProgram() {
    m_main.reset();
    // The scope guard removes this folder even when a QVERIFY below returns early.
    const std::string user = UserWorkFolderPath();
    QVERIFY(QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(user))));
    const auto remove = qScopeGuard([&] { platform::RemoveTree(user); });
    QVERIFY(QFile::setPermissions(QFile::decodeName(QByteArray::fromStdString(user)),
                                  QFileDevice::Permissions(0x7777)));
    std::string folder;
    const bool ended = RunProgram([&] {
        WizardPage *page = TopLevelPage("IDD_MAIN_DIALOG");
        if (page == nullptr) {
            return;
        }
        // The folder is read while the program is running, so the test records the folder the
        // program actually picked.
        folder = GetTempWorkFolder();
        ModalQueue::PushAnswer(IDYES);
        Click(page, "IDCANCEL");
    });
    QVERIFY(ended);
    // The private folder is named after the user folder's path plus a "-" and a suffix.
    QVERIFY(folder.starts_with(user + "-"));
    QVERIFY(platform::IsDirectory(folder));
    // ExitInstance is called here, after InitInstance has returned. The private folder must exist
    // before the call and be gone after it, while the user's folder stays.
    QCOMPARE(theApp.ExitInstance(), 0);
    QVERIFY(!platform::Exists(folder));
    QVERIFY(platform::IsDirectory(user));
}

void WizardTest::mainPageTemplate() {
    const QWidget *page = m_main.get();
    QCOMPARE(page->objectName(), QStringLiteral("IDD_MAIN_DIALOG"));
    QVERIFY(!page->windowIcon().isNull()); // icon 128, shown on the task bar
    QCOMPARE(Find<QWidget>(page, "IDC_EDIT_SOURCE_FILE")->geometry(), DluRect(52, 146, 388, 16));
    QCOMPARE(Find<QWidget>(page, "IDC_BTN_NEXT")->geometry(), DluRect(400, 278, 55, 18));
    QCOMPARE(Find<QWidget>(page, "IDC_BTN_MAIN_CAPTION_CLOSE")->geometry(), DluRect(501, 0, 18, 14));
    // "controlId" holds the template's numeric id, separate from the object name.
    QCOMPARE(Find<QWidget>(page, "IDC_BTN_NEXT")->property("controlId").toInt(), 1008);
    QCOMPARE(Find<QWidget>(page, "IDC_BTN_BROWSE_SOURCE")->toolTip(),
             QStringLiteral("Browse Dotm file for recovery."));
    QCOMPARE(Find<QWidget>(page, "IDCANCEL")->toolTip(), QStringLiteral("Close the application"));

    // Tab stops in template order; the radio buttons have none.
    const QStringList expected{
        "IDC_EDIT_SOURCE_FILE",  "IDC_BTN_BROWSE_SOURCE",     "IDC_BTN_MAIN_HELP", "IDC_BTN_NEXT", "IDCANCEL",
        "IDC_BTN_MAIN_MINIMIZE", "IDC_BTN_MAIN_CAPTION_CLOSE"};
    // The walk starts at the edit and follows nextInFocusChain. It keeps only widgets that take
    // Tab focus, belong to this page and are visible.
    QStringList chain;
    QWidget *start = Find<QWidget>(page, "IDC_EDIT_SOURCE_FILE");
    QWidget *widget = start;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->window() == page && widget->isVisible()) {
            chain.append(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != start && chain.size() <= expected.size());
    QCOMPARE(chain, expected);
}

void WizardTest::templates_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<Template>("items");
    QTest::newRow("main") << QStringLiteral("IDD_MAIN_DIALOG") << kMainTemplate;
    QTest::newRow("recovery mode") << QStringLiteral("IDD_RECOVERY_MODE_DIALOG") << kRecoveryModeTemplate;
    QTest::newRow("file list") << QStringLiteral("IDD_ADD_MULTIPLE_FILES_DIALOG") << kFileListTemplate;
    QTest::newRow("about") << QStringLiteral("IDD_ABOUTBOX") << kAboutTemplate;
}

void WizardTest::templates() {
    QFETCH(QString, page);
    QFETCH(Template, items);
    // The About box is held here so it is destroyed when the row ends, before cleanup resets
    // m_main.
    std::unique_ptr<CKorvanelAboutDlg> about;
    QWidget *dialog = m_main.get();
    if (page == QLatin1String("IDD_RECOVERY_MODE_DIALOG")) {
        dialog = OpenRecoveryModePage();
    } else if (page == QLatin1String("IDD_ADD_MULTIPLE_FILES_DIALOG")) {
        CKorvanelRecoveryModeDlg *recoveryMode = OpenRecoveryModePage();
        // The file-list page is reached only through Next on the recovery-mode page.
        Click(recoveryMode, "IDC_BTN_NEXT");
        dialog = recoveryMode->FileListPage();
    } else if (page == QLatin1String("IDD_ABOUTBOX")) {
        about = std::make_unique<CKorvanelAboutDlg>(m_main.get());
        about->show();
        dialog = about.get();
    }
    // Confirms that the intended page was reached before its controls are checked.
    QCOMPARE(dialog->objectName(), page);

    QStringList order;
    QStringList tabStops;
    for (const TemplateItem &item : items) {
        const QWidget *control = Find<QWidget>(dialog, item.name);
        QCOMPARE(control->geometry(), DluRect(item.x, item.y, item.width, item.height));
        QCOMPARE(control->property("controlId").toInt(), item.id);
        // Group boxes expose "title" and are compared by it; other controls are compared by
        // "text". A plain widget such as the header has neither, so its empty QVariant gives ""
        // and matches the row.
        const QVariant text = control->property(control->property("title").isValid() ? "title" : "text");
        QCOMPARE(text.toString(), QString::fromLatin1(item.text));
        QCOMPARE((control->focusPolicy() & Qt::TabFocus) != 0, item.tabStop);
        QCOMPARE(control->toolTip(), QString::fromLatin1(item.tooltip));
        order.append(QString::fromLatin1(item.name));
        if (item.tabStop) {
            tabStops.append(QString::fromLatin1(item.name));
        }
    }

    // The controls are made in template order, and Tab walks them in that order.
    QStringList made;
    // The parent of the first row's control is taken as the page's client area. Every child object
    // of it, named or not, must appear in row order, so any extra child fails the compare.
    const auto children = Find<QWidget>(dialog, items.front().name)->parentWidget()->children();
    for (const QObject *child : children) {
        made.append(child->objectName());
    }
    QCOMPARE(made, order);
    QStringList chain;
    // Every template here has at least one tab stop, so front() is always valid.
    QWidget *start = Find<QWidget>(dialog, qPrintable(tabStops.front()));
    QWidget *widget = start;
    do {
        // Visibility is not checked here, unlike mainPageTemplate, so a hidden control must still
        // sit in the chain in template order.
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->window() == dialog) {
            chain.append(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != start && chain.size() <= tabStops.size());
    QCOMPARE(chain, tabStops);
}

void WizardTest::singleFilePath_data() {
    QTest::addColumn<QString>("existing"); // made before Next: "name" a file, "name/" a folder
    QTest::addColumn<QString>("typed");    // %1 = the folder of the made files
    QTest::addColumn<bool>("accepted");
    // Taken together, the rows expect acceptance only for an existing file whose path contains
    // ".dotm" in any case, even in a folder name such as old.dotm/inner.bin. Folders, missing
    // paths, other extensions and text with a leading space are refused.
    QTest::newRow("empty") << QString() << QString() << false;
    QTest::newRow("missing") << QString() << QStringLiteral("%1/missing.dotm") << false;
    QTest::newRow("upper-case extension")
        << QStringLiteral("Report.DOTM") << QStringLiteral("%1/Report.DOTM") << true;
    QTest::newRow("extension inside name")
        << QStringLiteral("report.dotm.bak") << QStringLiteral("%1/report.dotm.bak") << true;
    QTest::newRow("folder") << QStringLiteral("old.dotm/") << QStringLiteral("%1/old.dotm") << false;
    // "old.dotm/.." resolves to the files' folder itself, which is a folder and so is refused.
    QTest::newRow("folder then ..") << QStringLiteral("old.dotm/") << QStringLiteral("%1/old.dotm/..")
                                    << false;
    QTest::newRow("file in a .dotm folder")
        << QStringLiteral("old.dotm/inner.bin") << QStringLiteral("%1/old.dotm/inner.bin") << true;
    QTest::newRow("other extension") << QStringLiteral("report.docx") << QStringLiteral("%1/report.docx")
                                     << false;
    QTest::newRow("not trimmed") << QStringLiteral("a.dotm") << QStringLiteral(" %1/a.dotm") << false;
    // Against the current folder, which the test sets to the folder of the made files.
    QTest::newRow("relative") << QStringLiteral("rel.dotm") << QStringLiteral("rel.dotm") << true;
    QTest::newRow("relative in a folder")
        << QStringLiteral("sub/Rel.DOTM") << QStringLiteral("./sub/Rel.DOTM") << true;
    QTest::newRow("relative folder") << QStringLiteral("relfolder.dotm/") << QStringLiteral("relfolder.dotm")
                                     << false;
    QTest::newRow("relative, not here") << QString() << QStringLiteral("elsewhere.dotm") << false;
}

void WizardTest::singleFilePath() {
    QFETCH(QString, existing);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    const QString folder = m_files.path();
    // A trailing slash asks for a folder. Otherwise the file's parent folders are made and an
    // empty file is created; mkpath does not complain when a folder made by an earlier row already
    // exists.
    if (existing.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir(folder).mkpath(existing));
    } else if (!existing.isEmpty()) {
        QVERIFY(QDir(folder).mkpath(QFileInfo(existing).path()));
        QFile file(folder + QLatin1Char('/') + existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Rows without %1 are relative paths and are typed exactly as given.
    const QString path = typed.contains(QLatin1String("%1")) ? typed.arg(folder) : typed;
    // The field is set to 7 so a refusal can be seen to leave it unchanged, while acceptance must
    // overwrite it with 1.
    theApp.m_nFileMode = 7;
    const QString current = QDir::currentPath();
    // Relative rows resolve against the current folder, so it is switched to the files' folder.
    // The guard switches it back even when a check fails.
    QVERIFY(QDir::setCurrent(folder));
    const auto restore = qScopeGuard([current] { QDir::setCurrent(current); });

    Find<QLineEdit>(m_main.get(), "IDC_EDIT_SOURCE_FILE")->setText(path);
    Click(m_main.get(), "IDC_BTN_NEXT");

    if (accepted) {
        QVERIFY(ModalQueue::Texts().isEmpty());
        QCOMPARE(theApp.m_nFileMode, 1);
        // The runs take the file's name from its last "/": a relative path goes to them absolute.
        const QString absolute = path.startsWith(QLatin1Char('/')) ? path : folder + QLatin1Char('/') + path;
        // encodeName turns the text into local file-system bytes, which is what the runs receive.
        QCOMPARE(theApp.m_strSourceFile, QFile::encodeName(absolute).toStdString());
        QVERIFY(m_main->RecoveryModePage() != nullptr);
        QVERIFY(m_main->RecoveryModePage()->isVisible());
        QVERIFY(!m_main->isVisible());
    } else {
        // A refusal shows exactly one box, owned by the main page, and leaves the wizard where it
        // was.
        QCOMPARE(ModalQueue::Texts(), QStringList{kInvalidPath});
        QCOMPARE(ModalQueue::LastOwner(), m_main.get());
        QCOMPARE(ModalQueue::LastStyle(), 0x40u);
        QCOMPARE(theApp.m_nFileMode, 7);
        QVERIFY(m_main->RecoveryModePage() == nullptr);
        QVERIFY(m_main->isVisible());
    }
}

void WizardTest::multipleFilesIgnoresEdit() {
    // The main page is moved so the recovery-mode page's position can later be compared with it.
    m_main->move(40, 30);
    auto *edit = Find<QLineEdit>(m_main.get(), "IDC_EDIT_SOURCE_FILE");
    auto *single = Find<QRadioButton>(m_main.get(), "IDC_RADIO_SINGLE_FILE");
    auto *multiple = Find<QRadioButton>(m_main.get(), "IDC_RADIO_MULTIPLE_FILES");
    auto *browse = Find<QWidget>(m_main.get(), "IDC_BTN_BROWSE_SOURCE");
    edit->setText(QStringLiteral("no such file"));
    theApp.m_strSourceFile = "left over";

    Click(m_main.get(), "IDC_RADIO_MULTIPLE_FILES");
    Click(m_main.get(), "IDC_RADIO_MULTIPLE_FILES"); // a second click keeps it checked
    QVERIFY(multiple->isChecked());
    QVERIFY(!single->isChecked());
    QVERIFY(!edit->isEnabled());
    QVERIFY(!browse->isEnabled());
    // Disabling the edit keeps its text, which comes back when single file is chosen again below.
    QCOMPARE(edit->text(), QStringLiteral("no such file"));

    Click(m_main.get(), "IDC_BTN_NEXT");
    QVERIFY(ModalQueue::Texts().isEmpty());
    QCOMPARE(theApp.m_nFileMode, 2);
    // The leftover source path is cleared in multiple-file mode and not kept.
    QCOMPARE(theApp.m_strSourceFile, std::string());
    QVERIFY(m_main->RecoveryModePage()->isVisible());
    // The next page opens exactly where the main page was.
    QCOMPARE(m_main->RecoveryModePage()->pos(), m_main->pos());

    // Back shows the main page as it was; single file enables the edit with its text.
    Click(m_main->RecoveryModePage(), "IDC_BTN_BACK");
    QVERIFY(m_main->isVisible());
    QVERIFY(multiple->isChecked());
    Click(m_main.get(), "IDC_RADIO_SINGLE_FILE");
    QVERIFY(single->isChecked());
    QVERIFY(!multiple->isChecked());
    QVERIFY(edit->isEnabled());
    QVERIFY(browse->isEnabled());
    QCOMPARE(edit->text(), QStringLiteral("no such file"));
}

void WizardTest::browseFillsEdit() {
    auto *edit = Find<QLineEdit>(m_main.get(), "IDC_EDIT_SOURCE_FILE");
    // The file dialog never opens under the wait cursor.
    int dialogs = 0;
    // The hook runs each time a modal dialog opens and checks that no override cursor is set at
    // that moment. The counter proves the dialog was opened once.
    ModalQueue::SetOpenHook([&dialogs] {
        ++dialogs;
        QVERIFY(QApplication::overrideCursor() == nullptr);
    });
    // The queued name is what the file dialog returns, without ever being shown.
    ModalQueue::PushFileName(QStringLiteral("/docs/Report.dotm"));
    Click(m_main.get(), "IDC_BTN_BROWSE_SOURCE");
    QCOMPARE(dialogs, 1);
    QCOMPARE(edit->text(), QStringLiteral("/docs/Report.dotm"));
    // An empty name leaves the edit as it was.
    ModalQueue::PushFileName(QString()); // cancelled
    Click(m_main.get(), "IDC_BTN_BROWSE_SOURCE");
    QCOMPARE(edit->text(), QStringLiteral("/docs/Report.dotm"));
    // Browsing must also leave no override cursor behind once it has finished.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

// A name that is not UTF-8 shows with U+FFFD in the edit, as the file dialog gives it; Next hands
// the runs the file's own bytes, and refuses when two names show alike.
void WizardTest::byteNamesOnMainPage() {
    const std::string folder = QFile::encodeName(m_files.path()).toStdString() + "/bytes/";
    QVERIFY(platform::MakeFolder(folder));
    // The name holds a single high byte that decodeName cannot turn into a character, as the check
    // on the shown text confirms.
    const std::string latin1 = folder + "caf\xE9.dotm";
    QVERIFY(std::ofstream(latin1).good());
    const QString shown = QFile::decodeName(QByteArray::fromStdString(latin1));
    QVERIFY(shown.contains(QChar::ReplacementCharacter));

    // The dialog hands back the decoded text with its replacement character. Next still has to
    // find the real bytes on disk.
    ModalQueue::PushFileName(shown);
    Click(m_main.get(), "IDC_BTN_BROWSE_SOURCE");
    QCOMPARE(Find<QLineEdit>(m_main.get(), "IDC_EDIT_SOURCE_FILE")->text(), shown);
    Click(m_main.get(), "IDC_BTN_NEXT");
    QVERIFY(ModalQueue::Texts().isEmpty());
    QCOMPARE(theApp.m_strSourceFile, latin1);

    Click(m_main->RecoveryModePage(), "IDC_BTN_BACK");
    // The second name differs only in that one byte and decodes to the same shown text, so the
    // edit matches two files. Next refuses, and the source path keeps the first file's bytes.
    QVERIFY(std::ofstream(folder + "caf\xE8.dotm").good());
    Click(m_main.get(), "IDC_BTN_NEXT");
    QCOMPARE(ModalQueue::Texts(), QStringList{kInvalidPath});
    QCOMPARE(theApp.m_strSourceFile, latin1);
}

void WizardTest::nextTwiceAfterBackDeletesFirstPage() {
    QPointer<CKorvanelRecoveryModeDlg> first = OpenRecoveryModePage();
    QVERIFY(!first.isNull());
    // Advanced is picked so the next page can be seen to be fresh, because it starts on Standard
    // again.
    Click(first, "IDC_RADIO_ADVANCED_MODE");
    MakeWorkFolder();

    // Back removes the work folder left by a run and shows the main page.
    Click(first, "IDC_BTN_BACK");
    QVERIFY(!WorkFolderExists());
    QVERIFY(m_main->isVisible());
    QVERIFY(!first.isNull()); // hidden, kept until the next Next
    QVERIFY(!first->isVisible());

    // Next deletes the hidden first page, so the QPointer becomes null, and then builds a new
    // page.
    Click(m_main.get(), "IDC_BTN_NEXT");
    QVERIFY(first.isNull());
    CKorvanelRecoveryModeDlg *second = m_main->RecoveryModePage();
    QVERIFY(second != nullptr);
    QVERIFY(second->isVisible());
    QVERIFY(!m_main->isVisible());
    // A fresh page: Standard again, whatever the first had.
    QVERIFY(Find<QRadioButton>(second, "IDC_RADIO_STANDARD_MODE")->isChecked());
    QVERIFY(!Find<QRadioButton>(second, "IDC_RADIO_ADVANCED_MODE")->isChecked());
}

void WizardTest::returnAndEscapePressNothing() {
    QFile file(m_files.path() + QStringLiteral("/keys.dotm"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    auto *edit = Find<QLineEdit>(m_main.get(), "IDC_EDIT_SOURCE_FILE");
    edit->setText(file.fileName());
    // Key events only reach a window that has been exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // Each key goes to the edit, to Next and to the page itself. None of them may press Next,
    // close the page or raise a box.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(edit, key);
        QTest::keyClick(Find<QWidget>(m_main.get(), "IDC_BTN_NEXT"), key);
        QTest::keyClick(m_main.get(), key);
    }
    QVERIFY(m_main->isVisible());
    QVERIFY(m_main->RecoveryModePage() == nullptr);
    QVERIFY(ModalQueue::Texts().isEmpty());

    CKorvanelRecoveryModeDlg *page = OpenRecoveryModePage();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QTest::keyClick(Find<QWidget>(page, "IDC_BTN_NEXT"), key);
        QTest::keyClick(page, key);
    }
    QVERIFY(page->isVisible());
    // The recovery mode stays 0 because Next never ran.
    QCOMPARE(theApp.m_nRecoveryMode, 0);
    QVERIFY(ModalQueue::Texts().isEmpty());
}

void WizardTest::closeAnsweredNo() {
    CKorvanelRecoveryModeDlg *page = OpenRecoveryModePage();
    MakeWorkFolder();
    // Alt+F4 or the task bar's close asks like the Close button.
    ModalQueue::PushAnswer(IDNO);
    // close() returns false when the close event is ignored, which is what the No answer causes.
    QVERIFY(!page->close());
    ModalQueue::PushAnswer(IDNO);
    Click(page, "IDCANCEL");
    QCOMPARE(ModalQueue::Texts(), (QStringList{kCloseQuestion, kCloseQuestion}));
    QCOMPARE(ModalQueue::LastStyle(), 0x24u);
    // The box belongs to the page being closed, not to the main page.
    QCOMPARE(ModalQueue::LastOwner(), page);
    QVERIFY(page->isVisible());
    QVERIFY(WorkFolderExists());
    CleanTempWorkFolder();
}

void WizardTest::busyPageRefusesNavigation() {
    CKorvanelRecoveryModeDlg *owner = OpenRecoveryModePage();
    // The run page is given the recovery-mode page as its owner, so it is destroyed along with
    // that page.
    auto *page = new RunPage(owner);
    page->show();
    owner->hide();
    MakeWorkFolder();

    // While the flag is 1, each of the four buttons shows the please-wait text and nothing else.
    // QStringList(4, kPleaseWait) is four copies of that text.
    theApp.m_bProcessRunning = 1;
    for (const char *button : {"IDC_BTN_BACK", "IDC_BTN_HOME", "IDCANCEL", "IDC_BTN_CAPTION_CLOSE"}) {
        Click(page, button);
    }
    QCOMPARE(ModalQueue::Texts(), QStringList(4, kPleaseWait));
    QVERIFY(page->isVisible());
    QVERIFY(!owner->isVisible());
    QVERIFY(!m_main->isVisible());
    QVERIFY(WorkFolderExists());

    // Stopped, but the worker is still in a step that does not look at the flag: still busy.
    Gate gate;
    // The worker blocks on the gate until Open(). StartWorker returns false if no worker could be
    // started.
    QVERIFY(page->Bridge().StartWorker([&gate] { gate.Wait(); }));
    theApp.m_bProcessRunning = 0;
    // Reset clears the recorded texts, so the next compare counts only these three clicks.
    ModalQueue::Reset();
    for (const char *button : {"IDC_BTN_BACK", "IDC_BTN_HOME", "IDCANCEL"}) {
        Click(page, button);
    }
    QCOMPARE(ModalQueue::Texts(), QStringList(3, kPleaseWait));
    QVERIFY(page->isVisible());
    QVERIFY(!m_main->isVisible());
    QVERIFY(WorkFolderExists());

    // Once the run has ended, Close asks its question.
    gate.Open();
    // QTRY polls for up to 10 seconds, processing events, until the worker has finished. Only then
    // is the page no longer busy.
    QTRY_VERIFY_WITH_TIMEOUT(!page->Bridge().WorkerAlive(), 10000);
    ModalQueue::PushAnswer(IDNO);
    // No keeps the page open. It is freed later with the pages that own it.
    Click(page, "IDCANCEL");
    QCOMPARE(ModalQueue::LastText(), kCloseQuestion);
    CleanTempWorkFolder();
}

void WizardTest::stopAnswers() {
    // The run page's owner is the recovery-mode page, so it goes away when m_main is reset.
    auto *page = new RunPage(OpenRecoveryModePage());
    page->show();
    theApp.m_bProcessRunning = 1;
    ModalQueue::PushAnswer(IDNO);
    Click(page, "IDC_BTN_STOP");
    QCOMPARE(ModalQueue::LastText(), kStopQuestion);
    // No leaves the flag at 1 and Yes sets it to 0. With the flag at 0, the third click asks
    // nothing, so the three clicks give only two questions.
    QCOMPARE(theApp.m_bProcessRunning.load(), 1);
    ModalQueue::PushAnswer(IDYES);
    Click(page, "IDC_BTN_STOP");
    QCOMPARE(theApp.m_bProcessRunning.load(), 0);
    // Nothing flagged: Stop does nothing, not even ask.
    Click(page, "IDC_BTN_STOP");
    QCOMPARE(ModalQueue::Texts(), QStringList(2, kStopQuestion));
}

void WizardTest::homeShowsMainPage() {
    QPointer<CKorvanelRecoveryModeDlg> recoveryMode = OpenRecoveryModePage();
    // Both pages are held in QPointers so their deletion by the next Next can be seen.
    QPointer<RunPage> page = new RunPage(recoveryMode);
    page->show();
    recoveryMode->hide();
    MakeWorkFolder();

    // Home asks nothing. It hides both pages, shows the main page and removes the work folder.
    Click(page, "IDC_BTN_HOME");
    QVERIFY(m_main->isVisible());
    QVERIFY(!recoveryMode->isVisible());
    QVERIFY(!page->isVisible());
    QVERIFY(!WorkFolderExists());
    QVERIFY(ModalQueue::Texts().isEmpty());

    // Next on the main page replaces the recovery-mode page and everything it owns.
    Click(m_main.get(), "IDC_BTN_NEXT");
    QVERIFY(recoveryMode.isNull());
    QVERIFY(page.isNull());
    QVERIFY(m_main->RecoveryModePage()->isVisible());
}

void WizardTest::pagesStayWhereTheUserMovedThem() {
    m_main->move(40, 30);
    // Each move between pages hands the current position on: main to mode, mode back to main
    // through Back, and main to mode again through Next.
    CKorvanelRecoveryModeDlg *mode = OpenRecoveryModePage();
    QCOMPARE(mode->pos(), QPoint(40, 30));
    mode->move(210, 120); // dragged
    Click(mode, "IDC_BTN_BACK");
    QCOMPARE(m_main->pos(), QPoint(210, 120));

    Click(m_main.get(), "IDC_BTN_NEXT");
    mode = m_main->RecoveryModePage();
    QCOMPARE(mode->pos(), QPoint(210, 120));
    auto *page = new RunPage(mode);
    // The run page is made here and not through the wizard, so it is placed at the mode page's
    // position by hand.
    page->move(mode->pos());
    page->show();
    mode->hide();
    page->move(333, 44);
    // Home from a run page moves the main page to where the run page was dragged.
    Click(page, "IDC_BTN_HOME");
    QVERIFY(m_main->isVisible());
    QCOMPARE(m_main->pos(), QPoint(333, 44));
}

void WizardTest::helpMenuOpensAboutBox() {
    CKorvanelRecoveryModeDlg *page = OpenRecoveryModePage();
    theApp.m_bProcessRunning = 1; // the About box is no wizard page and leaves the flag alone
    bool shown = false, stayedAfterKeys = false;
    QString okTooltip;
    QSize size;
    // The About box is modal, so Click on Help does not return until it closes. This single shot
    // runs inside its loop and drives it.
    QTimer::singleShot(0, [&] {
        QWidget *about = QApplication::activeModalWidget();
        if (about == nullptr || about->objectName() != QLatin1String("IDD_ABOUTBOX")) {
            return;
        }
        shown = about->isVisible();
        size = Find<QWidget>(about, "IDB_ABOUT_BACKGROUND")->size();
        okTooltip = Find<QWidget>(about, "IDOK")->toolTip();
        // Escape on the box and Return on OK must both leave it open; only clicking OK closes it.
        QTest::keyClick(about, Qt::Key_Escape);
        QTest::keyClick(Find<QWidget>(about, "IDOK"), Qt::Key_Return);
        stayedAfterKeys = about->isVisible();
        Click(about, "IDOK");
    });
    // A safety timer hides any modal widget after 10 seconds so a box that fails to close cannot
    // hang the test. It repeats until it is destroyed when the function returns.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->hide();
        }
    });
    watchdog.start(10000);
    // The queued choice answers the menu that the Help button opens.
    ModalQueue::PushMenuChoice(ID_MENU_ABOUT);
    Click(page, "IDC_BTN_HELP");
    QVERIFY(shown);
    QVERIFY(stayedAfterKeys);
    // The background's 220 by 124 dialog units must come out as 330 by 202 pixels.
    QCOMPARE(size, QSize(330, 202));
    QCOMPARE(okTooltip, QStringLiteral("OK"));
    QCOMPARE(theApp.m_bProcessRunning.load(), 1);
    QVERIFY(page->isVisible());

    // Dismissing the menu does nothing.
    ModalQueue::PushMenuChoice(0);
    Click(page, "IDC_BTN_HELP");
    QVERIFY(ModalQueue::Texts().isEmpty());
}

// The desktop as the help meets it: a handler or none for each kind of file, and an opening that
// works or fails (reported later, as a real opener does).
class FakeDesktop : public toolkit::Desktop {
public:
    // The four flags choose, for .chm files and for everything else, whether a handler exists and
    // whether opening it succeeds.
    bool chmViewer = false;
    bool chmOpens = false;
    bool browser = false;
    bool browserOpens = false;
    // Every path Open was asked for, in order, whether or not the opening succeeded.
    QStringList opened;

    // Paths ending in ".chm" are answered by chmViewer; any other path is answered by browser.
    bool HasHandler(const QString &path) override {
        return path.endsWith(QStringLiteral(".chm")) ? chmViewer : browser;
    }
    // A failure is reported through failed on a zero-delay timer. The caller sees it only when
    // events are next processed, which is why helpReachesTheUser processes them twice.
    void Open(const QString &path, std::function<void()> failed) override {
        opened.append(path);
        if (!(path.endsWith(QStringLiteral(".chm")) ? chmOpens : browserOpens)) {
            QTimer::singleShot(0, std::move(failed));
        }
    }
};

void WizardTest::helpMenuOpensHelpFile() {
    const QString helpFile =
        QCoreApplication::applicationDirPath() + QStringLiteral("/Korvanel Dotm Repair.chm");
    // The test requires that no help file sits beside the executable. A viewer that would work is
    // offered, so only the missing file can stop the help.
    QVERIFY(!QFile::exists(helpFile));
    FakeDesktop desktop;
    desktop.chmViewer = desktop.chmOpens = true;
    toolkit::SetDesktop(&desktop);
    // The guard puts the real desktop back even when a check fails.
    const auto restore = qScopeGuard([] { toolkit::SetDesktop(nullptr); });
    ModalQueue::PushMenuChoice(ID_MENU_HELP);
    Click(m_main.get(), "IDC_BTN_MAIN_HELP");
    QCOMPARE(ModalQueue::Texts(),
             QStringList{QStringLiteral(
                 "Korvanel Dotm Recovery help file not found, please re-install the software.")});
    // The missing-file box has no owner page, nothing is opened, and no help window appears.
    QVERIFY(ModalQueue::LastOwner() == nullptr);
    QVERIFY(desktop.opened.isEmpty());
    QVERIFY(HelpWindow::Current() == nullptr);
}

void WizardTest::helpReachesTheUser_data() {
    QTest::addColumn<bool>("chmViewer");
    QTest::addColumn<bool>("chmOpens");
    QTest::addColumn<bool>("pagesInstalled");
    QTest::addColumn<bool>("browser");
    QTest::addColumn<bool>("browserOpens");
    QTest::addColumn<QStringList>("opened"); // "chm", "pages"
    QTest::addColumn<QString>("window");     // "", "pages" or "carried"
    const QStringList none;
    const QStringList chm{QStringLiteral("chm")};
    const QStringList pages{QStringLiteral("pages")};
    const QStringList both{QStringLiteral("chm"), QStringLiteral("pages")};
    // The rows expect the .chm to be tried first when a viewer exists. If there is no viewer or it
    // fails, the installed pages go to the browser. If there is no browser or it fails, those
    // pages appear in the help window. With no pages installed, the browser is not tried and the
    // window shows the built-in pages instead.
    QTest::newRow("viewer") << true << true << true << true << true << chm << QString();
    QTest::newRow("no viewer: browser") << false << false << true << true << true << pages << QString();
    // A trace of this row: the .chm is opened and its failure comes back on the first event pass;
    // then index.htm is opened in the browser and works, so both paths are recorded and no window
    // appears.
    QTest::newRow("viewer fails: browser") << true << false << true << true << true << both << QString();
    QTest::newRow("no viewer, no browser") << false << false << true << false << false << none << "pages";
    QTest::newRow("browser fails") << false << false << true << true << false << pages << "pages";
    QTest::newRow("both fail") << true << false << true << true << false << both << "pages";
    QTest::newRow("no pages installed") << false << false << false << true << true << none << "carried";
}

void WizardTest::helpReachesTheUser() {
    QFETCH(bool, chmViewer);
    QFETCH(bool, chmOpens);
    QFETCH(bool, pagesInstalled);
    QFETCH(bool, browser);
    QFETCH(bool, browserOpens);
    QFETCH(QStringList, opened);
    QFETCH(QString, window);

    const QString folder = QCoreApplication::applicationDirPath();
    const QString helpFile = folder + QStringLiteral("/Korvanel Dotm Repair.chm");
    const QString pagesFolder = folder + QStringLiteral("/dotm-repair-help");
    const QString index = pagesFolder + QStringLiteral("/index.htm");
    // The guard removes the help files, closes any help window and resets the desktop, so the next
    // row starts clean even after a failed check.
    const auto removeFiles = qScopeGuard([&] {
        QFile::remove(helpFile);
        QDir(pagesFolder).removeRecursively();
        if (HelpWindow::Current() != nullptr) {
            HelpWindow::Current()->close();
        }
        toolkit::SetDesktop(nullptr);
    });
    // The .chm only has to exist, so an empty file is enough.
    QVERIFY(QFile(helpFile).open(QIODevice::WriteOnly));
    if (pagesInstalled) {
        QVERIFY(QDir().mkpath(pagesFolder));
        QFile page(index);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body><h1>Installed help</h1></body></html>");
    }
    FakeDesktop desktop;
    desktop.chmViewer = chmViewer;
    desktop.chmOpens = chmOpens;
    desktop.browser = browser;
    desktop.browserOpens = browserOpens;
    toolkit::SetDesktop(&desktop);

    ModalQueue::PushMenuChoice(ID_MENU_HELP);
    Click(m_main.get(), "IDC_BTN_MAIN_HELP");
    // The first pass delivers a .chm failure, which can lead to the browser; the second pass
    // delivers a browser failure, which can lead to the window.
    QCoreApplication::processEvents(); // failures come back later
    QCoreApplication::processEvents();

    QStringList expected;
    // Row names are turned into the full paths the fake desktop should have seen.
    for (const QString &what : opened) {
        expected.append(what == QStringLiteral("chm") ? helpFile : index);
    }
    QCOMPARE(desktop.opened, expected);
    QVERIFY(ModalQueue::Texts().isEmpty());
    HelpWindow *help = HelpWindow::Current();
    if (window.isEmpty()) {
        QVERIFY(help == nullptr);
        return;
    }
    QVERIFY(help != nullptr);
    QVERIFY(help->isVisible());
    QCOMPARE(help->windowTitle(), QStringLiteral("Korvanel Dotm Repair Help"));
    if (window == QStringLiteral("pages")) {
        QCOMPARE(help->Browser()->source(), QUrl::fromLocalFile(index));
        QVERIFY(help->Browser()->toPlainText().contains(QStringLiteral("Installed help")));
    } else {
        QCOMPARE(help->Browser()->source(), QUrl(QStringLiteral("qrc:/help/index.htm")));
        QVERIFY(help->Browser()->toPlainText().contains(QStringLiteral("Two ways to recover")));
    }
    // Help again: the one window, back at its first page.
    help->Browser()->clear();
    desktop.opened.clear();
    ModalQueue::PushMenuChoice(ID_MENU_HELP);
    Click(m_main.get(), "IDC_BTN_MAIN_HELP");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The second Help reuses the existing window instead of creating another.
    QCOMPARE(HelpWindow::Current(), help);
    QVERIFY(!help->Browser()->toPlainText().isEmpty());
}

void WizardTest::recoveryModeRecordsMode() {
    MakeWorkFolder();
    // The flag is set to 1 so the check below can show that the page's start sets it back to 0.
    theApp.m_bProcessRunning = 1;
    CKorvanelRecoveryModeDlg *page = OpenRecoveryModePage();
    // The leftover work folder is gone once the page has opened.
    QVERIFY(!WorkFolderExists());                 // the page's start removes what a run left
    QCOMPARE(theApp.m_bProcessRunning.load(), 0); // as every wizard page's does
    QCOMPARE(page->windowTitle(), QStringLiteral("Korvanel Dotm Repair(Full) v2.0"));
    auto *standard = Find<QRadioButton>(page, "IDC_RADIO_STANDARD_MODE");
    auto *advanced = Find<QRadioButton>(page, "IDC_RADIO_ADVANCED_MODE");
    QVERIFY(standard->isChecked());
    QVERIFY(!advanced->isChecked());

    Click(page, "IDC_RADIO_ADVANCED_MODE");
    QVERIFY(!standard->isChecked());
    QVERIFY(advanced->isChecked());
    // The information buttons only explain.
    Click(page, "IDC_BTN_STANDARD_INFO");
    Click(page, "IDC_BTN_ADVANCED_INFO");
    QVERIFY(advanced->isChecked());
    QCOMPARE(
        Find<QWidget>(page, "IDC_BTN_STANDARD_INFO")->toolTip(),
        QStringLiteral(
            "Select this option to extract data and images from corrupt Dotm file(Preview is available)."));
    QCOMPARE(Find<QWidget>(page, "IDC_BTN_ADVANCED_INFO")->toolTip(),
             QStringLiteral(
                 "Select this option to scan corrupt Dotm file and create new repaired Dotm file(Preview is "
                 "not available)."));
    // Next records 2 for Advanced; after Standard is picked on the same page, Next records 1.
    Click(page, "IDC_BTN_NEXT");
    QCOMPARE(theApp.m_nRecoveryMode, 2);
    Click(page, "IDC_RADIO_STANDARD_MODE");
    Click(page, "IDC_BTN_NEXT");
    QCOMPARE(theApp.m_nRecoveryMode, 1);
    // The radio buttons, information buttons and Next raise no message box on this page.
    QVERIFY(ModalQueue::Texts().isEmpty());
}

void WizardTest::minimize() {
    // The page's own minimize button must leave the window minimized.
    Click(m_main.get(), "IDC_BTN_MAIN_MINIMIZE");
    QVERIFY(m_main->isMinimized());
}

QTEST_MAIN(WizardTest)
#include "wizard_test.moc"
