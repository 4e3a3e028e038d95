// dotm_preview_bench standard|advanced PACKAGE: opens the preview page on PACKAGE, offscreen, and
// times its run from the page's start to the run's end, and (Standard) until the view shows the
// recovered page. Prints to stderr; exit 0 when the run ended, 1 when it did not, 2 on a usage error.

#include "app/application.h"
#include "toolkit/file_names.h"
#include "toolkit/look.h"
#include "toolkit/modal_queue.h"
#include "wizard/main_page.h"
#include "wizard/preview_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 3 || (std::strcmp(argv[1], "standard") != 0 && std::strcmp(argv[1], "advanced") != 0)) {
        std::fprintf(stderr, "usage: dotm_preview_bench standard|advanced PACKAGE\n");
        return 2;
    }
    toolkit::ApplyBlackLook(application);
    toolkit::ModalQueue::SetHeadless(true);
    const bool standard = std::strcmp(argv[1], "standard") == 0;
    theApp.m_nFileMode = 1;
    theApp.m_nRecoveryMode = standard ? 1 : 2;
    theApp.m_strSourceFile = toolkit::AbsolutePath(argv[2]);

    CKorvanelMSWordRepProjDlg owner;
    QElapsedTimer clock;
    clock.start();
    auto *page = new CKorvanelFilePreviewDlg(&owner);
    // When each step starts, for a breakdown of the run.
    QObject::connect(page, &CKorvanelFilePreviewDlg::StatusChanged, [&clock](const QString &text) {
        std::fprintf(stderr, "  %7.3f s  %s\n", static_cast<double>(clock.nsecsElapsed()) / 1e9,
                     qPrintable(text));
    });
    page->show();
    while (page->IsBusy() && clock.elapsed() < 600000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const qint64 run = clock.elapsed();
    const bool ended = !page->IsBusy();
    qint64 shown = -1;
    if (standard && page->BrowserView() != nullptr) {
        while (page->BrowserView()->Loading() && clock.elapsed() < 600000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        shown = clock.elapsed();
    }
    const QString status = page->findChild<QLabel *>(QStringLiteral("IDC_STATIC_STATUS"))->text();
    std::fprintf(stderr, "preview page: run %.3f s", static_cast<double>(run) / 1000.0);
    if (shown >= 0) {
        std::fprintf(stderr, ", view shows the page at %.3f s", static_cast<double>(shown) / 1000.0);
    }
    std::fprintf(stderr, ", status \"%s\"\n", qPrintable(status));
    delete page;
    return ended ? 0 : 1;
}
