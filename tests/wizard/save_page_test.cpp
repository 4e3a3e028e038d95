// The save page driven as a user would: real saves of small packages into temporary destinations,
// with every message box answered in advance, and each output opened afterwards.

#include "app/application.h"
#include "app/work_folder.h"
#include "platform/folder.h"
#include "platform/text.h"
#include "toolkit/controls.h"
#include "toolkit/dialog_units.h"
#include "toolkit/modal_queue.h"
#include "wizard/file_list_source.h"
#include "wizard/main_page.h"
#include "wizard/preview_page.h"
#include "wizard/recovery_mode_page.h"
#include "wizard/resource_ids.h"
#include "wizard/save_page.h"

#include "gate.h"
#include "page_helpers.h"
#include "save_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>

using toolkit::DluRect;
using toolkit::ModalQueue;

namespace {

// Drives the save page the way a user would, with every message box and folder browser answered
// ahead through ModalQueue in headless mode, then checks the box texts, the page's controls and
// the folders each save left. init makes a fresh temporary folder, resets the application's shared
// mode fields and opens a new page owned by an OwnerPage. cleanup waits for every worker, removes
// the folder by bytes and requires every queued answer to be taken and no window left open. The
// Save helper types a destination, clicks Save and polls IsBusy, so each test reads its outcome
// only after the run has ended.
const QString kCompleted = QStringLiteral("Repairing process completed successfully...");
const QString kSingleDone = QStringLiteral("Recovery for selected file(s) has been completed successfully.");
const QString kBatchDone =
    QStringLiteral("Recovery for selected Dotm file(s) has been completed successfully.");
const QString kAborted = QStringLiteral("Repairing process aborted.");
const QString kStopped = QStringLiteral("Repairing process stopped.");
const QString kStopQuestion = QStringLiteral("Do you want to stop the running process?");
const QString kInvalidDestination =
    QStringLiteral("Please select valid destination folder path to save files.");

// The page that opens the save page; it holds the file list of a batch.
class OwnerPage : public WizardPage, public FileListSource {
public:
    // Built with the test dialog id and no parent; batch tests fill list before Save, and the save
    // page receives this object as its owner.
    OwnerPage() : WizardPage("IDD_TEST_OWNER", nullptr) {}
    // Returns list by value, so a snapshot already taken does not change when a test edits list
    // later.
    std::vector<std::string> FileListSnapshot() const override { return list; }
    std::vector<std::string> list;
};

// Turns a Qt path into local file-name bytes, so platform and fixture calls see the bytes the file
// system holds, even for names that are no UTF-8.
std::string Bytes(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// The inverse of Bytes: file-name bytes as a widget or message box shows them; expected box texts
// are built in this form.
QString Shown(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The folders directly below folder.
QStringList Folders(const QString &folder) {
    // Sorted by name and without . and .., so an empty list means the save made no folder at all.
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Reads the stream token by token to its end; any XML error stops the reader and stays in
// hasError, so false means the text is not well-formed.
bool WellFormed(const std::string &xml) {
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return !reader.hasError();
}

// Checks what a save left in one output folder and opens it: output.html holds the text (Standard);
// the package under the source's name is a ZIP whose document.xml is well-formed and holds the
// text (Advanced); Images holds the image when asked.
void CheckOutput(const QString &folder, int mode, const QString &packageName, const std::string &text,
                 bool images) {
    // Every path below is built from bytes, so an output folder whose name is no UTF-8 can still
    // be reached.
    const std::string out = Bytes(folder) + "/";
    // Mode 1 is checked by a plain substring search of output.html; any other mode is treated as
    // the package case.
    if (mode == 1) {
        QVERIFY(save_fixture::Get(out + "output.html").find(text) != std::string::npos);
    } else {
        std::string document;
        QVERIFY(save_fixture::ReadZipEntry(out + Bytes(packageName), "word/document.xml", document));
        QVERIFY(WellFormed(document));
        // The text must stand as a whole w:t run, not merely appear somewhere in the markup.
        QVERIFY(document.find("<w:t>" + text + "</w:t>") != std::string::npos);
    }
    // Images must exist exactly when images was asked for; a folder that should be absent fails as
    // well.
    QCOMPARE(platform::IsDirectory(out + "Images"), images);
    if (images) {
        // The image bytes are compared whole, so a truncated or altered copy fails.
        QCOMPARE(save_fixture::Get(out + "Images/image1.png"), std::string("png bytes"));
    }
}

} // namespace

class SavePageTest : public QObject {
    Q_OBJECT
private slots:
    // Headless mode makes boxes and browsers take their answers from the queue instead of showing;
    // it is set once for all tests.
    void initTestCase() { ModalQueue::SetHeadless(true); }
    void init();
    void cleanup();

    void templateAndStart();
    void browseDestination();
    void destinationMustExist();
    void singleSave_data();
    void singleSave();
    void sourceWithoutDocument_data();
    void sourceWithoutDocument();
    void destinationThatCannotBeWritten();
    void doubleClickStartsOneRun();
    void waitsForAnotherWorker();
    void batchWithOneBroken();
    void batchAllBroken();
    void stopInBatch_data();
    void stopInBatch();
    void stopSingleSave();
    void browseRefusedWhileRunning();
    void sameNameInOneBatch();
    void previewNextOpensSavePage();
    void workFolderThatCannotBeMade_data();
    void workFolderThatCannotBeMade();
    void refusedWorkFolderIsPassedBy();
    void typedPathRecovers_data();
    void typedPathRecovers();

private:
    // Makes a package; returns its path.
    std::string Source(const QString &name, const std::string &text, const QString &folder = QString());
    QString Destination(const QString &name);
    // Types destination, clicks Save and waits for the run's end.
    void Save(const QString &destination);
    void CheckIdle(const QString &status);
    // Save usable again, nothing running or on show; the status line as it is.
    void CheckAtRest();

    // Recreated in init for each test; every source and destination lives below it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<OwnerPage> m_owner;
    // Not deleted here; some tests point it at a page opened by a preview, and cleanup only checks
    // that no top-level window remains once the owner is gone.
    CKorvanelSaveFilesDlg *m_page = nullptr;
};

void SavePageTest::init() {
    // Drops answers and recorded texts left by the previous test before anything can raise a box.
    ModalQueue::Reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // One file, mode 1 and no source: each test starts from these shared application fields and
    // changes only the ones it needs.
    theApp.m_nFileMode = 1;
    theApp.m_nRecoveryMode = 1;
    theApp.m_strSourceFile.clear();
    m_owner = std::make_unique<OwnerPage>();
    m_page = new CKorvanelSaveFilesDlg(m_owner.get());
    m_page->show();
}

void SavePageTest::cleanup() {
    // Waits up to 60 seconds for every worker, including any a test held on a gate, before the
    // folder they may write into is removed.
    QTRY_VERIFY_WITH_TIMEOUT(toolkit::AliveWorkers() == 0, 60000);
    m_owner.reset();
    // By bytes: QTemporaryDir cannot name a file whose name is no UTF-8.
    platform::RemoveTree(Bytes(m_dir->path()));
    m_dir.reset();
    // No box may have gone without an answer and no queued answer may be left over; either way the
    // dialogs a test expected did not all appear.
    QCOMPARE(ModalQueue::Unanswered(), 0);
    QVERIFY(ModalQueue::AllAnswersTaken());
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window leaked");
}

std::string SavePageTest::Source(const QString &name, const std::string &text, const QString &folder) {
    // An empty folder means the test root; mkpath also makes nested folders such as d1, so two
    // sources may share one name.
    const QString dir = folder.isEmpty() ? m_dir->path() : folder;
    QDir().mkpath(dir);
    return save_fixture::MakePackage(Bytes(dir) + "/", Bytes(name), text);
}

QString SavePageTest::Destination(const QString &name) {
    // The folder is made first so that it passes the page's existence check.
    const QString path = m_dir->filePath(name);
    QDir().mkpath(path);
    return path;
}

void SavePageTest::Save(const QString &destination) {
    Find<QLineEdit>(m_page, "IDC_EDIT_DESTINATION")->setText(destination);
    QTest::mouseClick(Find<QWidget>(m_page, "IDC_BTN_SAVE"), Qt::LeftButton);
    // Polls for up to 60 seconds, so a run that never ends fails here instead of hanging the
    // suite.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsBusy(), 60000);
}

void SavePageTest::CheckIdle(const QString &status) {
    CheckAtRest();
    // Unlike CheckAtRest, the status line must be on show and read exactly status.
    QVERIFY(Find<QWidget>(m_page, "IDC_STATIC_STATUS")->isVisible());
    QCOMPARE(Find<QLabel>(m_page, "IDC_STATIC_STATUS")->text(), status);
}

void SavePageTest::CheckAtRest() {
    QVERIFY(Find<QWidget>(m_page, "IDC_BTN_SAVE")->isVisible());
    QVERIFY(!Find<QWidget>(m_page, "IDC_BTN_STOP")->isVisible());
    QVERIFY(Find<QWidget>(m_page, "IDC_EDIT_DESTINATION")->isEnabled());
    QVERIFY(Find<QWidget>(m_page, "IDC_CHECK_SAVE_IMAGES")->isEnabled());
    QVERIFY(!Find<QWidget>(m_page, "IDC_PROGRESS")->isVisible());
    QVERIFY(!Find<QWidget>(m_page, "IDC_STATIC_PROCESSING_FILE")->isVisible());
    // The application's shared running flag must be back at zero once the page is at rest.
    QCOMPARE(theApp.m_bProcessRunning.load(), 0);
}

void SavePageTest::templateAndStart() {
    struct Item {
        const char *name;
        int id;
        const char *text;
        QRect place;
        bool visible;
        const char *tooltip;
    };
    // Every control in the order the page creates it, with its id, caption, place, visibility and
    // tooltip.
    const Item items[] = {
        {"IDB_HEADER", -1, "", DluRect(0, 0, 520, 49), true, ""},
        {"IDC_GROUP_DESTINATION", -1, "Select path to save repaired file(s)", DluRect(34, 106, 449, 57), true,
         ""},
        {"IDC_EDIT_DESTINATION", 1003, "", DluRect(43, 123, 394, 16), true, ""},
        {"IDC_BTN_BROWSE_DESTINATION", 1001, "....", DluRect(443, 123, 33, 18), true, ""},
        {"IDC_CHECK_SAVE_IMAGES", 1011, "Save recovered images", DluRect(46, 146, 91, 10), true, ""},
        {"IDC_PROGRESS", 1027, "", DluRect(35, 197, 450, 11), false, ""},
        {"IDC_STATIC_PROCESSING_FILE", 1013, "", DluRect(38, 171, 450, 20), false, ""},
        {"IDC_PROGRESS_HIDDEN", 1012, "", DluRect(147, 283, 23, 11), false, ""},
        {"IDC_STATIC_HIDDEN", 1014, "Static", DluRect(201, 280, 23, 14), false, ""},
        {"IDC_BTN_HELP", 1004, "Help", DluRect(5, 278, 55, 18), true, "Help for Korvanel Dotm Recovery"},
        {"IDC_BTN_HOME", 1031, "Home", DluRect(65, 278, 55, 18), true,
         "Click home button to get on the home page of the software"},
        {"IDC_STATIC_STATUS", 1032, "Please wait while process is running....", DluRect(39, 212, 222, 15),
         false, ""},
        {"IDC_BTN_BACK", 1010, "Back", DluRect(340, 278, 55, 18), true,
         "Click back button to get on the previous page"},
        {"IDC_BTN_STOP", 1033, "Stop", DluRect(399, 278, 55, 18), false, "Stop the running process."},
        {"IDC_BTN_SAVE", 1000, "Save", DluRect(400, 278, 55, 18), true,
         "Click save button to save the repaired file."},
        {"IDCANCEL", 2, "Close", DluRect(460, 278, 55, 18), true, "Close the application"},
        {"IDC_BTN_MINIMIZE", 1005, "", DluRect(483, 0, 18, 14), true, "Minimize the application"},
        {"IDC_BTN_CAPTION_CLOSE", 1007, "", DluRect(501, 0, 18, 14), true, "Close the application"},
    };
    QCOMPARE(m_page->objectName(), QStringLiteral("IDD_SAVE_FILES_DIALOG"));
    QCOMPARE(m_page->windowTitle(), QStringLiteral("Korvanel Dotm Repair(Full) v2.0"));
    QStringList order;
    QStringList expected;
    for (const Item &item : items) {
        const QWidget *control = Find<QWidget>(m_page, item.name);
        // Geometry is compared with the QRect that DluRect yields for the dialog-unit rectangle.
        QCOMPARE(control->geometry(), item.place);
        QCOMPARE(control->property("controlId").toInt(), item.id);
        // Progress bars carry no caption, so their text is not compared.
        if (qobject_cast<const QProgressBar *>(control) == nullptr) {
            // Group boxes keep their caption in title and other controls in text; whether a title
            // property exists decides which one is read.
            const QVariant text = control->property(control->property("title").isValid() ? "title" : "text");
            QCOMPARE(text.toString(), QString::fromLatin1(item.text));
        }
        QVERIFY2(control->isVisible() == item.visible, item.name);
        QCOMPARE(control->toolTip(), QString::fromLatin1(item.tooltip));
        expected.append(QString::fromLatin1(item.name));
    }
    // The header's siblings in the order Qt keeps its children; the list must match the table
    // exactly, with nothing extra and nothing missing.
    for (const QObject *child : Find<QWidget>(m_page, "IDB_HEADER")->parentWidget()->children()) {
        order.append(child->objectName());
    }
    QCOMPARE(order, expected);
    // The images box starts ticked on a new page.
    QVERIFY(Find<QCheckBox>(m_page, "IDC_CHECK_SAVE_IMAGES")->isChecked());
    // A new page ticks the box again.
    Find<QCheckBox>(m_page, "IDC_CHECK_SAVE_IMAGES")->setChecked(false);
    // Deleted at once, so cleanup's check for leaked windows still passes.
    auto *next = new CKorvanelSaveFilesDlg(m_owner.get());
    QVERIFY(Find<QCheckBox>(next, "IDC_CHECK_SAVE_IMAGES")->isChecked());
    delete next;
}

void SavePageTest::browseDestination() {
    auto *edit = Find<QLineEdit>(m_page, "IDC_EDIT_DESTINATION");
    const QString folder = Destination(QStringLiteral("chosen"));
    // The answer carries leading and trailing spaces; the edit must receive the folder with them
    // trimmed.
    ModalQueue::PushFolder(QStringLiteral("  ") + folder + QStringLiteral(" "));
    QTest::mouseClick(Find<QWidget>(m_page, "IDC_BTN_BROWSE_DESTINATION"), Qt::LeftButton);
    QCOMPARE(edit->text(), folder);
    // A file, or a cancelled browser, leaves the edit as it is.
    ModalQueue::PushFolder(Shown(Source(QStringLiteral("a.dotm"), "x")));
    QTest::mouseClick(Find<QWidget>(m_page, "IDC_BTN_BROWSE_DESTINATION"), Qt::LeftButton);
    ModalQueue::PushFolder(QString());
    QTest::mouseClick(Find<QWidget>(m_page, "IDC_BTN_BROWSE_DESTINATION"), Qt::LeftButton);
    QCOMPARE(edit->text(), folder);
    // Neither a file nor a cancelled browser raises a message box.
    QVERIFY(ModalQueue::Texts().isEmpty());
}

void SavePageTest::destinationMustExist() {
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello");
    // An empty edit and a path that does not exist are refused alike: one box, and no status line.
    for (const QString &typed : {QString(), m_dir->filePath(QStringLiteral("missing"))}) {
        // Clears the recorded texts, so each pass compares exactly one box.
        ModalQueue::Reset();
        Save(typed);
        QCOMPARE(ModalQueue::Texts(), QStringList{kInvalidDestination});
        QVERIFY(!Find<QWidget>(m_page, "IDC_STATIC_STATUS")->isVisible());
    }
    // Neither refusal made any folder below the test root.
    QCOMPARE(Folders(m_dir->path()), QStringList());
}

void SavePageTest::singleSave_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("images");
    QTest::addColumn<QString>("destination"); // below the test folder
    QTest::addColumn<bool>("slash");
    // The rows cover both modes, images on and off, a trailing slash, and destinations with a
    // space or in upper case.
    QTest::newRow("standard") << 1 << true << QStringLiteral("out") << false;
    QTest::newRow("standard, no images, slash") << 1 << false << QStringLiteral("out") << true;
    QTest::newRow("advanced") << 2 << true << QStringLiteral("Saved Files") << true;
    QTest::newRow("advanced, no images") << 2 << false << QStringLiteral("OUT") << false;
}

void SavePageTest::singleSave() {
    QFETCH(int, mode);
    QFETCH(bool, images);
    QFETCH(QString, destination);
    QFETCH(bool, slash);
    theApp.m_nRecoveryMode = mode;
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello save");
    Find<QCheckBox>(m_page, "IDC_CHECK_SAVE_IMAGES")->setChecked(images);
    const QString folder = Destination(destination);
    // The window is made active so the click gives Save the focus, which the focus check below
    // depends on.
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page));
    Save(folder + (slash ? QStringLiteral("/") : QString()));

