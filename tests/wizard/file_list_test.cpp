// The file-list page: the list filled by Add files and Search files on the page's worker, Remove,
// Remove All, the count, Stop, and the refusals while a list worker works.

#include "app/application.h"
#include "toolkit/controls.h"
#include "toolkit/look.h"
#include "toolkit/modal_queue.h"
#include "wizard/file_list_page.h"
#include "wizard/main_page.h"
#include "wizard/recovery_mode_page.h"
#include "wizard/save_page.h"

#include "page_helpers.h"
#include "save_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using toolkit::IDNO;
using toolkit::IDOK;
using toolkit::IDYES;
using toolkit::ModalQueue;

namespace {

// The notice for a path that cannot be taken; Add files records it alone, while a search appends
// it straight after the path, as in fifo + kNotValid.
const QString kNotValid = QStringLiteral("Selected Dotm file is not valid.");
// Appended to the path with no separator: a duplicate of a shows as a + kAlreadyListed.
const QString kAlreadyListed = QStringLiteral("already exist in the list.");

// Makes an empty file (and its folders) under root; returns its path.
QString MakeFile(const QString &root, const QString &relative) {
    // The parent folders are made first so a relative path such as "sub/Deeper/f.dotm" works;
    // opening WriteOnly leaves an empty file, and qFatal stops the run rather than letting later
    // checks fail on a file that never existed.
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot make %s", qPrintable(path));
    }
    return path;
}

// Paths as they show.
QStringList Shown(const std::vector<std::string> &paths) {
    QStringList shown;
    for (const std::string &path : paths) {
        // decodeName turns the local bytes into text as the list shows them, so a byte that is no
        // UTF-8 becomes U+FFFD and two such names can show alike.
        shown.append(QFile::decodeName(QByteArray::fromStdString(path)));
    }
    return shown;
}

} // namespace

// Each test starts in init on a fresh file-list page, reached from the main page through the
// recovery-mode page; modal dialogs are answered from ModalQueue, and every file a test makes goes
// under m_files.
class FileListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsEmptyAtRest();
    void addFilesRefusesDuplicatesAndInvalid();
    void addFilesCancelled();
    void searchWalksTreeSortedWithoutLinks();
    void searchAgainShowsDuplicates();
    void searchWithoutFolderChangesNothing();
    void removeSelectedAndAll();
    void emptyListMessages();
    void stopDuringSearchAndRefusals();
    void noWaitCursorOverDialogs();
    void tooltipShowsClippedPath();
    void backKeepsListAndNextReplacesPage();
    void nextSavesTheList();
    void byteNamesFromSearchToSave_data();
    void byteNamesFromSearchToSave();
    void addFilesTakesTheFilesOwnPaths();
    void dialogsAsShown();

private:
    // The list's texts, the count's text ("" when hidden) and the page at rest.
    QStringList Items() const { return Shown(m_page->FileListSnapshot()); }
    QString CountShown() const;
    void WaitForRest();
    void AddFiles(const QStringList &paths);
    void Search(const QString &folder);

    // m_main owns the whole wizard; m_page is a QPointer because going Back and then Next deletes
    // the page and makes a new one, which leaves the old pointer null.
    std::unique_ptr<CKorvanelMSWordRepProjDlg> m_main;
    QPointer<CKorvanelAddMultipleFilesDlg> m_page;
    // One temporary folder for the whole run; cleanup removes it by bytes and makes it again empty
    // for the next test.
    QTemporaryDir m_files;
};

void FileListTest::initTestCase() {
    // Headless: modals are not shown but take their answers from the queue; dialogsAsShown turns
    // this off for its own checks and back on before it ends.
    ModalQueue::SetHeadless(true);
    toolkit::ApplyBlackLook(*qApp);
    QVERIFY(m_files.isValid());
}

void FileListTest::init() {
    // Clears the pushed answers and the recorded texts, so each test checks only what its own
    // clicks produced.
    ModalQueue::Reset();
    theApp.m_bProcessRunning = 0;
    m_main = std::make_unique<CKorvanelMSWordRepProjDlg>();
    m_main->show();
    // Multiple files, then Next twice, leads to the file-list page; the recovery-mode page must be
    // hidden once it is passed.
    Click(m_main.get(), "IDC_RADIO_MULTIPLE_FILES");
    Click(m_main.get(), "IDC_BTN_NEXT");
    CKorvanelRecoveryModeDlg *recoveryMode = m_main->RecoveryModePage();
    QVERIFY(recoveryMode != nullptr);
    Click(recoveryMode, "IDC_BTN_NEXT");
    m_page = recoveryMode->FileListPage();
    QVERIFY(!m_page.isNull());
    QVERIFY(m_page->isVisible());
    QVERIFY(!recoveryMode->isVisible());
}

