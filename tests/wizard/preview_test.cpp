// The preview page and its two runs on real packages, walked from the main page as a user would,
// with every message box answered in advance.

#include "app/application.h"
#include "app/work_folder.h"
#include "document/document_reader.h"
#include "platform/folder.h"
#include "toolkit/browser_view.h"
#include "toolkit/controls.h"
#include "toolkit/modal_queue.h"
#include "toolkit/page_view.h"
#include "wizard/main_page.h"
#include "wizard/preview_page.h"
#include "wizard/recovery_mode_page.h"
#include "wizard/save_page.h"

#include "page_helpers.h"
#include "salvage/zip_fixture.h"
#include "save_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QImageReader>
#include <QFile>
#include <QLineEdit>
#include <QMovie>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

using toolkit::IDYES;
using toolkit::ModalQueue;

namespace {

// The three texts a run can end on. Tests compare them with the status label, the last log line
// and the last entries of m_statuses, so they must match what the page sets, letter for letter.
const QString kCompleted = QStringLiteral("Repairing process completed successfully.");
const QString kStopped = QStringLiteral("Repairing process stopped.");
const QString kAborted = QStringLiteral("Repairing process aborted.");
// The six steps of the document phase in order. Index 0 (Scanning) is the last step an aborted
// open reaches, and index 5 (Verifying) is the step before the end text, as packageWithoutDocument
// checks.
const QStringList kDocumentSteps{
    QStringLiteral("Scanning....(1/6)"),      QStringLiteral("Analyzing....(2/6)"),
    QStringLiteral("Preparing....(3/6)"),     QStringLiteral("Extracting....(4/6)"),
    QStringLiteral("Writing data ....(5/6)"), QStringLiteral("Verifying data ....(6/6)"),
};

// DOTM_CORPUS_DIR is joined to "/real/" by string literal concatenation, so the macro must expand
// to a string literal at build time.
QString Real(const char *name) {
    return QStringLiteral(DOTM_CORPUS_DIR "/real/") + QLatin1String(name);
}

// A real package under a .dotm name in folder, as the main page takes only those.
QString Package(const QString &folder, const char *name) {
    // For "npoi__45690.docm" the base is "npoi__45690" and the package becomes
    // folder/npoi__45690.dotm.
    QString base = QString::fromLatin1(name);
    base.truncate(base.lastIndexOf(QLatin1Char('.')));
    const QString path = folder + QLatin1Char('/') + base + QStringLiteral(".dotm");
    // The copy is made only once. m_files lives for the whole run, so later tests and later modes
    // reuse the same file. A failed copy ends the test program.
    if (!QFile::exists(path) && !QFile::copy(Real(name), path)) {
        qFatal("cannot copy %s", name);
    }
    return path;
}

// The texts of the list's items in row order, for comparing thumbnail labels with a QStringList.
QStringList Items(const QListWidget *list) {
    QStringList labels;
    for (int i = 0; i < list->count(); ++i) {
        labels.append(list->item(i)->text());
    }
    return labels;
}

// The lines of the toolkit list read through GetItemText, in order, so a whole log can be compared
// in one QCOMPARE.
QStringList Lines(const toolkit::ListCtrl *list) {
    QStringList lines;
    for (int i = 0; i < list->GetItemCount(); ++i) {
        lines.append(list->GetItemText(i));
    }
    return lines;
}

} // namespace

// One object serves every test function. init and cleanup run around each one, while m_files and
// initTestCase's settings last for the whole run.
class PreviewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void standardShowsImagesAndDocument();
    void advancedLogsEachStep();
    void unreadableImagesKeepTheirNumbers();
    void packageWithoutDocument_data();
    void packageWithoutDocument();
    void outputNotWrittenWholeFails();
    void missingSource();
    void stopDuringAdvancedImageLoop();
    void stopDuringStandardScan();
    void progressMessages();
    void viewTurnsKeysIntoTabAndSwallowsRightClicks();
    void backRefusedDuringRunThenHidesPage();
    void quitWithLiveWorker();
    void thumbnails();
    void quirksFixups();
    void viewFetchesNothing();
    void nextOpensSavePageOnceTheRunHasEnded();
    void stopAnsweredNoLeavesFocusOnNext_data();
    void stopAnsweredNoLeavesFocusOnNext();
    void workFolderThatCannotBeMade();
    void sourceNamedLikeTheWorkFolderItems();

private:
    // Opens the preview of package in mode (1 Standard, 2 Advanced) from the main page; the run
    // starts at once. onStatus sees every status text as the run sets it, while the run waits.
    CKorvanelFilePreviewDlg *
    OpenPreview(const QString &package, int mode,
                std::function<void(CKorvanelFilePreviewDlg *, const QString &)> onStatus = {});
    // True only if the page still exists and stopped being busy within 60 seconds. A page deleted
    // while waiting counts as a failure.
    static bool WaitForEnd(CKorvanelFilePreviewDlg *page);

    // Made anew in init and destroyed in cleanup, so every test starts from a fresh main page.
    std::unique_ptr<CKorvanelMSWordRepProjDlg> m_main;
    // Every status text of the page OpenPreview last opened, in the order the run set them. Tests
    // that open more than one preview clear it themselves.
    QStringList m_statuses;
    // One temporary folder for the whole run, holding copied corpus packages and the packages made
    // by hand.
    QTemporaryDir m_files;
};

void PreviewTest::initTestCase() {
    // Headless: message boxes do not show. Each takes the next answer pushed with PushAnswer, and
    // its text is recorded for Texts().
    ModalQueue::SetHeadless(true);
    QVERIFY(m_files.isValid());
    // A skip in initTestCase skips every test, so the program passes without the corpus instead of
    // failing on each copy.
    if (!QFile::exists(Real("npoi__45690.docm"))) {
        QSKIP("no corpus");
    }
}

void PreviewTest::init() {
    // Clears the queued answers and the recorded texts, so Texts() and the checks in cleanup see
    // only this test's message boxes.
    ModalQueue::Reset();
    theApp.m_bProcessRunning = 0;
    m_statuses.clear();
    m_main = std::make_unique<CKorvanelMSWordRepProjDlg>();
    m_main->show();
}

