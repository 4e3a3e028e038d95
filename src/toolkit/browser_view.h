#pragma once

#include <QByteArray>
#include <QPointer>
#include <QRect>
#include <QStackedWidget>
#include <QString>

class QLabel;
class QMovie;

namespace toolkit {

class PageView;

// The view inside SimpleBrowser: a blank page, the progress page (its animation playing) or an
// HTML page. Offline and silent: nothing is fetched, no script runs, links are not followed.
// Every key pressed or released in it moves on as Tab; right clicks and the context menu are
// swallowed. The animation plays only while the view is shown. Pages of any size are laid out
// by helper threads (PageView): the user-interface thread never waits for a layout, and deleting
// the view cancels one.
class BrowserView : public QStackedWidget {
    Q_OBJECT
public:
    enum class Showing { Blank, ProgressPage, Html };

    explicit BrowserView(QWidget *parent = nullptr);
    ~BrowserView() override;

    // Reads target whole at once (so the file may go right after) and shows it: "about:blank",
    // an .mht page (its first GIF part is played) or an HTML page (read as UTF-8). An HTML page is
    // laid out from memory by helper threads and shown, with PageShown, once its first screen is
    // ready; until then the view keeps what it shows. false when the file cannot be read (the view
    // keeps what it shows).
    bool Navigate(const QString &target);
    // The same with target's bytes, read by the caller (a worker need not hold this thread while a
    // large file is read).
    void Navigate(const QString &target, QByteArray bytes);

    Showing Current() const { return m_showing; }
    // The last target navigated to that could be read.
    QString Location() const { return m_location; }
    // true from the navigation to an HTML page until the page shows.
    bool Loading() const { return m_loading; }
    // The HTML page on show is laid out whole (its height is exact).
    bool LayoutComplete() const;
    PageView *HtmlPage() const { return m_page; }
    QMovie *Animation() const { return m_movie; }
    // Freezes the progress page's animation where it is: the work it stood for has ended.
    void StopAnimation();

    // What a browser's quirks mode reads into our preview's styles: a unitless font size is in
    // pixels and a colour of six (or three) hex digits is one without its "#". Only the view's copy
    // is changed, never the file.
    static QString QuirksFixups(const QString &html);

signals:
    // The HTML page last navigated to shows its first screen.
    void PageShown();
    // That page is laid out whole.
    void LayoutCompleted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void Guard(QWidget *widget);
    void ShowProgressPage(const QByteArray &mht);
    void ShowBlank();
    void OnPageShown();

    PageView *m_page = nullptr;
    QLabel *m_animation = nullptr;
    QMovie *m_movie = nullptr;
    Showing m_showing = Showing::Blank;
    QString m_location;
    bool m_loading = false;
};

// The browser view as the preview page holds it: made on request at a rectangle of its parent.
class SimpleBrowser {
public:
    // Makes the view at rect (the parent's client pixels), showing "about:blank". true when the view
    // exists.
    bool CreateBrowser(const QRect &rect, QWidget *parent);
    // Without a view, does nothing.
    void Navigate(const QString &target);
    BrowserView *View() const { return m_view.data(); }

private:
    QPointer<BrowserView> m_view;
};

} // namespace toolkit