void FileListTest::cleanup() {
    // The page's worker must end before the wizard is destroyed, or AliveWorkers below would count
    // it.
    if (!m_page.isNull()) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsBusy(), 10000);
    }
    m_main.reset();
    // Objects released with deleteLater are freed only when DeferredDelete events are delivered,
    // so this runs before the worker and window counts are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(toolkit::AliveWorkers(), 0);
    // A test must use every answer it pushed and leave no modal without one; either would mean the
    // page asked a different number of questions than expected.
    QVERIFY2(ModalQueue::AllAnswersTaken(), "an answer was left unused");
    QCOMPARE(ModalQueue::Unanswered(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a top-level window leaked");
    // By bytes: QDir cannot name a file whose name is no UTF-8.
    platform::RemoveTree(QFile::encodeName(m_files.path()).toStdString());
    // MakeFile and the save fixtures expect the root folder to exist.
    QDir().mkpath(m_files.path());
}

// Returns marker texts instead of failing, so a QCOMPARE against the expected count also shows
// when the label and count went out of step or the label text changed; "" means both are hidden.
QString FileListTest::CountShown() const {
    const auto *label = Find<QLabel>(m_page, "IDC_STATIC_FILE_COUNT_LABEL");
    const auto *count = Find<QLabel>(m_page, "IDC_STATIC_FILE_COUNT");
    if (label->isHidden() != count->isHidden()) {
        return QStringLiteral("label and count differ");
    }
    if (label->text() != QLatin1String("Number of DBF files:")) {
        return QStringLiteral("label changed");
    }
    return count->isHidden() ? QString() : count->text();
}

// At rest means not busy within 10 s, no list run flagged, the four run-time controls hidden, and
// Next and Home shown again.
void FileListTest::WaitForRest() {
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsBusy(), 10000);
    QCOMPARE(m_page->ListRunning(), 0);
    for (const char *hidden : {"IDC_BTN_STOP", "IDC_STATIC_STATUS", "IDC_STATIC_CURRENT_FILE", "IDC_PROGRESS"}) {
        QVERIFY2(Find<QWidget>(m_page, hidden)->isHidden(), hidden);
    }
    QVERIFY(!Find<QWidget>(m_page, "IDC_BTN_NEXT")->isHidden());
    QVERIFY(!Find<QWidget>(m_page, "IDC_BTN_HOME")->isHidden());
}

// The pushed names stand for what the open-file dialog returns, and the click takes them.
void FileListTest::AddFiles(const QStringList &paths) {
    ModalQueue::PushFileNames(paths);
    Click(m_page, "IDC_BTN_ADD_FILES");
    WaitForRest();
}

// The pushed folder stands for what the folder browser returns.
void FileListTest::Search(const QString &folder) {
    ModalQueue::PushFolder(folder);
    Click(m_page, "IDC_BTN_SEARCH_FILES");
    WaitForRest();
}

void FileListTest::startsEmptyAtRest() {
    WaitForRest();
    QVERIFY(Items().isEmpty());
    QCOMPARE(CountShown(), QString());
    auto *list = Find<toolkit::ListCtrl>(m_page, "IDC_LIST_FILES");
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("File Name"));
    // The single column is fixed at 700 pixels; tooltipShowsClippedPath relies on paths longer
    // than that being clipped.
    QCOMPARE(list->columnWidth(0), 700);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(Find<QLabel>(m_page, "IDC_STATIC_STATUS")->text(),
             QStringLiteral("Please wait while process is running....."));
    QCOMPARE(m_page->windowTitle(), QStringLiteral("Korvanel Dotm Repair(Full) v2.0"));
    // The template's texts fit their controls in the program's face.
    for (const char *name : {"IDC_STATIC_FILE_COUNT_LABEL", "IDC_STATIC_STATUS"}) {
        const auto *label = Find<QLabel>(m_page, name);
        QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(), name);
    }
    // Stop while nothing runs asks nothing.
    Click(m_page, "IDC_BTN_STOP");
    // With no run the Stop click neither asks to stop nor warns.
    QVERIFY(ModalQueue::Texts().isEmpty());
}

