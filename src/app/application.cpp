#include "app/application.h"

#include "app/single_instance.h"
#include "platform/folder.h"
#include "toolkit/dialog.h"
#include "toolkit/look.h"
#include "toolkit/modal_queue.h"
#include "toolkit/ui_bridge.h"
#include "wizard/about_box.h"
#include "wizard/main_page.h"

#include <QApplication>
#include <QFile>

CKorvanelMSWordRepProjApp theApp;

namespace {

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
    CKorvanelMSWordRepProjDlg mainPage;
    mainPage.show();
    QApplication::exec();
    // However the loop ended, no page goes while its worker lives.
    toolkit::ServeUntilIdle();
    return 0;
}

int CKorvanelMSWordRepProjApp::ExitInstance() {
    return 0;
}

void CKorvanelMSWordRepProjApp::ShowHelpFile() {
    const QString path =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kHelpFileName);
    if (!platform::Exists(QFile::encodeName(path).toStdString())) {
        toolkit::ModalQueue::MessageBox(
            nullptr,
            QStringLiteral("Korvanel Dotm Recovery help file not found, please re-install the software."),
            toolkit::MB_OK | toolkit::MB_ICONINFORMATION);
        return;
    }
    toolkit::ModalQueue::OpenDocument(path);
}

void CKorvanelMSWordRepProjApp::ShowAboutBox() {
    CKorvanelAboutDlg about(ActivePage());
    about.exec();
}