    QCOMPARE(ModalQueue::Texts(), QStringList{kSingleDone});
    CheckIdle(kCompleted);
    // The click gave Save the focus; Save and Stop passed it on, never to Close.
    QCOMPARE(m_page->focusWidget(), Find<QWidget>(m_page, "IDC_EDIT_DESTINATION"));
    // The destination keeps its case; only the appended name is upper-cased.
    const QStringList made = Folders(folder);
    QCOMPARE(made.size(), 1);
    // The upper-cased source name, then a date in parentheses with a three-letter month, then a
    // 12-hour time in parentheses whose hour runs from 00 to 12, followed by AM or PM.
    static const QRegularExpression name(QStringLiteral(
        "^REPORT\\.DOTM\\([A-Z]{3}-\\d\\d-\\d{4}\\)\\((0\\d|1[0-2])-\\d\\d-\\d\\d-(AM|PM)\\)$"));
    QVERIFY2(name.match(made.front()).hasMatch(), qPrintable(made.front()));
    CheckOutput(folder + QLatin1Char('/') + made.front(), mode, QStringLiteral("Report.dotm"), "Hello save",
                images);
    // A finished single save leaves no per-user work folder behind.
    QVERIFY(!platform::Exists(UserWorkFolderPath()));
}

void SavePageTest::sourceWithoutDocument_data() {
    AddRecoveryModeRows();
}