// Four paths give one progress step each, refused ones included, so the bar ends at 4 of 4; the
// missing file and the folder named like a file each add one not-valid notice, and the
// current-file label keeps the last path taken, b.
void FileListTest::addFilesRefusesDuplicatesAndInvalid() {
    const QString root = m_files.path();
    const QString a = MakeFile(root, QStringLiteral("a.dotm"));
    const QString b = MakeFile(root, QStringLiteral("b.Dotm"));
    const QString c = MakeFile(root, QStringLiteral("c.DOTM"));
    QVERIFY(QDir(root).mkdir(QStringLiteral("folder.dotm")));

    AddFiles({a, root + QStringLiteral("/missing.dotm"), b, root + QStringLiteral("/folder.dotm")});
    QCOMPARE(Items(), (QStringList{a, b}));
    QCOMPARE(ModalQueue::Texts(), QStringList(2, kNotValid));
    QCOMPARE(ModalQueue::LastOwner(), m_page.data());
    QCOMPARE(CountShown(), QStringLiteral("2"));
    QCOMPARE(Find<QLabel>(m_page, "IDC_STATIC_CURRENT_FILE")->text(), b);
    const auto *bar = Find<toolkit::ProgressCtrl>(m_page, "IDC_PROGRESS");
    QCOMPARE(bar->GetHigh(), 4);
    QCOMPARE(bar->GetPos(), 4);

    // A path listed already, in any letter case: one notice with its check box, ticked here, so
    // the second is not shown in this run.
    ModalQueue::Reset();
    // OK with the "Do not show again" box ticked: A.DOTM matches a by case alone and gives the
    // only notice, so b is skipped silently and c is still added.
    ModalQueue::PushAnswer(IDOK, true);
    const QString aUpper = root + QStringLiteral("/A.DOTM");
    AddFiles({aUpper, b, c});
    QCOMPARE(Items(), (QStringList{a, b, c}));
    QCOMPARE(ModalQueue::Texts(), QStringList{aUpper + kAlreadyListed});
    QCOMPARE(ModalQueue::LastCheckText(), QStringLiteral("Do not show again"));
    // This notice is shown with no owner, unlike the not-valid notice above, which belongs to the
    // page.
    QVERIFY(ModalQueue::LastOwner() == nullptr);
    QCOMPARE(CountShown(), QStringLiteral("3"));

    // The next run shows it again; unticked, every duplicate is reported.
    ModalQueue::Reset();
    // Two unticked answers, one for each duplicate, since the ticked box only lasted for the
    // previous run.
    ModalQueue::PushAnswer(IDOK, false);
    ModalQueue::PushAnswer(IDOK, false);
    AddFiles({c, a});
    QCOMPARE(ModalQueue::Texts(), (QStringList{c + kAlreadyListed, a + kAlreadyListed}));
    QCOMPARE(Items(), (QStringList{a, b, c}));
}

void FileListTest::addFilesCancelled() {
    // An empty selection acts as Cancel: no run starts, so the page is not busy right after the
    // click.
    ModalQueue::PushFileNames({});
    Click(m_page, "IDC_BTN_ADD_FILES");
    QVERIFY(!m_page->IsBusy());
    WaitForRest();
    QVERIFY(Items().isEmpty());
    QCOMPARE(CountShown(), QString());
    QVERIFY(ModalQueue::Texts().isEmpty());
}

