#include "app/application.h"

#include "app/single_instance.h"
#include "app/work_folder.h"
#include "platform/folder.h"
#include "toolkit/desktop.h"
#include "toolkit/dialog.h"
#include "toolkit/look.h"
#include "toolkit/modal_queue.h"
#include "toolkit/ui_bridge.h"
#include "wizard/about_box.h"
#include "wizard/help_window.h"
#include "wizard/main_page.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

CKorvanelMSWordRepProjApp theApp;

namespace {

// After the loop, what is left of a quit's wait for a worker (toolkit::kQuitGrace before it).
constexpr std::chrono::milliseconds kEndGrace{200};

// The page the About box covers: the active one, else the page on show.
QWidget *ActivePage() {
    if (QWidget *active = QApplication::activeWindow()) {
        return active;
    }
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible() && qobject_cast<toolkit::Dialog *>(window) != nullptr) {
            return window;
        }
    }
    return nullptr;
}

// The help pages: the desktop's browser where it has one and it opens them, else the help window.
// Without installed pages, the window shows the copy the program carries.
void ShowHelpPages(const QString &folder) {
    const QString index = folder + QLatin1String(kHelpPagesFolder) + QStringLiteral("/index.htm");
    if (!QFileInfo(index).isFile()) {
        HelpWindow::Show(QUrl(QStringLiteral("qrc:/help/index.htm")));
        return;
    }
    const QUrl page = QUrl::fromLocalFile(index);
    toolkit::Desktop &desktop = toolkit::CurrentDesktop();
    if (!desktop.HasHandler(index)) {
        HelpWindow::Show(page);
        return;
    }
    desktop.Open(index, [page] { HelpWindow::Show(page); });
}

} // namespace

int CKorvanelMSWordRepProjApp::InitInstance(const CSingleInstanceMutex &mutex) {
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    toolkit::ApplyBlackLook(*application);
    // The main page's loop is the only loop and ends only on a confirmed Close, even while every
    // page is hidden or minimised.
    QApplication::setQuitOnLastWindowClosed(false);

    if (mutex.m_dwLastError == ERROR_ALREADY_EXISTS) {
        toolkit::ModalQueue::MessageBox(nullptr,
                                        QStringLiteral("Another instance of application is already running"),
                                        toolkit::MB_OK | toolkit::MB_ICONINFORMATION);
        return 0;
    }
    auto mainPage = std::make_unique<CKorvanelMSWordRepProjDlg>();
    mainPage->show();
    QApplication::exec();
    // However the loop ended, no page goes while its worker lives. A worker still inside a step
    // that does not poll the run flag (the rebuild, the zipper) ends with the process, which
    // leaves at once: its pages stay, the work folder it was in goes.
    if (!toolkit::ServeUntilIdle(kEndGrace)) {
        static_cast<void>(mainPage.release());
        CleanTempWorkFolder();
        const int code = ExitInstance();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return 0;
}

int CKorvanelMSWordRepProjApp::ExitInstance() {
    // No worker is left (the start-up served them out): a private work folder goes with the program.
    EndWorkFolderSession();
    return 0;
}

void CKorvanelMSWordRepProjApp::ShowHelpFile() {
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString path = folder + QLatin1String(kHelpFileName);
    if (!platform::Exists(QFile::encodeName(path).toStdString())) {
        toolkit::ModalQueue::MessageBox(
            nullptr,
            QStringLiteral("Korvanel Dotm Recovery help file not found, please re-install the software."),
            toolkit::MB_OK | toolkit::MB_ICONINFORMATION);
        return;
    }
    // Few desktops can show the help file: the user who asks for help still gets it.
    toolkit::Desktop &desktop = toolkit::CurrentDesktop();
    if (!desktop.HasHandler(path)) {
        ShowHelpPages(folder);
        return;
    }
    desktop.Open(path, [folder] { ShowHelpPages(folder); });
}

void CKorvanelMSWordRepProjApp::ShowAboutBox() {
    CKorvanelAboutDlg about(ActivePage());
    about.exec();
}