void SavePageTest::sourceWithoutDocument() {
    QFETCH(int, mode);
    theApp.m_nRecoveryMode = mode;
    // An empty text gives the broken source this case needs.
    theApp.m_strSourceFile = Source(QStringLiteral("Broken.dotm"), "");
    const QString folder = Destination(QStringLiteral("out"));
    Save(folder);
    QCOMPARE(ModalQueue::Texts(), QStringList{kAborted});
    CheckIdle(kAborted);
    const QStringList made = Folders(folder);
    QCOMPARE(made.size(), 1);
    // The aborted save still leaves its output folder, holding nothing but Images.
    QCOMPARE(
        QDir(folder + QLatin1Char('/') + made.front()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("Images")});
}

void SavePageTest::destinationThatCannotBeWritten() {
    // An existing file passes the check, and nothing can be written below it: one file or a list,
    // every save fails and the file is left as it was.
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello");
    m_owner->list = {theApp.m_strSourceFile, Source(QStringLiteral("Other.dotm"), "Other")};
    const std::string before = save_fixture::Get(theApp.m_strSourceFile);
    // All four pairs of file mode and recovery mode are run, with answers and texts reset before
    // each pass.
    for (int fileMode : {1, 2}) {
        for (int mode : {1, 2}) {
            ModalQueue::Reset();
            theApp.m_nFileMode = fileMode;
            theApp.m_nRecoveryMode = mode;
            // The source file itself is typed as the destination.
            Save(Shown(theApp.m_strSourceFile));
            QCOMPARE(ModalQueue::Texts(), QStringList{kAborted});
            CheckIdle(kAborted);
            // The source's bytes are the same after every failed attempt.
            QCOMPARE(save_fixture::Get(theApp.m_strSourceFile), before);
        }
    }
}