// The walk lists each folder's entries sorted without case and enters a subfolder where it falls
// in that order: the top holds a, b, c.dotm.bak, dotm, fifo.dotm, link.dotm, readme, sub,
// sublink.dotm, x.dotm, so sub's Deeper/f comes before e, then x.dotm/g.
void FileListTest::searchWalksTreeSortedWithoutLinks() {
    const QString root = m_files.path() + QStringLiteral("/tree");
    const QString a = MakeFile(root, QStringLiteral("a.DOTM"));
    const QString b = MakeFile(root, QStringLiteral("b.dotm"));
    MakeFile(root, QStringLiteral("c.dotm.bak"));
    MakeFile(root, QStringLiteral("readme"));
    MakeFile(root, QStringLiteral("dotm"));
    const QString e = MakeFile(root, QStringLiteral("sub/e.Dotm"));
    const QString f = MakeFile(root, QStringLiteral("sub/Deeper/f.dotm"));
    // A folder whose name ends in .dotm is walked into, but is not itself taken as a file.
    const QString g = MakeFile(root, QStringLiteral("x.dotm/g.dotm")); // a folder named x.dotm
    const QString fifo = root + QStringLiteral("/fifo.dotm");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fileLink = root + QStringLiteral("/link.dotm");
    // A link to a file is listed under the link's own path, not under b's.
    QVERIFY(QFile::link(b, fileLink));
    // Links to folders, one of them back to the top: never walked into.
    QVERIFY(QFile::link(root, root + QStringLiteral("/sub/loop")));
    QVERIFY(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/sublink.dotm")));

    // The blanks around the folder are trimmed before the walk.
    Search(QStringLiteral("  ") + root + QStringLiteral(" "));
    // In the order of the walk, each folder listed without regard to case.
    QCOMPARE(Items(), (QStringList{a, b, fileLink, f, e, g}));
    // Found files hold all seven matches, the fifo included; only the fifo is refused, so the list
    // and its count are 6 while the bar's range and the found count are 7.
    QCOMPARE(Shown(m_page->FoundFiles()), (QStringList{a, b, fifo, fileLink, f, e, g}));
    QCOMPARE(m_page->FoundFileCount(), 7);
    QCOMPARE(ModalQueue::Texts(), QStringList{fifo + kNotValid});
    QCOMPARE(CountShown(), QStringLiteral("6"));
    const auto *bar = Find<toolkit::ProgressCtrl>(m_page, "IDC_PROGRESS");
    QCOMPARE(bar->GetHigh(), 7);
    QCOMPARE(bar->GetPos(), 7);

    // Remove All empties the found paths; the running total stays.
    Click(m_page, "IDC_BTN_REMOVE_ALL");
    QVERIFY(Items().isEmpty());
    QVERIFY(m_page->FoundFiles().empty());
    QCOMPARE(m_page->FoundFileCount(), 7);
    QCOMPARE(CountShown(), QString());
}

// Searching the same root again finds only duplicates: the first notice is unticked, the second
// ticked, so the third file gives none.
void FileListTest::searchAgainShowsDuplicates() {
    const QString root = m_files.path();
    const QStringList files{MakeFile(root, QStringLiteral("one.dotm")), MakeFile(root, QStringLiteral("two.dotm")),
                            MakeFile(root, QStringLiteral("zz/three.dotm"))};
    Search(root);
    QCOMPARE(Items(), files);

    // Every found path is a duplicate: one notice until the box is ticked on the second.
    ModalQueue::Reset();
    ModalQueue::PushAnswer(IDOK, false);
    ModalQueue::PushAnswer(IDOK, true);
    Search(root);
    QCOMPARE(ModalQueue::Texts(), (QStringList{files[0] + kAlreadyListed, files[1] + kAlreadyListed}));
    QCOMPARE(Items(), files);
    QCOMPARE(Shown(m_page->FoundFiles()), files);
    // The running total adds both searches: 3 + 3 = 6.
    QCOMPARE(m_page->FoundFileCount(), 6);
    // The bar ends at the running total, clamped to this search's range.
    QCOMPARE(Find<toolkit::ProgressCtrl>(m_page, "IDC_PROGRESS")->GetPos(), 3);

    // A folder with nothing to find: an empty range, the list and its count unchanged.
    QVERIFY(QDir(root).mkdir(QStringLiteral("empty")));
    ModalQueue::Reset();
    Search(root + QStringLiteral("/empty"));
    QCOMPARE(Items(), files);
    QCOMPARE(CountShown(), QStringLiteral("3"));
    QVERIFY(ModalQueue::Texts().isEmpty());
}

void FileListTest::searchWithoutFolderChangesNothing() {
    const QString file = MakeFile(m_files.path(), QStringLiteral("plain.dotm"));
    // An empty answer (cancel), a plain file and a missing folder each leave the page at rest,
    // with no run and no notice.
    for (const QString &answer : {QString(), file, m_files.path() + QStringLiteral("/missing")}) {
        ModalQueue::PushFolder(answer);
        Click(m_page, "IDC_BTN_SEARCH_FILES");
        QVERIFY(!m_page->IsBusy());
        QVERIFY(Find<QWidget>(m_page, "IDC_BTN_STOP")->isHidden());
        QVERIFY(!Find<QWidget>(m_page, "IDC_BTN_NEXT")->isHidden());
        QVERIFY(Find<QWidget>(m_page, "IDC_STATIC_CURRENT_FILE")->isHidden());
    }
    QVERIFY(Items().isEmpty());
    QVERIFY(ModalQueue::Texts().isEmpty());
}

// Remove with nothing selected only gives a notice; rows 0 and 2 together leave files[1]; removing
// the last row hides the count.
void FileListTest::removeSelectedAndAll() {
    const QString root = m_files.path();
    const QStringList files{MakeFile(root, QStringLiteral("1.dotm")), MakeFile(root, QStringLiteral("2.dotm")),
                            MakeFile(root, QStringLiteral("3.dotm"))};
    AddFiles(files);
    auto *list = Find<toolkit::ListCtrl>(m_page, "IDC_LIST_FILES");

    Click(m_page, "IDC_BTN_REMOVE_FILES");
    QCOMPARE(ModalQueue::Texts(), QStringList{QStringLiteral("No file(s) selected to remove.")});
    QCOMPARE(Items(), files);

    list->SetItemSelected(0, true);
    list->SetItemSelected(2, true);
    Click(m_page, "IDC_BTN_REMOVE_FILES");
    QCOMPARE(Items(), QStringList{files[1]});
    QCOMPARE(CountShown(), QStringLiteral("1"));

    list->SetItemSelected(0, true);
    Click(m_page, "IDC_BTN_REMOVE_FILES");
    QVERIFY(Items().isEmpty());
    QCOMPARE(CountShown(), QString());

    AddFiles(files);
    QCOMPARE(CountShown(), QStringLiteral("3"));
    Click(m_page, "IDC_BTN_REMOVE_ALL");
    QVERIFY(Items().isEmpty());
    QCOMPARE(CountShown(), QString());
    // The one text is the earlier "No file(s) selected" notice: adding files again and Remove All
    // on a full list ask nothing.
    QCOMPARE(ModalQueue::Texts().size(), 1);
}

// Each of the three buttons on an empty list gives its own notice, owned by the page; Next does
// not leave the page.
void FileListTest::emptyListMessages() {
    Click(m_page, "IDC_BTN_REMOVE_FILES");
    Click(m_page, "IDC_BTN_REMOVE_ALL");
    Click(m_page, "IDC_BTN_NEXT");
    QCOMPARE(ModalQueue::Texts(), (QStringList{QStringLiteral("No file(s) is present in the list to remove."),
                                               QStringLiteral("No file is present in the list to remove"),
                                               QStringLiteral("Please add file(s) to continue the recovery process.")}));
    QCOMPARE(ModalQueue::LastOwner(), m_page.data());
    QCOMPARE(ModalQueue::LastStyle(), 0x40u);
    QVERIFY(m_page->isVisible());
}

void FileListTest::stopDuringSearchAndRefusals() {
    // The page must be the active window so that the focus check at the end means anything.
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page));
    const QString root = m_files.path();
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files.append(MakeFile(root, QStringLiteral("f%1.dotm").arg(i)));
    }
    // Acts between the appends of the worker, on the user-interface thread.
    QStringList refusals;
    bool stayedRunning = false;
    auto *bar = Find<toolkit::ProgressCtrl>(m_page, "IDC_PROGRESS");
    // The bar's value changes on the user-interface thread as each file is taken, so the lambda
    // acts after the first and the second append of the worker.
    const auto connection = connect(bar, &QProgressBar::valueChanged, m_page, [&](int value) {
        if (value == 1) {
            QVERIFY(!Find<QWidget>(m_page, "IDC_BTN_STOP")->isHidden());
            QVERIFY(Find<QWidget>(m_page, "IDC_BTN_NEXT")->isHidden());
            QVERIFY(!Find<QWidget>(m_page, "IDC_STATIC_STATUS")->isHidden());
            QVERIFY(Find<QWidget>(m_page, "IDC_STATIC_FILE_COUNT")->isHidden());
            ModalQueue::Reset();
            // While the list runs, each of these eight buttons is refused with the please-wait
            // notice.
            for (const char *button : {"IDC_BTN_ADD_FILES", "IDC_BTN_SEARCH_FILES", "IDC_BTN_REMOVE_FILES",
                                       "IDC_BTN_REMOVE_ALL", "IDC_BTN_BACK", "IDC_BTN_HOME", "IDCANCEL",
                                       "IDC_BTN_CAPTION_CLOSE"}) {
                Click(m_page, button);
            }
            refusals = ModalQueue::Texts();
            // Help does not look at the run.
            ModalQueue::PushMenuChoice(0);
            Click(m_page, "IDC_BTN_HELP");
            // No to the stop question keeps the run going, which the ListRunning check records.
            ModalQueue::PushAnswer(IDNO);
            Click(m_page, "IDC_BTN_STOP");
            stayedRunning = m_page->ListRunning() == 1;
        } else if (value == 2) {
            // Yes at the second file stops the walk, so only f0 and f1 are listed.
            ModalQueue::PushAnswer(IDYES);
            Click(m_page, "IDC_BTN_STOP");
        }
    });
    Search(root);
    disconnect(connection);
    // Exactly one refusal per button, in order.
    QCOMPARE(refusals, QStringList(8, kPleaseWait));
    QVERIFY(stayedRunning);
    QCOMPARE(Items(), files.mid(0, 2));
    QCOMPARE(CountShown(), QStringLiteral("2"));
    QCOMPARE(ModalQueue::LastText(), QStringLiteral("Do you want to stop the running process?"));
    QVERIFY(m_page->isVisible());
    QVERIFY(!m_main->isVisible());

    // Stop had the focus when it went: the list has it now, not the next button (Close), where a
    // Space would ask to end the program.
    QCOMPARE(m_page->focusWidget(), Find<QWidget>(m_page, "IDC_LIST_FILES"));
    const int texts = ModalQueue::Texts().size();
    // A key click with no widget goes to the focused widget; on the list, Space asks nothing, so
    // the text count is unchanged.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Space);
    QCOMPARE(ModalQueue::Texts().size(), texts);
}

