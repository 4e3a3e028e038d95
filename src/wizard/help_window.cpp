#include "wizard/help_window.h"

#include "toolkit/images.h"
#include "wizard/resource_ids.h"

#include <QIcon>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QPointer<HelpWindow> g_window;

} // namespace

HelpWindow::HelpWindow() {
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The title of the help file's own window.
    setWindowTitle(QStringLiteral("Korvanel Dotm Repair Help"));
    setWindowIcon(QIcon(toolkit::LoadImage(IDR_MAINFRAME)));
    m_browser = new QTextBrowser(this);
    // The pages link only to each other; nothing is fetched from outside.
    m_browser->setOpenExternalLinks(false);
    m_browser->setOpenLinks(true);
    // The pages' own colours (help.css), not the program's dark look.
    m_browser->setStyleSheet(QStringLiteral("QTextBrowser { background: #ffffff; color: #1d232b; border: 0; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(760, 560);
}

HelpWindow *HelpWindow::Show(const QUrl &page) {
    if (g_window.isNull()) {
        g_window = new HelpWindow;
    }
    g_window->m_browser->setSource(page);
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

HelpWindow *HelpWindow::Current() {
    return g_window;
}