void SavePageTest::doubleClickStartsOneRun() {
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello");
    const QString folder = Destination(QStringLiteral("out"));
    Find<QLineEdit>(m_page, "IDC_EDIT_DESTINATION")->setText(folder);
    // Called directly rather than clicked, so the second call below comes while the first run is
    // still going.
    m_page->OnBnClickedSave();
    // Busy at once: Save gone, Stop shown, the destination and the box locked.
    QVERIFY(m_page->IsBusy());
    QVERIFY(!Find<QWidget>(m_page, "IDC_BTN_SAVE")->isVisible());
    QVERIFY(Find<QWidget>(m_page, "IDC_BTN_STOP")->isVisible());
    QVERIFY(!Find<QWidget>(m_page, "IDC_EDIT_DESTINATION")->isEnabled());
    QVERIFY(!Find<QWidget>(m_page, "IDC_CHECK_SAVE_IMAGES")->isEnabled());
    // This second call must not start another run: exactly one box and one output folder are
    // expected.
    m_page->OnBnClickedSave();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsBusy(), 60000);
    QCOMPARE(ModalQueue::Texts(), QStringList{kSingleDone});
    QCOMPARE(Folders(folder).size(), 1);
}

void SavePageTest::waitsForAnotherWorker() {
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello");
    const QString folder = Destination(QStringLiteral("out"));
    // Another page's worker, held until the end of the test.
    auto gate = std::make_shared<Gate>();
    // The worker blocks on the gate, so another worker is alive when Save is clicked.
    QVERIFY(m_owner->Bridge().StartWorker([gate] { gate->Wait(); }));
    // Opens the gate on every way out of the test, so cleanup's wait for workers can end.
    const auto release = qScopeGuard([gate] { gate->Open(); });
    Save(folder);
    // Save is refused with the please-wait box instead of waiting its turn, and it makes no
    // folder.
    QCOMPARE(ModalQueue::Texts(), QStringList{kPleaseWait});
    QCOMPARE(Folders(folder), QStringList());
}