void FileListTest::noWaitCursorOverDialogs() {
    const QString file = MakeFile(m_files.path(), QStringLiteral("shown.dotm"));
    // For each modal as it opens: whether a wait cursor shows, and whether the page is busy.
    QList<QPair<bool, bool>> seen;
    // The hook sees every modal, the file and folder dialogs included, though only notices are
    // recorded in Texts.
    ModalQueue::SetOpenHook([&] { seen.append({QApplication::overrideCursor() != nullptr, m_page->IsBusy()}); });

    Click(m_page, "IDC_BTN_REMOVE_FILES"); // its wait cursor is on from the click
    ModalQueue::PushFileNames({file});
    Click(m_page, "IDC_BTN_ADD_FILES");
    WaitForRest();
    Click(m_page, "IDC_BTN_REMOVE_FILES");
    ModalQueue::PushFolder(QString());
    Click(m_page, "IDC_BTN_SEARCH_FILES");

    // Four modals in order: the empty-list notice, the open-file dialog (busy), the no-selection
    // notice, and the folder browser (busy); none of them shows a wait cursor.
    QCOMPARE(seen, (QList<QPair<bool, bool>>{{false, false}, {false, true}, {false, false}, {false, true}}));
    QCOMPARE(ModalQueue::Texts(), (QStringList{QStringLiteral("No file(s) is present in the list to remove."),
                                               QStringLiteral("No file(s) selected to remove.")}));
    QCOMPARE(Items(), QStringList{file});
}