// The flag is the run's stop signal, as quitWithLiveWorker also shows. Clearing it before waiting
// lets a run left going by a failed check end within the timeout.
void PreviewTest::cleanup() {
    // A failed check may leave a run going: let it end before the pages go.
    theApp.m_bProcessRunning = 0;
    QTRY_COMPARE_WITH_TIMEOUT(toolkit::AliveWorkers(), 0, 60000);
    // The pages go first. Delivering the deferred deletes then removes windows freed with
    // deleteLater, so they are not counted as leaked at the top-level check.
    m_main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Fails if a test pushed an answer that no message box took, or if a box opened with no answer
    // queued.
    QVERIFY2(ModalQueue::AllAnswersTaken(), "an answer was left unused");
    QCOMPARE(ModalQueue::Unanswered(), 0);
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a top-level window leaked");
}

CKorvanelFilePreviewDlg *
PreviewTest::OpenPreview(const QString &package, int mode,
                         std::function<void(CKorvanelFilePreviewDlg *, const QString &)> onStatus) {
    // The same steps a user takes: type the path, then Next. If the main page refuses the path, no
    // mode page exists and the caller gets nullptr.
    Find<QLineEdit>(m_main.get(), "IDC_EDIT_SOURCE_FILE")->setText(package);
    Click(m_main.get(), "IDC_BTN_NEXT");
    CKorvanelRecoveryModeDlg *modePage = m_main->RecoveryModePage();
    if (modePage == nullptr) {
        return nullptr;
    }
    // Mode 1 picks Standard and any other value picks Advanced. Next on the mode page creates the
    // preview page and starts the run.
    Click(modePage, mode == 1 ? "IDC_RADIO_STANDARD_MODE" : "IDC_RADIO_ADVANCED_MODE");
    Click(modePage, "IDC_BTN_NEXT");
    CKorvanelFilePreviewDlg *page = modePage->PreviewPage();
    if (page != nullptr) {
        // The connection is made before the test waits, so the first status the run sets is
        // caught. The text is stored before onStatus sees it, so a callback that checks m_statuses
        // sees the current text too.
        connect(page, &CKorvanelFilePreviewDlg::StatusChanged, this,
                [this, page, onStatus](const QString &text) {
                    m_statuses.append(text);
                    if (onStatus) {
                        onStatus(page, text);
                    }
                });
    }
    return page;
}

bool PreviewTest::WaitForEnd(CKorvanelFilePreviewDlg *page) {
    // The QPointer notices a page that was deleted, and the short circuit keeps page->IsBusy()
    // from running on a freed page.
    QPointer<CKorvanelFilePreviewDlg> watch(page);
    return QTest::qWaitFor([&] { return watch.isNull() || !page->IsBusy(); }, 60000) && !watch.isNull();
}

void PreviewTest::standardShowsImagesAndDocument() {
    // Set inside the status callback at the moment the success text arrives, so it records what
    // the view showed then and not after the test waited.
    bool shownAtTheEnd = false;
    CKorvanelFilePreviewDlg *page =
        OpenPreview(Package(m_files.path(), "npoi__45690.docm"), 1,
                    [&shownAtTheEnd](CKorvanelFilePreviewDlg *p, const QString &text) {
                        if (text == kCompleted) {
                            // The success text comes with the page on show, not before.
                            shownAtTheEnd =
                                p->BrowserView()->Current() == toolkit::BrowserView::Showing::Html;
                        }
                    });
    QVERIFY(page != nullptr);
    QVERIFY(page->isVisible());
    QVERIFY(!m_main->RecoveryModePage()->isVisible());
    // The view stands in the log's place, blank or with the progress page until the run shows more.
    toolkit::BrowserView *view = page->BrowserView();
    QVERIFY(view != nullptr);
    QCOMPARE(view->geometry(), QRect(8, 100, 502, 320));
    QVERIFY(!Find<QWidget>(page, "IDC_LIST_LOG")->isVisible());
    // The page must be on show before the run ends. The checks above run while the run may still
    // be going.
    QVERIFY(WaitForEnd(page));

    // Standard's status sequence. The template's wait text comes first, then the image phase, the
    // six document steps and the success text.
    const QStringList expected = QStringList{QStringLiteral("Please wait while process is running...."),
                                             QStringLiteral("Analyzing corrupt file...."),
                                             QStringLiteral("Please wait while images are extracting.."),
                                             QStringLiteral("Image extraction done..")} +
                                 kDocumentSteps + QStringList{kCompleted};
    // The first text is the template's, set again by the run before it hands the view to the run.
    QCOMPARE(m_statuses, expected);
    QCOMPARE(Items(Find<QListWidget>(page, "IDC_LIST_THUMBNAILS")), (QStringList{"Image1", "Image2"}));
    QCOMPARE(Find<QLabel>(page, "IDC_STATIC_STATUS")->text(), kCompleted);
    QVERIFY(!Find<QWidget>(page, "IDC_BTN_STOP")->isVisible());
    QVERIFY(Find<QWidget>(page, "IDC_BTN_NEXT")->isVisible());
    QVERIFY(!Find<QWidget>(page, "IDC_PROGRESS")->isVisible());
    // The bar is hidden and its position set back to 0 at the end of the run.
    QCOMPARE(Find<toolkit::ProgressCtrl>(page, "IDC_PROGRESS")->GetPos(), 0);
    QVERIFY(!WorkFolderExists());
    // The flag is read with load(), as the worker may still write it from another thread.
    QCOMPARE(theApp.m_bProcessRunning.load(), 0);

    // The preview was read before the folder went, and is shown from memory.
    QVERIFY(shownAtTheEnd);
    QCOMPARE(view->Current(), toolkit::BrowserView::Showing::Html);
    QVERIFY(view->Location().endsWith(QLatin1String("/output.html")));
    // Only the first section is checked. It alone must hold over 1000 characters of text and a
    // table from the package.
    const QTextDocument *top = view->HtmlPage()->SectionDocument(0);
    QVERIFY(top != nullptr);
    const QString text = top->toPlainText();
    QVERIFY2(text.size() > 1000, qPrintable(text.left(200)));
    QVERIFY(top->toHtml().contains(QLatin1String("<table")));
}

