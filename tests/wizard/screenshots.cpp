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
#include "wizard/save_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QPixmap>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

bool SaveImage(const QImage &image, const QString &folder, const QString &name) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool Save(QWidget &page, const QString &folder, const QString &name) {
    page.show();
    QApplication::processEvents();
    return SaveImage(page.grab().toImage(), folder, name);
}

// Runs the preview of package in mode (1 Standard, 2 Advanced) to its end and renders the page.
bool SavePreview(WizardPage &owner, const QString &package, int mode, const QString &folder,
                 const QString &name) {
    if (!QFileInfo::exists(package)) {
        std::fprintf(stderr, "no package %s\n", qPrintable(package));
        return false;
    }
    theApp.m_nFileMode = 1;
    theApp.m_nRecoveryMode = mode;
    theApp.m_strSourceFile = QFile::encodeName(package).toStdString();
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

// The save page before a save of package, during it (the file being processed, a step text and
// the progress bar) and at its end, with the final message box over the page.
bool SaveSavePages(WizardPage &owner, const QString &package, int mode, const QString &folder) {
    const QString source = QDir::tempPath() + QStringLiteral("/Documents/Quarterly report.dotm");
    const QString destination = QDir::tempPath() + QStringLiteral("/Repaired files");
    QDir().mkpath(destination);
    if (!QFile::exists(source) && !QFile::copy(package, source)) {
        std::fprintf(stderr, "no package %s\n", qPrintable(package));
        return false;
    }
    theApp.m_nFileMode = 1;
    theApp.m_nRecoveryMode = mode;
    theApp.m_strSourceFile = QFile::encodeName(source).toStdString();
    auto *page = new CKorvanelSaveFilesDlg(&owner);
    page->findChild<QLineEdit *>(QStringLiteral("IDC_EDIT_DESTINATION"))->setText(destination);
    bool ok = Save(*page, folder, QStringLiteral("save_page"));

    // During: a step of the document on the status line and the bar a good way along.
    QImage during;
    auto *bar = page->findChild<QProgressBar *>(QStringLiteral("IDC_PROGRESS"));
    auto *status = page->findChild<QLabel *>(QStringLiteral("IDC_STATIC_STATUS"));
    QObject::connect(bar, &QProgressBar::valueChanged, page, [&] {
        const double along =
            double(bar->value() - bar->minimum()) / std::max(1, bar->maximum() - bar->minimum());
        if (during.isNull() && along > 0.3 && status->text().contains(QLatin1String("/6)"))) {
            during = page->grab().toImage();
        }
    });
    // After: the final box over the page, then the box answered.
    QImage after;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (box == nullptr || !after.isNull()) {
            return;
        }
        after = page->grab().toImage();
        const QImage boxImage = box->grab().toImage();
        QPainter painter(&after);
        painter.drawImage((after.width() - boxImage.width()) / 2, (after.height() - boxImage.height()) / 2,
                          boxImage);
        painter.setPen(Qt::gray);
        painter.drawRect((after.width() - boxImage.width()) / 2, (after.height() - boxImage.height()) / 2,
                         boxImage.width() - 1, boxImage.height() - 1);
        painter.end();
        qobject_cast<QDialog *>(box)->accept();
    });
    poll.start(20);
    toolkit::ModalQueue::SetHeadless(false);
    page->OnBnClickedSave();
    QElapsedTimer waited;
    waited.start();
    while (page->IsBusy() && waited.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    toolkit::ModalQueue::SetHeadless(true);
    ok = !page->IsBusy() && ok;
    ok = SaveImage(during, folder, QStringLiteral("save_page_running")) && ok;
    ok = SaveImage(after, folder, QStringLiteral("save_page_done")) && ok;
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
    for (const char *name :
         {"Templates/Letterhead.dotm", "Templates/Invoice 2024.dotm", "Templates/Memo.DOTM",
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
                     QStringLiteral("preview_page_standard")) &&
         ok;
    ok = SavePreview(*recoveryMode, real + QStringLiteral("npoi__bug59058.docx"), 2, folder,
                     QStringLiteral("preview_page_advanced")) &&
         ok;
    ok = SaveSavePages(*recoveryMode, real + QStringLiteral("npoi__bug59058.docx"), 2, folder) && ok;
    return ok ? 0 : 1;
}