void FileListTest::tooltipShowsClippedPath() {
    const QString shortPath = MakeFile(m_files.path(), QStringLiteral("s.dotm"));
    // A 60-character folder and a 60-character name make a path wider than the 700-pixel column,
    // while s.dotm fits.
    const QString longPath = MakeFile(m_files.path(), QString(60, QLatin1Char('d')) + QLatin1Char('/') +
                                                          QString(60, QLatin1Char('e')) + QStringLiteral(".dotm"));
    AddFiles({shortPath, longPath});
    auto *list = Find<toolkit::ListCtrl>(m_page, "IDC_LIST_FILES");
    QVERIFY(QTest::qWaitForWindowExposed(m_page));
    // Sends a tooltip help event straight to the viewport at the row's center and returns the
    // shown tip, or "" when none shows.
    const auto tipAt = [&](int row) {
        const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
        QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // A path that fits its column gets no tooltip; the clipped one shows its whole path.
    QCOMPARE(tipAt(0), QString());
    QCOMPARE(tipAt(1), longPath);
    QToolTip::hideText();
}

void FileListTest::backKeepsListAndNextReplacesPage() {
    const QString file = MakeFile(m_files.path(), QStringLiteral("kept.dotm"));
    AddFiles({file});
    CKorvanelRecoveryModeDlg *recoveryMode = m_main->RecoveryModePage();
    // Back only hides the page; its list stays as it was.
    Click(m_page, "IDC_BTN_BACK");
    QVERIFY(recoveryMode->isVisible());
    QVERIFY(!m_page->isVisible());
    QCOMPARE(Items(), QStringList{file});

    // Next from the recovery-mode page: a new, empty list.
    QPointer<CKorvanelAddMultipleFilesDlg> first = m_page;
    // Next from the recovery-mode page deletes the old file-list page and makes a new, empty one.
    Click(recoveryMode, "IDC_BTN_NEXT");
    QVERIFY(first.isNull());
    m_page = recoveryMode->FileListPage();
    QVERIFY(m_page->isVisible());
    QVERIFY(Items().isEmpty());
}

void FileListTest::nextSavesTheList() {
    const std::string sources = QFile::encodeName(m_files.path()).toStdString() + "/";
    // Real packages, each with one paragraph of text, so the save can be traced into its output.
    const QString one = QFile::decodeName(save_fixture::MakePackage(sources, "one.dotm", "first").c_str());
    const QString two = QFile::decodeName(save_fixture::MakePackage(sources, "two.dotm", "second").c_str());
    AddFiles({one, two});
    // The save page is expected to open at the same place as the page it replaces.
    m_page->move(50, 40);

    Click(m_page, "IDC_BTN_NEXT");
    QPointer<CKorvanelSaveFilesDlg> first = m_page->SaveFilesPage();
    QVERIFY(!first.isNull());
    QVERIFY(first->isVisible());
    QVERIFY(!m_page->isVisible());
    QCOMPARE(first->pos(), m_page->pos());
    // Back shows the same list; the next Next makes a fresh save page.
    Click(first, "IDC_BTN_BACK");
    QVERIFY(m_page->isVisible());
    QCOMPARE(Items(), (QStringList{one, two}));
    Click(m_page, "IDC_BTN_NEXT");
    QVERIFY(first.isNull());
    CKorvanelSaveFilesDlg *save = m_page->SaveFilesPage();

    // The batch saves every file of the list, each into a folder of its own.
    const QString destination = m_files.path() + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(destination));
    Find<QLineEdit>(save, "IDC_EDIT_DESTINATION")->setText(destination);
    Click(save, "IDC_BTN_SAVE");
    QTRY_VERIFY_WITH_TIMEOUT(!save->IsBusy(), 60000);
    QCOMPARE(ModalQueue::LastText(),
             QStringLiteral("Recovery for selected Dotm file(s) has been completed successfully."));
    // Sorted by name, so ONE.DOTM comes before TWO.DOTM; each output folder starts with its
    // source's name in upper case.
    const QStringList made = QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(made.size(), 2);
    QVERIFY(made[0].startsWith(QLatin1String("ONE.DOTM")));
    QVERIFY(made[1].startsWith(QLatin1String("TWO.DOTM")));
    for (int i = 0; i < 2; ++i) {
        const std::string html = save_fixture::Get(
            QFile::encodeName(destination + QLatin1Char('/') + made[i] + QStringLiteral("/output.html")).toStdString());
        // Each output.html holds its own source's paragraph text.
        QVERIFY2(html.find(i == 0 ? "first" : "second") != std::string::npos, html.c_str());
    }
}