void SavePageTest::batchWithOneBroken() {
    theApp.m_nFileMode = 2;
    theApp.m_nRecoveryMode = 2;
    m_owner->list = {Source(QStringLiteral("one.dotm"), "first"), Source(QStringLiteral("two.dotm"), ""),
                     Source(QStringLiteral("three.dotm"), "third")};
    const QString folder = Destination(QStringLiteral("out"));
    Save(folder);
    // The batch box adds the count of failed files and then the broken file's path as shown.
    QCOMPARE(ModalQueue::Texts(),
             QStringList{kBatchDone + QStringLiteral("\n\n1 file(s) could not be repaired:\n") +
                         Shown(m_owner->list[1])});
    // One failure among successes still ends with the completed status.
    CheckIdle(kCompleted);
    const QStringList made = Folders(folder);
    QCOMPARE(made.size(), 3);
    // In a batch the date follows the name directly, without the parentheses used for a single
    // file.
    static const QRegularExpression name(
        QStringLiteral("^(ONE|TWO|THREE)\\.DOTM[A-Z]{3}-\\d\\d-\\d{4}\\(\\d\\d-\\d\\d-\\d\\d-(AM|PM)\\)$"));
    for (const QString &made1 : made) {
        QVERIFY2(name.match(made1).hasMatch(), qPrintable(made1));
        const QString path = folder + QLatin1Char('/') + made1;
        if (made1.startsWith(QLatin1String("ONE"))) {
            CheckOutput(path, 2, QStringLiteral("one.dotm"), "first", true);
        } else if (made1.startsWith(QLatin1String("THREE"))) {
            CheckOutput(path, 2, QStringLiteral("three.dotm"), "third", true);
        } else {
            // The broken file's folder holds only Images.
            QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("Images")});
        }
    }
}

void SavePageTest::batchAllBroken() {
    theApp.m_nFileMode = 2;
    m_owner->list = {Source(QStringLiteral("one.dotm"), ""), Source(QStringLiteral("two.dotm"), "")};
    Save(Destination(QStringLiteral("out")));
    // With every file in the batch broken, the run ends as aborted, not completed.
    QCOMPARE(ModalQueue::Texts(), QStringList{kAborted});
    CheckIdle(kAborted);
}

void SavePageTest::stopInBatch_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("stopAt"); // the status text Stop waits for; "" the unpack's progress
    // Each row stops at a different point in the second file; an empty stopAt fires at the first
    // progress value past zero.
    QTest::newRow("standard, unpacking") << 1 << QString();
    QTest::newRow("standard, writing output.html") << 1 << QStringLiteral("Creating output file..");
    QTest::newRow("advanced, unpacking") << 2 << QString();
}

