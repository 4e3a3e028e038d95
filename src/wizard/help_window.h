#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

// The program's own window for the help pages, for a desktop that can show neither the help file
// nor a web page: the HTML pages built from the help file's sources, in a text browser with a
// frame of its own. One at most; asking again brings it to the front at its first page.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // Shows page (a local file or a resource URL) in the help window, made when there is none.
    static HelpWindow *Show(const QUrl &page);
    // The open help window, or nullptr.
    static HelpWindow *Current();

    QTextBrowser *Browser() const { return m_browser; }

private:
    HelpWindow();

    QTextBrowser *m_browser = nullptr;
};