void PreviewTest::advancedLogsEachStep() {
    // Advanced keeps the log in place and makes no browser view at all.
    CKorvanelFilePreviewDlg *page = OpenPreview(Package(m_files.path(), "npoi__45690.docm"), 2);
    QVERIFY(page != nullptr);
    QVERIFY(page->BrowserView() == nullptr);
    auto *log = Find<toolkit::ListCtrl>(page, "IDC_LIST_LOG");
    QVERIFY(log->isVisible());
    QCOMPARE(log->headerItem()->text(0), QStringLiteral(" "));
    QCOMPARE(log->columnWidth(0), 1500);
    QVERIFY(WaitForEnd(page));

    QCOMPARE(Lines(log), (QStringList{"Recovery process starts...", "Recovering images from file...",
                                      "Image1 recovered...", "Image2 recovered...", kCompleted}));
    QCOMPARE(Items(Find<QListWidget>(page, "IDC_LIST_THUMBNAILS")), (QStringList{"Image1", "Image2"}));
    // Unlike Standard, Advanced sets no template wait text before the image phase, so the list
    // starts at "Analyzing corrupt file....".
    const QStringList expected = QStringList{QStringLiteral("Analyzing corrupt file...."),
                                             QStringLiteral("Please wait while images are extracting.."),
                                             QStringLiteral("Image extraction done..")} +
                                 kDocumentSteps + QStringList{kCompleted};
    QCOMPARE(m_statuses, expected);
    QVERIFY(!Find<QWidget>(page, "IDC_PROGRESS")->isVisible()); // hidden after the image loop
    QVERIFY(Find<QWidget>(page, "IDC_BTN_NEXT")->isVisible());
    QVERIFY(!WorkFolderExists()); // the trial package went with it
}

void PreviewTest::unreadableImagesKeepTheirNumbers() {
    // Two metafiles, a picture in each other format: every file gets its thumbnail and its number.
    CKorvanelFilePreviewDlg *page = OpenPreview(Package(m_files.path(), "npoi__VariousPictures.docx"), 2);
    QVERIFY(page != nullptr);
    QVERIFY(WaitForEnd(page));
    const auto *thumbnails = Find<QListWidget>(page, "IDC_LIST_THUMBNAILS");
    QCOMPARE(Items(thumbnails), (QStringList{"Image1", "Image2", "Image3", "Image4", "Image5"}));
    const QStringList log = Lines(Find<toolkit::ListCtrl>(page, "IDC_LIST_LOG"));
    // Skips the two opening lines, "Recovery process starts..." and "Recovering images from
    // file...", to look at the five image lines.
    QCOMPARE(log.mid(2, 5), (QStringList{"Image1 recovered...", "Image2 recovered...", "Image3 recovered...",
                                         "Image4 recovered...", "Image5 recovered..."}));
    QCOMPARE(log.last(), kCompleted);
}

// A main document part that is missing, salvaged to no bytes or holds no body ends both runs as a
// missing document does; one whose body holds no text completes, and so does one of another name.
void PreviewTest::packageWithoutDocument_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("completes");
    // Paths go to the fixture as local 8-bit bytes, and the fixture's result is turned back with
    // decodeName.
    const std::string folder = QFile::encodeName(m_files.path()).toStdString() + "/";
    // Builds a package in m_files whose word/document.xml holds exactly the bytes given.
    const auto made = [&folder](const char *name, const std::string &document) {
        return QFile::decodeName(save_fixture::MakePackageOf(folder, name, &document, "").c_str());
    };
    const std::string head = save_fixture::kDocumentHead;
    // Removes the last eight characters of kDocumentHead, the length of "<w:body>", so the
    // document ends right before its body would open.
    const std::string root = head.substr(0, head.size() - std::strlen("<w:body>"));
    // A null document pointer makes a package with no main document part at all.
    QTest::newRow("no document") << QFile::decodeName(
                                        save_fixture::MakePackageOf(folder, "Lost.dotm", nullptr, "").c_str())
                                 << false;
    QTest::newRow("empty document") << made("Empty.dotm", "") << false;
    QTest::newRow("document cut before its body") << made("Bodiless.dotm", root) << false;
    // A body that holds a single empty paragraph. It has no text, but the run completes.
    QTest::newRow("body without text")
        << made("Blank.dotm", head + "<w:p w:rsidR=\"00A1\"/>" + save_fixture::kDocumentTail) << true;
    QTest::newRow("main part of another name")
        << Package(m_files.path(), "docx2python__renamed_document_xml.docx") << true;
}

void PreviewTest::packageWithoutDocument() {
    QFETCH(QString, package);
    QFETCH(bool, completes);
    // Each row runs both modes on one package, one after the other.
    for (int mode : {1, 2}) {
        m_statuses.clear();
        CKorvanelFilePreviewDlg *page = OpenPreview(package, mode);
        QVERIFY(page != nullptr);
        QVERIFY(WaitForEnd(page));
        // At least two statuses are needed, because the last two are compared below.
        QVERIFY(m_statuses.size() >= 2);
        QVERIFY(Find<QWidget>(page, "IDC_BTN_NEXT")->isVisible());
        QVERIFY(!WorkFolderExists());
        if (completes) {
            QCOMPARE(m_statuses.mid(m_statuses.size() - 2), (QStringList{kDocumentSteps[5], kCompleted}));
            if (mode == 1) {
                QCOMPARE(page->BrowserView()->Current(), toolkit::BrowserView::Showing::Html);
            }
        } else {
            // An aborted document stops right after Scanning, step 1 of 6, and the run ends on the
            // aborted text.
            QCOMPARE(m_statuses.mid(m_statuses.size() - 2), (QStringList{kDocumentSteps[0], kAborted}));
            QVERIFY(!Find<QWidget>(page, "IDC_PROGRESS")->isVisible());
            if (mode == 1) {
                // The view keeps the progress page, its animation stopped with the run.
                QCOMPARE(page->BrowserView()->Current(), toolkit::BrowserView::Showing::ProgressPage);
                QCOMPARE(page->BrowserView()->Animation()->state(), QMovie::NotRunning);
            } else {
                QCOMPARE(Lines(Find<toolkit::ListCtrl>(page, "IDC_LIST_LOG")),
                         (QStringList{"Recovery process starts...", "Recovering images from file..."}));
            }
        }
        // Back twice returns to the main page, where OpenPreview expects to start the next mode.
        Click(page, "IDC_BTN_BACK");
        Click(m_main->RecoveryModePage(), "IDC_BTN_BACK");
    }
}