void FileListTest::byteNamesFromSearchToSave_data() {
    // One row per recovery mode; the test reads it as mode.
    AddRecoveryModeRows();
}

// Names in Latin-1 are no UTF-8: two of them that differ in that byte show alike in the list, and
// each still goes by its own bytes from the search to its save, its output folder and its package.
void FileListTest::byteNamesFromSearchToSave() {
    QFETCH(int, mode);
    const std::string root = QFile::encodeName(m_files.path()).toStdString() + "/";
    // \xE9 is one Latin-1 byte, not a UTF-8 sequence, so the folder's name is no UTF-8.
    QVERIFY(platform::MakeFolder(root + "caf\xE9s"));
    const std::string sources = root + "caf\xE9s/";
    const std::string one = save_fixture::MakePackage(sources, "caf\xE9.dotm", "with e acute");
    const std::string two = save_fixture::MakePackage(sources, "caf\xE8.dotm", "with e grave");
    // The folder as the folder browser gives it: text, with U+FFFD for the byte.
    Search(QFile::decodeName(QByteArray::fromStdString(root + "caf\xE9s")));
    QVERIFY(ModalQueue::Texts().isEmpty());
    // The snapshot keeps the bytes, and \xE8 sorts before \xE9, so two comes before one even
    // though both rows show the same text.
    QCOMPARE(m_page->FileListSnapshot(), (std::vector<std::string>{two, one}));
    const auto *list = Find<toolkit::ListCtrl>(m_page, "IDC_LIST_FILES");
    QCOMPARE(list->GetItemText(0), list->GetItemText(1));
    QVERIFY(list->GetItemText(0).endsWith(QStringLiteral("caf\uFFFD.dotm")));

    // Mode 1 writes output.html; the other modes write a package named after the source, read back
    // here through its ZIP directory.
    theApp.m_nRecoveryMode = mode;
    Click(m_page, "IDC_BTN_NEXT");
    CKorvanelSaveFilesDlg *save = m_page->SaveFilesPage();
    QVERIFY(platform::MakeFolder(root + "out"));
    Find<QLineEdit>(save, "IDC_EDIT_DESTINATION")->setText(m_files.path() + QStringLiteral("/out"));
    Click(save, "IDC_BTN_SAVE");
    QTRY_VERIFY_WITH_TIMEOUT(!save->IsBusy(), 60000);
    QCOMPARE(ModalQueue::LastText(),
             QStringLiteral("Recovery for selected Dotm file(s) has been completed successfully."));
    std::vector<platform::FoundEntry> made;
    QVERIFY(platform::ListFolder(root + "out", made));
    QCOMPARE(made.size(), std::size_t{2});
    // The expected prefix of each output folder (the name in upper case) and the package name
    // inside it, \xE8 first.
    const std::pair<const char *, const char *> expected[] = {{"CAF\xE8.DOTM", "caf\xE8.dotm"},
                                                              {"CAF\xE9.DOTM", "caf\xE9.dotm"}};
    for (std::size_t i = 0; i < 2; ++i) {
        QVERIFY2(made[i].name.rfind(expected[i].first, 0) == 0, made[i].name.c_str());
        const std::string output = made[i].path + "/";
        const std::string text = i == 0 ? "with e grave" : "with e acute";
        if (mode == 1) {
            QVERIFY(save_fixture::Get(output + "output.html").find(text) != std::string::npos);
        } else {
            std::string document;
            // The package's document must carry the source's own paragraph text, which shows it
            // was made from the right file.
            QVERIFY(save_fixture::ReadZipEntry(output + expected[i].second, "word/document.xml", document));
            QVERIFY(document.find(text) != std::string::npos);
        }
    }
}

