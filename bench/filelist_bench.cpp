// Times the file-list page's Search files on a folder: the walk, the list and the page's visits
// from the worker, until the page is at rest again.
// Usage: QT_QPA_PLATFORM=offscreen TMPDIR=$(mktemp -d) dotm_filelist_bench FOLDER
// (the page removes the work folder when it opens: give it a temporary directory of its own).

#include "toolkit/modal_queue.h"
#include "wizard/file_list_page.h"
#include "wizard/main_page.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    toolkit::ModalQueue::SetHeadless(true);
    CKorvanelMSWordRepProjDlg mainPage;
    auto *page = new CKorvanelAddMultipleFilesDlg(&mainPage);
    page->show();
    toolkit::ModalQueue::PushFolder(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer timer;
    timer.start();
    page->OnBnClickedSearchFiles();
    while (page->IsBusy()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("search: %lld ms, %lld files listed, %d found\n", static_cast<long long>(timer.elapsed()),
                static_cast<long long>(page->FileListSnapshot().size()), page->FoundFileCount());
    return 0;
}