void PreviewTest::outputNotWrittenWholeFails() {
    // Standard: an entry makes "output.html" a folder, so the page cannot be written. Advanced: a
    // picture whose name is too long for a package entry, so the package cannot be written whole.
    struct Case {
        int mode;
        const char *entry;
    };
    // 11 + 200 + 1 + 60 + 4 = 276 characters, with one folder name of 200 characters inside the
    // picture path.
    const std::string longName = "word/media/" + std::string(200, 'd') + "/" + std::string(60, 'e') + ".png";
    // c_str() stays valid because longName outlives the loop.
    const Case cases[] = {{1, "output.html/x.txt"}, {2, longName.c_str()}};
    for (const Case &c : cases) {
        m_statuses.clear();
        // Each mode gets its own parts folder and package name, so the second case does not pick
        // up the first case's files.
        const std::string folder =
            QFile::encodeName(m_files.path()).toStdString() + "/parts" + std::to_string(c.mode) + "/";
        QVERIFY(QDir().mkpath(QFile::decodeName(folder.c_str())));
        QVERIFY(save_fixture::Put(folder, "word/document.xml",
                                  std::string(save_fixture::kDocumentHead) +
                                      "<w:p><w:r><w:t>kept text</w:t></w:r></w:p>" +
                                      save_fixture::kDocumentTail));
        const std::string package =
            QFile::encodeName(m_files.path()).toStdString() + "/broken" + std::to_string(c.mode) + ".dotm";
        // The reader is given a run flag set to 1 and zips the parts folder into a plain package
        // before the extra entry is added.
        platform::RunFlag running{1};
        DocumentReader zipper(running);
        zipper.ZipFolderToFile(package, folder);
        // The entry goes in front, made by hand: no package writer takes a name that long.
        salvage_test::Header entry;
        entry.name = c.entry;
        entry.crc = salvage_test::Crc("x");
        entry.compressed = entry.uncompressed = 1;
        // The hand-made local header and its byte are placed before the bytes of the zipped
        // package, then written back over it.
        const std::string bytes = salvage_test::LocalHeader(entry) + "x" + save_fixture::Get(package);
        QVERIFY(platform::WriteWholeFile(package, bytes.data(), bytes.size()));
        CKorvanelFilePreviewDlg *page = OpenPreview(QFile::decodeName(package.c_str()), c.mode);
        QVERIFY(page != nullptr);
        QVERIFY(WaitForEnd(page));
        // Both modes get through every step up to Verifying and then abort, because the output
        // cannot be written whole.
        QCOMPARE(m_statuses.mid(m_statuses.size() - 2),
                 (QStringList{QStringLiteral("Verifying data ....(6/6)"), kAborted}));
        QVERIFY(Find<QWidget>(page, "IDC_BTN_NEXT")->isVisible());
        QVERIFY(!Find<QWidget>(page, "IDC_PROGRESS")->isVisible());
        QVERIFY(!WorkFolderExists());
        if (c.mode == 1) {
            QCOMPARE(page->BrowserView()->Current(), toolkit::BrowserView::Showing::ProgressPage);
            QCOMPARE(page->BrowserView()->Animation()->state(), QMovie::NotRunning);
        } else {
            QVERIFY(!Lines(Find<toolkit::ListCtrl>(page, "IDC_LIST_LOG")).contains(kCompleted));
        }
        Click(page, "IDC_BTN_BACK");
        Click(m_main->RecoveryModePage(), "IDC_BTN_BACK");
    }
}

void PreviewTest::missingSource() {
    const QString path = m_files.path() + QStringLiteral("/gone.dotm");
    // The file exists when the main page checks it and is removed before the mode page's Next
    // starts the run.
    QVERIFY(QFile::copy(Real("npoi__45690.docm"), path));
    Find<QLineEdit>(m_main.get(), "IDC_EDIT_SOURCE_FILE")->setText(path);
    Click(m_main.get(), "IDC_BTN_NEXT");
    QVERIFY(QFile::remove(path)); // deleted between the main page and the preview
    Click(m_main->RecoveryModePage(), "IDC_BTN_NEXT");
    CKorvanelFilePreviewDlg *page = m_main->RecoveryModePage()->PreviewPage();
    QVERIFY(page != nullptr);
    QVERIFY(WaitForEnd(page));
    // The one message box is the invalid-file text, and it is owned by the preview page rather
    // than the main page.
    QCOMPARE(ModalQueue::Texts(), QStringList{QStringLiteral(
                                      "Selected file is not valid.Please select another file to recover.")});
    QCOMPARE(ModalQueue::LastOwner(), page);
    QVERIFY(!Find<QWidget>(page, "IDC_STATIC_STATUS")->isVisible());
    QVERIFY(!Find<QWidget>(page, "IDC_BTN_STOP")->isVisible());
    QVERIFY(Find<QWidget>(page, "IDC_BTN_NEXT")->isVisible());
    // No run started, so the view never left the blank page.
    QCOMPARE(page->BrowserView()->Current(), toolkit::BrowserView::Showing::Blank);
    QCOMPARE(page->BrowserView()->Location(), QStringLiteral("about:blank"));
}