// Add files takes each path as the open dialog gives it (text): a name that is no UTF-8 finds its
// file when only one name shows so, and a relative path is made absolute.
void FileListTest::addFilesTakesTheFilesOwnPaths() {
    const std::string root = QFile::encodeName(m_files.path()).toStdString() + "/";
    const std::string latin1 = root + "na\xEFve.dotm";
    // A Latin-1 name, plus a file under rel/ for the relative path.
    QVERIFY(save_fixture::Put(root, "na\xEFve.dotm", "x"));
    QVERIFY(save_fixture::Put(root, "rel/relative.dotm", "x"));
    const QString current = QDir::currentPath();
    // The relative path is resolved against the current folder, so it is set to the test folder
    // and put back by the scope guard even when a check fails.
    QVERIFY(QDir::setCurrent(m_files.path()));
    const auto restore = qScopeGuard([current] { QDir::setCurrent(current); });

    const QString shown = QFile::decodeName(QByteArray::fromStdString(latin1));
    AddFiles({shown, QStringLiteral("rel/relative.dotm")});
    QVERIFY(ModalQueue::Texts().isEmpty());
    // The shown text resolves to the single Latin-1 file, and the relative path becomes absolute
    // under root.
    QCOMPARE(m_page->FileListSnapshot(), (std::vector<std::string>{latin1, root + "rel/relative.dotm"}));

    // A second name that shows alike: the dialog's text no longer tells which file it was.
    QVERIFY(save_fixture::Put(root, "na\xCFve.dotm", "x"));
    Click(m_page, "IDC_BTN_REMOVE_ALL");
    AddFiles({shown});
    // With two matches the path is refused as not valid and nothing is listed.
    QCOMPARE(ModalQueue::Texts(), QStringList{kNotValid});
    QVERIFY(Items().isEmpty());
}

void FileListTest::dialogsAsShown() {
    // Real dialogs are shown here; the watchdog hides any modal still open after 10 seconds, so a
    // dialog the look misses cannot hang the run.
    ModalQueue::SetHeadless(false);
    QTimer watchdog;
    connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->hide();
        }
    });
    watchdog.start(10000);
    struct Seen {
        QString title;
        QStringList filters;
        QString suffix;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        bool pageModal = false;
        QString shownFilter;
    };
    const auto look = [](Seen &seen) {
        // A zero-delay timer runs inside the modal's own event loop, records what the dialog
        // shows, then rejects it, so the page goes back to rest with nothing added.
        QTimer::singleShot(0, [&seen] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            // pageModal records whether the dialog has a parent: the open dialog has none, the
            // folder browser has the page.
            seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->defaultSuffix(), dialog->fileMode(),
                    dialog->parentWidget() != nullptr, QString()};
            // The filter combo box is looked up by name, so shownFilter is filled only when that
            // child exists.
            if (const auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
                seen.shownFilter = types->currentText();
            }
            dialog->reject();
        });
    };
    Seen add, search;
    look(add);
    Click(m_page, "IDC_BTN_ADD_FILES");
    look(search);
    Click(m_page, "IDC_BTN_SEARCH_FILES");
    ModalQueue::SetHeadless(true);

    // The filter's text keeps a case-free pattern that a *.Dotm filter alone would not give, while
    // the combo box shows only the part before it.
    QCOMPARE(add.filters, QStringList{QStringLiteral("Dotm File(s) (*.Dotm) (*.[dD][oO][tT][mM])")});
    QCOMPARE(add.shownFilter, QStringLiteral("Dotm File(s) (*.Dotm)"));
    QCOMPARE(add.suffix, QStringLiteral("Dotm"));
    QCOMPARE(add.mode, QFileDialog::ExistingFiles);
    QVERIFY(!add.pageModal);
    QCOMPARE(search.title, QStringLiteral("Select folder to search file(s)"));
    QCOMPARE(search.mode, QFileDialog::Directory);
    QVERIFY(search.pageModal);
    WaitForRest();
    QVERIFY(Items().isEmpty());
}

// QTEST_MAIN makes the application and runs the private slots in order, with init and cleanup
// around each one.
QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