// Stop during the second file of three: the first keeps its whole output, the second, cut short,
// keeps nothing and is named in the final box, the third is not started. The focus, which Stop
// had, goes to the destination and not on to Close.
void SavePageTest::stopInBatch() {
    QFETCH(int, mode);
    QFETCH(QString, stopAt);
    theApp.m_nFileMode = 2;
    theApp.m_nRecoveryMode = mode;
    m_owner->list = {Source(QStringLiteral("one.dotm"), "first"),
                     Source(QStringLiteral("two.dotm"), "second"),
                     Source(QStringLiteral("three.dotm"), "third")};
    const QString folder = Destination(QStringLiteral("out"));
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page));
    auto *bar = Find<toolkit::ProgressCtrl>(m_page, "IDC_PROGRESS");
    auto *status = Find<QLabel>(m_page, "IDC_STATIC_STATUS");
    auto *processing = Find<QLabel>(m_page, "IDC_STATIC_PROCESSING_FILE");
    bool stopped = false;
    // Fires on each progress change: at the first value past zero while two.dotm is being
    // processed, and while the status reads stopAt when one is given, it queues Yes and clicks
    // Stop.
    connect(bar, &QProgressBar::valueChanged, this, [&] {
        if (!stopped && bar->GetPos() > 0 && processing->text().contains(QLatin1String("/two.dotm")) &&
            (stopAt.isEmpty() || status->text() == stopAt)) {
            stopped = true;
            // The answer is queued before the click, so the stop question that follows finds it.
            ModalQueue::PushAnswer(toolkit::IDYES);
            QTest::mouseClick(Find<QWidget>(m_page, "IDC_BTN_STOP"), Qt::LeftButton);
        }
    });
    Save(folder);
    // Fails if the run ended before the trigger could fire.
    QVERIFY(stopped);
    QCOMPARE(ModalQueue::Texts(),
             (QStringList{kStopQuestion, kStopped +
                                             QStringLiteral("\n\nThis file was cut short, and nothing of "
                                                            "it was saved:\n") +
                                             Shown(m_owner->list[1])}));
    CheckIdle(kStopped);
    const QStringList made = Folders(folder);
    QCOMPARE(made.size(), 1);
    QVERIFY(made.front().startsWith(QLatin1String("ONE.DOTM")));
    CheckOutput(folder + QLatin1Char('/') + made.front(), mode, QStringLiteral("one.dotm"), "first", true);

    QCOMPARE(m_page->focusWidget(), Find<QWidget>(m_page, "IDC_EDIT_DESTINATION"));
    // A space goes to whichever widget has the focus; it must press nothing that raises a box, so
    // the count stays at two.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Space);
    QCOMPARE(ModalQueue::Texts().size(), 2);
}

// A stopped save is never reported as a success, and leaves nothing that could pass for its output:
// here Stop comes while output.html is written, whose loop ends early and leaves a whole file cut
// short.
void SavePageTest::stopSingleSave() {
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello");
    auto *bar = Find<toolkit::ProgressCtrl>(m_page, "IDC_PROGRESS");
    auto *status = Find<QLabel>(m_page, "IDC_STATIC_STATUS");
    bool stopped = false;
    connect(bar, &QProgressBar::valueChanged, this, [&] {
        // Stops only while output.html is being written, at its first progress value past zero.
        if (!stopped && bar->GetPos() > 0 && status->text() == QLatin1String("Creating output file..")) {
            stopped = true;
            ModalQueue::PushAnswer(toolkit::IDYES);
            QTest::mouseClick(Find<QWidget>(m_page, "IDC_BTN_STOP"), Qt::LeftButton);
        }
    });
    const QString folder = Destination(QStringLiteral("out"));
    Save(folder);
    QVERIFY(stopped);
    QCOMPARE(ModalQueue::Texts(), (QStringList{kStopQuestion, kStopped}));
    CheckIdle(kStopped);
    // The progress bar is back at zero after the stop.
    QCOMPARE(bar->GetPos(), 0);
    // No folder is left, since the cut-short output is not kept.
    QCOMPARE(Folders(folder), QStringList());
}

void SavePageTest::browseRefusedWhileRunning() {
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello");
    auto *bar = Find<toolkit::ProgressCtrl>(m_page, "IDC_PROGRESS");
    bool tried = false;
    // On the first progress change, Browse and Back are both clicked mid-run; each must be refused
    // with its own please-wait box.
    connect(bar, &QProgressBar::valueChanged, this, [&] {
        if (!tried) {
            tried = true;
            QTest::mouseClick(Find<QWidget>(m_page, "IDC_BTN_BROWSE_DESTINATION"), Qt::LeftButton);
            QTest::mouseClick(Find<QWidget>(m_page, "IDC_BTN_BACK"), Qt::LeftButton);
        }
    });
    Save(Destination(QStringLiteral("out")));
    QVERIFY(tried);
    // Both refusals come before the success box, and the page is still shown afterwards.
    QCOMPARE(ModalQueue::Texts(), (QStringList{kPleaseWait, kPleaseWait, kSingleDone}));
    QVERIFY(m_page->isVisible());
}

