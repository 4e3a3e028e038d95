// dotm_preview_bench standard|advanced PACKAGE: opens the preview page on PACKAGE, offscreen, and
// times its run from the page's start to the run's end and (Standard) until the view shows the
// recovered page and has laid it out whole. The event loop runs from the page's start until then
// and one second beyond, with a 10 ms timer on the user-interface thread: the longest gap between
// its ticks is the longest step that thread took. Then the page is deleted, and that is timed too.
// Prints to stderr:
//   preview page: run X s, status "..."
//   view shows the page at X s          (Standard)
//   view laid out whole at X s          (Standard)
//   ui stall max N ms
//   page deleted in N ms
// Exit 0 when the run ended (and the view laid the page out), 1 when not, 2 on a usage error.

#include "app/application.h"
#include "toolkit/file_names.h"
#include "toolkit/browser_view.h"
#include "toolkit/look.h"
#include "toolkit/modal_queue.h"
#include "wizard/main_page.h"
#include "wizard/preview_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 kGiveUpMs = 600000;

double Seconds(qint64 ms) {
    return static_cast<double>(ms) / 1000.0;
}

} // namespace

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
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();

    auto *page = new CKorvanelFilePreviewDlg(&owner);
    // When each step starts, for a breakdown of the run.
    QObject::connect(page, &CKorvanelFilePreviewDlg::StatusChanged, [&clock](const QString &text) {
        std::fprintf(stderr, "  %7.3f s  %s\n", Seconds(clock.elapsed()), qPrintable(text));
    });
    qint64 run = -1;
    qint64 shown = -1;
    qint64 laidOut = -1;
    toolkit::BrowserView *view = standard ? page->BrowserView() : nullptr;
    if (view != nullptr) {
        QObject::connect(view, &toolkit::BrowserView::PageShown, [&] { shown = clock.elapsed(); });
        QObject::connect(view, &toolkit::BrowserView::LayoutCompleted, [&] { laidOut = clock.elapsed(); });
    }
    page->show();

    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (run < 0 && !page->IsBusy()) {
            run = clock.elapsed();
        }
        const bool viewDone = view == nullptr || laidOut >= 0 || (run >= 0 && !view->Loading() && shown < 0);
        if ((run >= 0 && viewDone) || clock.elapsed() > kGiveUpMs) {
            loop.quit();
        }
    });
    watch.start(10);
    loop.exec();
    watch.stop();
    // One second more, as a user would go on looking at the page.
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    ticker.stop();

    const QString status = page->findChild<QLabel *>(QStringLiteral("IDC_STATIC_STATUS"))->text();
    std::fprintf(stderr, "preview page: run %.3f s, status \"%s\"\n", Seconds(run), qPrintable(status));
    if (view != nullptr) {
        std::fprintf(stderr, "view shows the page at %.3f s\n", Seconds(shown));
        std::fprintf(stderr, "view laid out whole at %.3f s\n", Seconds(laidOut));
    }
    std::fprintf(stderr, "ui stall max %lld ms\n", static_cast<long long>(longestGap));
    QElapsedTimer deletion;
    deletion.start();
    delete page;
    std::fprintf(stderr, "page deleted in %lld ms\n", static_cast<long long>(deletion.elapsed()));
    const bool ended = run >= 0 && (view == nullptr || laidOut >= 0 || shown < 0);
    return ended ? 0 : 1;
}