void PreviewTest::stopDuringAdvancedImageLoop() {
    CKorvanelFilePreviewDlg *page = OpenPreview(Package(m_files.path(), "npoi__bug59058.docx"), 2);
    QVERIFY(page != nullptr);
    auto *log = Find<toolkit::ListCtrl>(page, "IDC_LIST_LOG");
    // Stop, answered Yes, as the second thumbnail is logged.
    connect(log->model(), &QAbstractItemModel::rowsInserted, page, [page, log] {
        if (log->GetItemText(log->GetItemCount() - 1) == QLatin1String("Image2 recovered...")) {
            ModalQueue::PushAnswer(IDYES);
            Click(page, "IDC_BTN_STOP");
        }
    });
    QVERIFY(WaitForEnd(page));
    QCOMPARE(Lines(log), (QStringList{"Recovery process starts...", "Recovering images from file...",
                                      "Image1 recovered...", "Image2 recovered...", kStopped}));
    QCOMPARE(Items(Find<QListWidget>(page, "IDC_LIST_THUMBNAILS")), (QStringList{"Image1", "Image2"}));
    // The image phase still reports its end, but the document phase never completes.
    QVERIFY(m_statuses.contains(QStringLiteral("Image extraction done..")));
    QCOMPARE(m_statuses.last(), kStopped);
    QVERIFY(!m_statuses.contains(kCompleted));
    QVERIFY(!WorkFolderExists());
}

void PreviewTest::stopDuringStandardScan() {
    // Stop is clicked from inside the status callback as Analyzing is set, during step 2 of 6, and
    // Yes is queued for the question.
    CKorvanelFilePreviewDlg *page = OpenPreview(Package(m_files.path(), "npoi__45690.docm"), 1,
                                                [](CKorvanelFilePreviewDlg *p, const QString &text) {
                                                    if (text == QLatin1String("Analyzing....(2/6)")) {
                                                        ModalQueue::PushAnswer(IDYES);
                                                        Click(p, "IDC_BTN_STOP");
                                                    }
                                                });
    QVERIFY(page != nullptr);
    QVERIFY(WaitForEnd(page));
    QCOMPARE(ModalQueue::Texts(), QStringList{QStringLiteral("Do you want to stop the running process?")});
    QCOMPARE(m_statuses.last(), kStopped);
    QVERIFY(!m_statuses.contains(kCompleted));
    // The preview holds what the steps got through before they stopped.
    QCOMPARE(page->BrowserView()->Current(), toolkit::BrowserView::Showing::Html);
    QVERIFY(Find<QWidget>(page, "IDC_BTN_NEXT")->isVisible());
    QVERIFY(!WorkFolderExists());
}

void PreviewTest::progressMessages() {
    CKorvanelFilePreviewDlg *page =
        OpenPreview(Package(m_files.path(), "docx2python__renamed_document_xml.docx"), 2);
    QVERIFY(page != nullptr);
    QVERIFY(WaitForEnd(page));
    auto *bar = Find<toolkit::ProgressCtrl>(page, "IDC_PROGRESS");
    // The handlers are called directly after the run has ended, so no worker moves the bar between
    // the checks.
    page->OnProgressRange(0, 1000);
    page->OnProgressPos(400);
    page->OnProgressPos(0); // ignored
    QCOMPARE(bar->value(), 400);
    page->OnProgressPos(5000); // clamped: a full bar
    QCOMPARE(bar->value(), bar->maximum());
    page->OnProgressRange(0, 1000); // the same range starts at 0 again
    QCOMPARE(bar->value(), 0);
}

void PreviewTest::viewTurnsKeysIntoTabAndSwallowsRightClicks() {
    CKorvanelFilePreviewDlg *page = OpenPreview(Package(m_files.path(), "npoi__45690.docm"), 1);
    QVERIFY(page != nullptr);
    QVERIFY(WaitForEnd(page));
    toolkit::BrowserView *view = page->BrowserView();
    QCOMPARE(view->Current(), toolkit::BrowserView::Showing::Html);
    // The page must be the active window, or setFocus and the key clicks cannot move keyboard
    // focus.
    page->activateWindow();
    toolkit::PageView *html = view->HtmlPage();
    // For each key, focus goes back to the page view first. A key that leaves focus in place fails
    // with its key code.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_A, Qt::Key_Down}) {
        html->setFocus();
        QTRY_VERIFY(html->hasFocus());
        QTest::keyClick(html, key);
        QVERIFY2(!html->hasFocus(), qPrintable(QString::number(key))); // moved on as Tab would
    }
    // A right click and the context-menu request never reach the page in the view.
    QWidget *viewport = html->viewport();
    // If a context menu opened despite the test, this timer closes it after two seconds, so the
    // menu's own event loop cannot hold the test forever.
    QTimer::singleShot(2000, [] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), viewport->mapToGlobal(QPoint(10, 10)));
    // sendEvent returns whether the event was accepted. The view must take the menu request
    // itself.
    QVERIFY(QCoreApplication::sendEvent(viewport, &menu));
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QVERIFY(QCoreApplication::sendEvent(viewport, &press));
}

void PreviewTest::backRefusedDuringRunThenHidesPage() {
    bool refused = false;
    const std::string folder = QFile::encodeName(m_files.path()).toStdString() + "/";
    // A package without a document fails at Scanning, and the callback acts while that step is
    // running.
    CKorvanelFilePreviewDlg *page =
        OpenPreview(QFile::decodeName(save_fixture::MakePackageOf(folder, "Lost.dotm", nullptr, "").c_str()),
                    1, [&refused](CKorvanelFilePreviewDlg *p, const QString &text) {
                        if (text == QLatin1String("Scanning....(1/6)")) {
                            // Back and Home are each refused with the wait box. refused records
                            // that the page still shows after both.
                            Click(p, "IDC_BTN_BACK");
                            Click(p, "IDC_BTN_HOME");
                            refused = p->isVisible();
                        }
                    });
    QVERIFY(page != nullptr);
    QVERIFY(WaitForEnd(page));
    QVERIFY(refused);
    // Two copies of the wait text, one for each refused button.
    QCOMPARE(ModalQueue::Texts(), QStringList(2, kPleaseWait));
    // The document could not be opened: the progress page stays, its animation stopped with the
    // run, and stays stopped when the page shows again.
    toolkit::BrowserView *view = page->BrowserView();
    QCOMPARE(view->Current(), toolkit::BrowserView::Showing::ProgressPage);
    QVERIFY(view->Animation() != nullptr);
    QCOMPARE(view->Animation()->state(), QMovie::NotRunning);
    // Once the run is over, Back is accepted. It hides the preview and shows the mode page again.
    Click(page, "IDC_BTN_BACK");
    QVERIFY(!page->isVisible());
    QVERIFY(m_main->RecoveryModePage()->isVisible());
    // Showing the page again must not restart the animation of a run that has ended.
    page->show();
    QCOMPARE(view->Animation()->state(), QMovie::NotRunning);
}