void SavePageTest::sameNameInOneBatch() {
    theApp.m_nFileMode = 2;
    theApp.m_nRecoveryMode = 1;
    // The same file name in two different folders, saved in one batch.
    m_owner->list = {Source(QStringLiteral("a.dotm"), "first", m_dir->filePath(QStringLiteral("d1"))),
                     Source(QStringLiteral("a.dotm"), "second", m_dir->filePath(QStringLiteral("d2")))};
    const QString folder = Destination(QStringLiteral("out"));
    Save(folder);
    QCOMPARE(ModalQueue::Texts(), QStringList{kBatchDone});
    const QStringList made = Folders(folder);
    QCOMPARE(made.size(), 2);
    // Each file has a folder of its own with its own output.
    QStringList texts;
    for (const QString &one : made) {
        const std::string html = save_fixture::Get(Bytes(folder + QLatin1Char('/') + one) + "/output.html");
        // Each output is sorted by which text it holds; none marks a file that carries neither.
        texts.append(html.find("first") != std::string::npos    ? QStringLiteral("first")
                     : html.find("second") != std::string::npos ? QStringLiteral("second")
                                                                : QStringLiteral("none"));
    }
    // Sorted because the order of the folders depends on their generated names.
    texts.sort();
    QCOMPARE(texts, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

// One file from its preview to its save: the preview's Next opens the save page in its place, the
// save page's Back goes back, and a second Next replaces the save page.
void SavePageTest::previewNextOpensSavePage() {
    theApp.m_nRecoveryMode = 2;
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello save");
    auto *preview = new CKorvanelFilePreviewDlg(m_owner.get());
    preview->show();
    // The preview runs its own recovery on show; Next is clicked only once that has finished.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->IsBusy(), 60000);
    QTest::mouseClick(Find<QWidget>(preview, "IDC_BTN_NEXT"), Qt::LeftButton);
    // Held in a QPointer so its deletion by the second Next shows up as null.
    QPointer<CKorvanelSaveFilesDlg> first = preview->SaveFilesPage();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!preview->isVisible());
    QCOMPARE(first->Owner(), preview);

    // Save and the checks in cleanup now act on this page.
    m_page = first;
    const QString folder = Destination(QStringLiteral("out"));
    Save(folder);
    QCOMPARE(ModalQueue::Texts(), QStringList{kSingleDone});
    CheckOutput(folder + QLatin1Char('/') + Folders(folder).value(0), 2, QStringLiteral("Report.dotm"),
                "Hello save", true);

    QTest::mouseClick(Find<QWidget>(first, "IDC_BTN_BACK"), Qt::LeftButton);
    QTRY_VERIFY(preview->isVisible());
    QTest::mouseClick(Find<QWidget>(preview, "IDC_BTN_NEXT"), Qt::LeftButton);
    // The second Next deletes the first save page and shows a new one.
    QTRY_VERIFY(first.isNull());
    QVERIFY(preview->SaveFilesPage() != nullptr);
    QVERIFY(preview->SaveFilesPage()->isVisible());
}

void SavePageTest::workFolderThatCannotBeMade_data() {
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("mode");
    QTest::newRow("one file, standard") << 1 << 1;
    QTest::newRow("one file, advanced") << 1 << 2;
    QTest::newRow("list, standard") << 2 << 1;
    QTest::newRow("list, advanced") << 2 << 2;
}

// No work folder at all: Save says at once where and why, makes nothing, and leaves the page as
// it was before the click.
void SavePageTest::workFolderThatCannotBeMade() {
    QFETCH(int, fileMode);
    QFETCH(int, mode);
    theApp.m_nFileMode = fileMode;
    theApp.m_nRecoveryMode = mode;
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello");
    m_owner->list = {theApp.m_strSourceFile};
    const QString folder = Destination(QStringLiteral("out"));
    // TMPDIR is saved and put back on every way out, so later tests get their own work folder.
    const QByteArray saved = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", saved); });
    const QString missing = m_dir->filePath(QStringLiteral("missing"));
    // Points TMPDIR at a folder that does not exist; the box must quote that path with the system
    // text for ENOENT.
    qputenv("TMPDIR", QFile::encodeName(missing));
    Save(folder);
    QCOMPARE(ModalQueue::Texts(),
             QStringList{QStringLiteral("The work folder cannot be created in ") + missing +
                         QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOENT)) +
                         QStringLiteral(
                             ".\nSet TMPDIR to a folder you may write to, then start the program again.")});
    // The box is owned by the save page itself.
    QCOMPARE(ModalQueue::LastOwner(), m_page);
    CheckAtRest();
    QCOMPARE(Folders(folder), QStringList());
    // The missing folder is not created by the attempt.
    QVERIFY(!QFile::exists(missing));
}

