// Renders every page and the About box into a folder as PNG files, one per page, named after it.
// Usage: wizard-screenshots OUTDIR (run offscreen with a private TMPDIR: pages remove the work
// folder when they open).

#include "app/application.h"
#include "toolkit/look.h"
#include "toolkit/modal_queue.h"
#include "wizard/about_box.h"
#include "wizard/file_list_page.h"
#include "wizard/help_window.h"
#include "wizard/main_page.h"
#include "wizard/preview_page.h"
#include "wizard/recovery_mode_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QUrl>

#include <cstdio>

namespace {

bool Save(QWidget &page, const QString &folder, const QString &name) {
    page.show();
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!page.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Runs the preview of package in mode (1 Standard, 2 Advanced) to its end and renders the page.
bool SavePreview(WizardPage &owner, const QString &package, int mode, const QString &folder, const QString &name) {
    if (!QFileInfo::exists(package)) {
        std::fprintf(stderr, "no package %s\n", qPrintable(package));
        return false;
    }
    theApp.m_nFileMode = 1;
    theApp.m_nRecoveryMode = mode;
    theApp.m_strSourceFile = package;
    auto *page = new CKorvanelFilePreviewDlg(&owner);
    page->show();
    QElapsedTimer waited;
    waited.start();
    while ((page->IsBusy() || (page->BrowserView() != nullptr && page->BrowserView()->Loading())) &&
           waited.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const bool ok = !page->IsBusy() && Save(*page, folder, name);
    toolkit::DeleteWhenIdle(page);
    return ok;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    toolkit::ApplyBlackLook(application);
    toolkit::ModalQueue::SetHeadless(true);

    bool ok = true;
    CKorvanelMSWordRepProjDlg mainPage;
    ok = Save(mainPage, folder, QStringLiteral("main_page")) && ok;
    auto *recoveryMode = new CKorvanelRecoveryModeDlg(&mainPage);
    ok = Save(*recoveryMode, folder, QStringLiteral("recovery_mode_page")) && ok;
    CKorvanelAboutDlg about(recoveryMode);
    ok = Save(about, folder, QStringLiteral("about_box")) && ok;
    about.hide();

    // The file-list page with a folder's search in its list.
    const QString documents = QDir::tempPath() + QStringLiteral("/Documents");
    for (const char *name : {"Templates/Letterhead.dotm", "Templates/Invoice 2024.dotm", "Templates/Memo.DOTM",
                             "Templates/Old/Quarterly report.dotm", "Templates/Old/Newsletter.Dotm",
                             "Templates/Shared/Department/Projects/Annual planning/Final versions/"
                             "Annual planning template with macros for every department.dotm"}) {
        const QString path = documents + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile(path).open(QIODevice::WriteOnly);
    }
    auto *fileList = new CKorvanelAddMultipleFilesDlg(recoveryMode);
    toolkit::ModalQueue::PushFolder(documents);
    fileList->OnBnClickedSearchFiles();
    while (fileList->IsBusy()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ok = Save(*fileList, folder, QStringLiteral("file_list_page")) && ok;
    // The help window, with the pages the program carries.
    HelpWindow *help = HelpWindow::Show(QUrl(QStringLiteral("qrc:/help/index.htm")));
    ok = Save(*help, folder, QStringLiteral("help_window")) && ok;
    // Previews of real packages with images and tables.
    const QString real = QStringLiteral(DOTM_CORPUS_DIR "/real/");
    ok = SavePreview(*recoveryMode, real + QStringLiteral("npoi__bug59058.docx"), 1, folder,
                     QStringLiteral("preview_page_standard")) && ok;
    ok = SavePreview(*recoveryMode, real + QStringLiteral("npoi__bug59058.docx"), 2, folder,
                     QStringLiteral("preview_page_advanced")) && ok;
    return ok ? 0 : 1;
}