void PreviewTest::quitWithLiveWorker() {
    QEventLoop loop;
    bool quitAsked = false;
    CKorvanelFilePreviewDlg *page =
        OpenPreview(Package(m_files.path(), "npoi__45690.docm"), 1,
                    [&quitAsked](CKorvanelFilePreviewDlg *, const QString &text) {
                        // The guard keeps a second Analyzing text, if one comes, from asking to
                        // quit again.
                        if (text == QLatin1String("Analyzing....(2/6)") && !quitAsked) {
                            quitAsked = true;
                            // The checks that follow run right after this call returns, while the
                            // worker is still alive.
                            toolkit::QuitWhenIdle(std::chrono::minutes(1));
                            // At once: the run is told to stop and nothing is on show any more.
                            QCOMPARE(theApp.m_bProcessRunning.load(), 0);
                            QVERIFY(QApplication::topLevelWidgets().size() > 0);
                            for (const QWidget *window : QApplication::topLevelWidgets()) {
                                QVERIFY(!window->isVisible());
                            }
                        }
                    });
    QVERIFY(page != nullptr);
    // A hang turns into exit code 1 after 60 seconds and fails the compare. Only the quit is
    // expected to return 0.
    QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0); // ended by the quit, once the worker had ended
    QVERIFY(quitAsked);
    QCOMPARE(toolkit::AliveWorkers(), 0);
}

void PreviewTest::thumbnails() {
    // Writes the bytes to a file in m_files. A short write ends the program, and the local 8-bit
    // path is returned for MakeThumbnail.
    const auto write = [this](const char *name, const QByteArray &bytes) {
        const QString path = m_files.path() + QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", name);
        }
        return QFile::encodeName(path).toStdString();
    };
    // A wide red picture with a white stripe.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // Rows 40 to 59 of the 100 are white. Stretched to 200 pixels high, they cover rows 80 to 119,
    // so the centre (100,100) falls inside the stripe.
    for (int x = 0; x < 400; ++x) {
        for (int y = 40; y < 60; ++y) {
            wide.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    const QString widePath = m_files.path() + QStringLiteral("/wide.png");
    QVERIFY(wide.save(widePath));
    // The thumbnail is a 200 by 200 picture with an opaque black frame at its edges. Inside it,
    // row 20 comes from source row 10, which is red. White becomes transparent.
    const QImage thumb = MakeThumbnail(QFile::encodeName(widePath).toStdString());
    QCOMPARE(thumb.size(), QSize(200, 200));
    QCOMPARE(thumb.pixel(0, 0), qRgba(0, 0, 0, 255));
    QCOMPARE(thumb.pixel(199, 100), qRgba(0, 0, 0, 255));
    QCOMPARE(thumb.pixel(100, 199), qRgba(0, 0, 0, 255));
    QCOMPARE(qRed(thumb.pixel(100, 20)), 255); // stretched: red fills the top
    QCOMPARE(qAlpha(thumb.pixel(100, 20)), 255);
    QCOMPARE(qAlpha(thumb.pixel(100, 100)), 0); // white shows through

    // A broken file, a metafile and a picture that declares 30000 x 30000 pixels: the frame alone.
    QByteArray bomb;
    {
        // A valid 8 by 8 PNG is the starting point, so that only the declared size is false.
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::blue);
        QBuffer buffer(&bomb);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        // IHDR width and height (big-endian) at offsets 16 and 20, and the chunk's CRC over its
        // type and data (offsets 12 to 28) at 29.
        const char big[4] = {0, 0, 0x75, 0x30};
        bomb.replace(16, 4, big, 4);
        bomb.replace(20, 4, big, 4);
        // Bitwise CRC-32, as PNG chunks carry it: start from all ones, use the reflected
        // polynomial, invert at the end. It covers bytes 12 to 28, the 4 bytes of the chunk type
        // and the 13 bytes of IHDR data.
        quint32 crc = 0xFFFFFFFFu;
        for (int i = 12; i < 29; ++i) {
            crc ^= static_cast<quint8>(bomb[i]);
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        crc = ~crc;
        // The CRC is stored most significant byte first, as PNG stores every integer.
        const char crcBytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                                  static_cast<char>(crc >> 8), static_cast<char>(crc)};
        bomb.replace(29, 4, crcBytes, 4);
    }
    {
        QBuffer probe(&bomb);
        // The reader only reads the header here. Getting the full size back shows the changed
        // header passes the CRC check.
        QImageReader reader(&probe);
        QCOMPARE(reader.size(), QSize(30000, 30000)); // a sound header
    }
    // A PNG signature followed by garbage, 200 bytes of 0x01 under a metafile name, and the
    // oversized header. Each one must give the frame with nothing inside it.
    for (const std::string &path : {write("broken.png", "\x89PNG\r\n\x1a\n garbage"),
                                    write("picture.emf", QByteArray(200, '\x01')), write("bomb.png", bomb)}) {
        const QImage frame = MakeThumbnail(path);
        QCOMPARE(frame.size(), QSize(200, 200));
        QCOMPARE(frame.pixel(0, 0), qRgba(0, 0, 0, 255));
        QCOMPARE(frame.pixel(199, 199), qRgba(0, 0, 0, 255));
        QCOMPARE(qAlpha(frame.pixel(100, 100)), 0);
    }
}