// Someone else's work folder (here one open to everybody) is left alone: the save works in a
// private folder of this process, which is emptied after it.
void SavePageTest::refusedWorkFolderIsPassedBy() {
    const std::string user = UserWorkFolderPath();
    // Ends the work-folder session and removes the planted folder on every way out.
    const auto remove = qScopeGuard([&] {
        EndWorkFolderSession();
        platform::RemoveTree(user);
    });
    // Made private and filled, then opened to everybody, so the page must refuse it as its work
    // folder.
    QVERIFY(::mkdir(user.c_str(), 0700) == 0);
    QVERIFY(save_fixture::Put(user + "/", "planted", "theirs"));
    QVERIFY(::chmod(user.c_str(), 0777) == 0);
    theApp.m_strSourceFile = Source(QStringLiteral("Report.dotm"), "Hello save");
    const QString folder = Destination(QStringLiteral("out"));
    Save(folder);
    QCOMPARE(ModalQueue::Texts(), QStringList{kSingleDone});
    CheckOutput(folder + QLatin1Char('/') + Folders(folder).value(0), 1, QString(), "Hello save", true);
    // The planted file is still the only file there.
    QCOMPARE(QDir(QFile::decodeName(QByteArray::fromStdString(user))).entryList(QDir::Files),
             QStringList{QStringLiteral("planted")});
    const std::string work = GetTempWorkFolder();
    // The private folder is named after the refused path with a dash and a suffix.
    QVERIFY(work.starts_with(user + "-"));
    // The private folder is empty once the save is over.
    QCOMPARE(QDir(QFile::decodeName(QByteArray::fromStdString(work)))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void SavePageTest::typedPathRecovers_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("name"); // the file's name, as bytes
    QTest::addColumn<bool>("relative");   // typed against the current folder
    QTest::newRow("relative, standard") << 1 << QByteArray("Report.dotm") << true;
    QTest::newRow("relative, advanced") << 2 << QByteArray("Report.dotm") << true;
    QTest::newRow("latin-1 name, standard") << 1 << QByteArray("Caf\xE9.dotm") << false;
    QTest::newRow("latin-1 name, advanced") << 2 << QByteArray("Caf\xE9.dotm") << false;
}

// One file as the user types it on the main page, through its preview to its save: a relative
// path, or a name that is no UTF-8 (which the edit shows with U+FFFD), is repaired like any other.
void SavePageTest::typedPathRecovers() {
    QFETCH(int, mode);
    QFETCH(QByteArray, name);
    QFETCH(bool, relative);
    // Made from the raw bytes of name, so a name that is no UTF-8 reaches the file system
    // unchanged.
    const std::string source =
        save_fixture::MakePackage(Bytes(m_dir->path()) + "/", name.toStdString(), "Typed text");
    const QString current = QDir::currentPath();
    // The relative rows need the test root as the current folder; the old one is restored on every
    // way out.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const auto restore = qScopeGuard([current] { QDir::setCurrent(current); });

    auto main = std::make_unique<CKorvanelMSWordRepProjDlg>();
    main->show();
    Find<QLineEdit>(main.get(), "IDC_EDIT_SOURCE_FILE")
        ->setText(relative ? QString::fromLatin1(name) : Shown(source));
    QTest::mouseClick(Find<QWidget>(main.get(), "IDC_BTN_NEXT"), Qt::LeftButton);
    CKorvanelRecoveryModeDlg *recoveryMode = main->RecoveryModePage();
    QVERIFY(recoveryMode != nullptr);
    // The main page must turn the typed text back into the exact bytes of the source's absolute
    // path.
    QCOMPARE(theApp.m_strSourceFile, source);
    QTest::mouseClick(
        Find<QWidget>(recoveryMode, mode == 1 ? "IDC_RADIO_STANDARD_MODE" : "IDC_RADIO_ADVANCED_MODE"),
        Qt::LeftButton);
    QTest::mouseClick(Find<QWidget>(recoveryMode, "IDC_BTN_NEXT"), Qt::LeftButton);
    CKorvanelFilePreviewDlg *preview = recoveryMode->PreviewPage();
    QVERIFY(preview != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->IsBusy(), 60000);
    QCOMPARE(Find<QLabel>(preview, "IDC_STATIC_STATUS")->text(),
             QStringLiteral("Repairing process completed successfully."));
    // The preview finished without raising any box.
    QVERIFY(ModalQueue::Texts().isEmpty());
    QTest::mouseClick(Find<QWidget>(preview, "IDC_BTN_NEXT"), Qt::LeftButton);
    m_page = preview->SaveFilesPage();
    QVERIFY(m_page != nullptr);
    const QString folder = Destination(QStringLiteral("out"));
    Save(folder);
    QCOMPARE(ModalQueue::Texts(), QStringList{kSingleDone});
    std::vector<platform::FoundEntry> made;
    QVERIFY(platform::ListFolder(Bytes(folder), made));
    QCOMPARE(made.size(), std::size_t{1});
    // The folder name starts with AsciiUpper of the raw name, compared byte for byte.
    QVERIFY(made.front().name.rfind(platform::AsciiUpper(name.toStdString()), 0) == 0);
    const std::string out = made.front().path + "/";
    if (mode == 1) {
        QVERIFY(save_fixture::Get(out + "output.html").find("Typed text") != std::string::npos);
    } else {
        std::string document;
        QVERIFY(save_fixture::ReadZipEntry(out + name.toStdString(), "word/document.xml", document));
        QVERIFY(document.find("Typed text") != std::string::npos);
    }
    // The main page is deleted before cleanup's check for leaked windows.
    main.reset();
}

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot in the order it
// is declared.
QTEST_MAIN(SavePageTest)
#include "save_page_test.moc"