void PreviewTest::quirksFixups() {
    struct Case {
        const char *in;
        const char *out;
    };
    // Bare hex colours gain "#" and bare font sizes gain "px". A named colour and "auto" stay as
    // they are, and text outside the style attribute is left alone even when it looks like a
    // style.
    const Case cases[] = {
        {R"(<p style="font-family:Arial;color:FF0000;font-size:12;">x)",
         R"(<p style="font-family:Arial;color:#FF0000;font-size:12px;">x)"},
        {R"(<span style="background-color:yellow;">)", R"(<span style="background-color:yellow;">)"},
        {R"(<span style="background-color:00ff00;">)", R"(<span style="background-color:#00ff00;">)"},
        {R"(<p style="color:auto;font-size:9999;">font-size:12; color:FF0000)",
         R"(<p style="color:auto;font-size:9999px;">font-size:12; color:FF0000)"},
    };
    for (const Case &c : cases) {
        QCOMPARE(toolkit::BrowserView::QuirksFixups(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

void PreviewTest::viewFetchesNothing() {
    // A page naming a picture beside it and a style sheet: the view reads the page and nothing else.
    const QString picture = m_files.path() + QStringLiteral("/beside.png");
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture));
    const QString page = m_files.path() + QStringLiteral("/page.html");
    {
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The page names a style sheet, an image by file URL and a link back to itself. None of
        // them may be loaded or followed.
        file.write(
            QStringLiteral("<Html><head><link rel=stylesheet href=\"x.css\"></head><body><img src=\"%1\">"
                           "<a href=\"%2\">link</a></body> </html>")
                .arg(QUrl::fromLocalFile(picture).toString(), QUrl::fromLocalFile(page).toString())
                .toUtf8());
    }
    toolkit::BrowserView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(view.Navigate(page));
    // Navigate has already read the whole file, so removing it at once must not change what is
    // shown.
    QVERIFY(QFile::remove(page)); // read whole at once: the file may go at once
    QTRY_COMPARE_WITH_TIMEOUT(view.Current(), toolkit::BrowserView::Showing::Html, 30000);
    const QTextDocument *document = view.HtmlPage()->SectionDocument(0);
    QVERIFY(document != nullptr);
    QVERIFY(document->toPlainText().contains(QLatin1String("link")));
    // A null resource means the image beside the page was never loaded into the section's
    // document.
    QVERIFY(document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture)).isNull());
    // A click on the link leads nowhere.
    const QTextBlock block = document->findBlock(document->toPlainText().indexOf(QLatin1String("link")));
    const QPointF onLink = document->documentLayout()->blockBoundingRect(block).center();
    QTest::mouseClick(view.HtmlPage()->viewport(), Qt::LeftButton, {}, onLink.toPoint());
    QCOMPARE(view.Location(), page);
    QCOMPARE(view.Current(), toolkit::BrowserView::Showing::Html);
    // Navigating again fails because the file is gone, and the page already shown is kept.
    QVERIFY(!view.Navigate(page)); // gone: the view keeps what it shows
    QCOMPARE(view.Current(), toolkit::BrowserView::Showing::Html);
}

// Calls action when watched is shown.
class OnShow : public QObject {
public:
    // The filter sits on the watched object for as long as this OnShow lives, so an object on the
    // stack watches only during its own scope.
    OnShow(QObject *watched, std::function<void()> action) : m_action(std::move(action)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show && m_action) {
            // The action is cleared before it runs, so it runs once even if it causes another
            // Show. Returning false lets the Show event go on.
            std::exchange(m_action, nullptr)();
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

void PreviewTest::nextOpensSavePageOnceTheRunHasEnded() {
    CKorvanelFilePreviewDlg *page = OpenPreview(Package(m_files.path(), "npoi__45690.docm"), 1);
    QVERIFY(page != nullptr);
    // Next shows while the run still removes the work folder: pressed then, it waits for the run.
    bool pressedWhileAlive = false;
    // This runs at the first Show of Next. It records whether the worker is still alive, then
    // presses Next, which must not open the save page yet.
    OnShow watch(Find<QWidget>(page, "IDC_BTN_NEXT"), [&] {
        pressedWhileAlive = page->Bridge().WorkerAlive();
        Click(page, "IDC_BTN_NEXT");
        QVERIFY(page->SaveFilesPage() == nullptr);
    });
    QVERIFY(WaitForEnd(page));
    QVERIFY(pressedWhileAlive);
    // The save page appears on its own once the run has ended, from the press made earlier.
    QTRY_VERIFY(page->SaveFilesPage() != nullptr);
    QVERIFY(page->SaveFilesPage()->isVisible());
    QVERIFY(!page->isVisible());
}

void PreviewTest::stopAnsweredNoLeavesFocusOnNext_data() {
    // One row for Standard and one for Advanced.
    AddRecoveryModeRows();
}

// Stop clicked and answered No keeps the focus while the run goes on. When the run ends, Next takes
// Stop's place and its focus: the focus would otherwise pass on to Close, where a Space asks to end
// the program.
void PreviewTest::stopAnsweredNoLeavesFocusOnNext() {
    QFETCH(int, mode);
    CKorvanelFilePreviewDlg *page = OpenPreview(Package(m_files.path(), "npoi__45690.docm"), mode,
                                                [](CKorvanelFilePreviewDlg *p, const QString &text) {
                                                    if (text == QLatin1String("Scanning....(1/6)")) {
                                                        // No is queued, so the run keeps going through to
                                                        // the success text.
                                                        ModalQueue::PushAnswer(toolkit::IDNO);
                                                        Click(p, "IDC_BTN_STOP");
                                                    }
                                                });
    QVERIFY(page != nullptr);
    QVERIFY(WaitForEnd(page));
    QCOMPARE(ModalQueue::Texts(), QStringList{QStringLiteral("Do you want to stop the running process?")});
    QCOMPARE(m_statuses.last(), kCompleted);
    page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page));
    QCOMPARE(page->focusWidget(), Find<QWidget>(page, "IDC_BTN_NEXT"));
    // With no widget given, QTest sends the key to the widget that has focus, which must be Next.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Space);
    QTRY_VERIFY(page->SaveFilesPage() != nullptr);
    // Space opened no second box, so it did not reach Close.
    QCOMPARE(ModalQueue::Texts().size(), 1);
}

// No work folder at all: each run says at once where and why, starts nothing, and sends the user
// nowhere else.
void PreviewTest::workFolderThatCannotBeMade() {
    const QString package = Package(m_files.path(), "npoi__45690.docm");
    // The guard restores TMPDIR on every way out, including a failed check that returns early.
    const QByteArray saved = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", saved); });
    const QString missing = m_files.path() + QStringLiteral("/missing");
    // A folder that does not exist, so making the work folder fails with ENOENT, and the expected
    // text names that folder and that error.
    qputenv("TMPDIR", QFile::encodeName(missing));
    const QString text =
        QStringLiteral("The work folder cannot be created in ") + missing + QStringLiteral(": ") +
        QString::fromLocal8Bit(std::strerror(ENOENT)) +
        QStringLiteral(".\nSet TMPDIR to a folder you may write to, then start the program again.");
    for (int mode : {1, 2}) {
        // Reset for each mode, because Texts() is compared whole for each run.
        ModalQueue::Reset();
        m_statuses.clear();
        CKorvanelFilePreviewDlg *page = OpenPreview(package, mode);
        QVERIFY(page != nullptr);
        QVERIFY(WaitForEnd(page));
        QCOMPARE(ModalQueue::Texts(), QStringList{text});
        QCOMPARE(ModalQueue::LastOwner(), page);
        // No status at all: the run stops before the first step.
        QCOMPARE(m_statuses, QStringList());
        QCOMPARE(theApp.m_bProcessRunning.load(), 0);
        QVERIFY(!Find<QWidget>(page, "IDC_STATIC_STATUS")->isVisible());
        QVERIFY(!Find<QWidget>(page, "IDC_BTN_STOP")->isVisible());
        QVERIFY(!Find<QWidget>(page, "IDC_PROGRESS")->isVisible());
        QVERIFY(Find<QWidget>(page, "IDC_BTN_NEXT")->isVisible());
        if (mode == 1) {
            QCOMPARE(page->BrowserView()->Current(), toolkit::BrowserView::Showing::Blank);
        } else {
            QCOMPARE(Lines(Find<toolkit::ListCtrl>(page, "IDC_LIST_LOG")), QStringList());
        }
        Click(page, "IDC_BTN_BACK");
        Click(m_main->RecoveryModePage(), "IDC_BTN_BACK");
    }
    // Both failed runs left no folder behind, not even the missing one.
    QVERIFY(!QFile::exists(missing));
}

// A source named like one of the work folder's own items, in any case, previews as the same bytes
// under a plain name do: the same page (Standard), the same log and pictures (Advanced).
void PreviewTest::sourceNamedLikeTheWorkFolderItems() {
    // The main page takes a path that holds ".dotm" anywhere.
    const QString folder = m_files.path() + QStringLiteral("/names.dotm/");
    QVERIFY(QDir().mkpath(folder));
    // Returns what the preview shows: the status, the thumbnails, then the section texts
    // (Standard) or the log (Advanced). A failure becomes a marker string, so the compare below
    // fails with a readable difference.
    const auto preview = [&](const QString &name, int mode) {
        const QString path = folder + name;
        if (!QFile::copy(Real("npoi__45690.docm"), path)) {
            return QStringList{QStringLiteral("cannot copy")};
        }
        // The copy is removed on every return, so the next name starts in a folder holding only
        // its own file.
        const auto remove = qScopeGuard([&] { QFile::remove(path); });
        CKorvanelFilePreviewDlg *page = OpenPreview(path, mode);
        if (page == nullptr || !WaitForEnd(page)) {
            return QStringList{QStringLiteral("no preview")};
        }
        // The status comes first, so expected.value(0) tells whether the plain run completed.
        QStringList shown{Find<QLabel>(page, "IDC_STATIC_STATUS")->text()};
        shown += Items(Find<QListWidget>(page, "IDC_LIST_THUMBNAILS"));
        if (mode == 1) {
            toolkit::BrowserView *view = page->BrowserView();
            // The sections are read only after layout completes. A section the view let go shows
            // as "<not kept>" in both lists.
            if (!QTest::qWaitFor(
                    [view] {
                        return view->Current() == toolkit::BrowserView::Showing::Html &&
                               view->HtmlPage()->LayoutComplete();
                    },
                    30000)) {
                return QStringList{QStringLiteral("no page")};
            }
            for (int i = 0; i < view->HtmlPage()->SectionCount(); ++i) {
                const QTextDocument *section = view->HtmlPage()->SectionDocument(i);
                shown.append(section != nullptr ? section->toPlainText() : QStringLiteral("<not kept>"));
            }
        } else {
            shown += Lines(Find<toolkit::ListCtrl>(page, "IDC_LIST_LOG"));
        }
        Click(page, "IDC_BTN_BACK");
        Click(m_main->RecoveryModePage(), "IDC_BTN_BACK");
        return shown;
    };
    for (int mode : {1, 2}) {
        // The plain name gives the reference result for this mode, and each odd name must give
        // exactly the same result.
        const QStringList expected = preview(QStringLiteral("plain.dotm"), mode);
        QCOMPARE(expected.value(0), kCompleted);
        for (const char *name : {"Sample.Dotm", "sample dotm", "Sample Dotm", "REC_DOTM", "temp.mht"}) {
            QVERIFY2(preview(QString::fromLatin1(name), mode) == expected, name);
        }
    }
    // None of the runs raised a message box.
    QVERIFY(ModalQueue::Texts().isEmpty());
}

// A test class declared in a .cpp file needs its own moc output included here for Q_OBJECT.
QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
