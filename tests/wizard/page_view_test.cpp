// The page view: how a page is cut into sections, that the sections look as one layout would,
// that the whole page can be scrolled through, and that a view may go while its layout runs.

#include "toolkit/browser_view.h"
#include "toolkit/look.h"
#include "toolkit/page_sections.h"
#include "toolkit/page_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <memory>
#include <string>
#include <vector>

using toolkit::PageSection;
using toolkit::PageView;
using toolkit::SectionLimits;

namespace {

// A row of four columns of wrapped text as the generated 48 MB document has them: one layout
// makes it a pixel wider than the page.
constexpr const char *kFourColumns =
    "<tr><td><p>caf\xC3\xA9 zeta zeta na\xC3\xAFve lambda zeta eta epsilon theta kappa zet"
    "a </p><p>gamma alpha gamma epsilon lambda delta kappa gamma beta gamma </p></td><td><"
    "p>lambda epsilon caf\xC3\xA9 beta delta epsilon beta lambda kappa iota </p></td><td><"
    "p>\xE2\x80\x99quoted\xE2\x80\x99 gamma iota \xE2\x80\x99quoted\xE2\x80\x99 eta alpha "
    "kappa zeta \xE2\x80\x99quoted\xE2\x80\x99 theta caf\xC3\xA9 na\xC3\xAFve </p><p>delta"
    " kappa theta \xE2\x80\x99quoted\xE2\x80\x99 delta </p></td><td><p>caf\xC3\xA9 beta \xE2\x80\x99q"
    "uoted\xE2\x80\x99 \xE2\x80\x99quoted\xE2\x80\x99 epsilon eta delta alpha caf\xC3\xA9 "
    "</p><p>iota theta beta eta kappa iota na\xC3\xAFve kappa </p></td></tr>";

// A page as the preview writer writes one: runs of styled paragraphs, some centred or underlined,
// empty paragraphs, and a table now and then.
std::string WriterPage(int paragraphs, bool tables = true) {
    std::string page = "<Html><body>";
    for (int i = 0; i < paragraphs; ++i) {
        if (tables && i % 40 == 39) {
            page += "<table border=1>" + std::string(kFourColumns) + "</table>";
            continue;
        }
        page += "<p style=\"font-family:Default;font-size:12;\">";
        page += i % 7 == 0 ? "<u><center>" : "";
        page += "Paragraph " + std::to_string(i) +
                " caf\xC3\xA9 &amp; more words to wrap a line or two in a narrow "
                "view, and a few more for good measure.";
        page += i % 7 == 0 ? "</center></u>" : "";
        page += i % 5 == 0 ? "<p>&nbsp;</p>" : "</p>";
    }
    return page + "</body> </html>";
}

void CheckCover(const std::string &page, const std::vector<PageSection> &sections) {
    QVERIFY(!sections.empty());
    QCOMPARE(sections.front().begin, std::size_t(0));
    QCOMPARE(sections.back().end, page.size());
    for (std::size_t i = 1; i < sections.size(); ++i) {
        QCOMPARE(sections[i].begin, sections[i - 1].end);
        QVERIFY(sections[i].begin < sections[i].end);
    }
}

// Every section on show is laid out.
bool OnShowLaidOut(const PageView &view) {
    const auto [first, last] = view.VisibleSections();
    for (int k = first; k <= last; ++k) {
        if (view.SectionDocument(k) == nullptr) {
            return false;
        }
    }
    return true;
}

QImage Render(PageView &view) {
    QApplication::processEvents();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class PageViewTest : public QObject {
    Q_OBJECT
private slots:
    // The program's own look: its style decides the scroll bar's width.
    void initTestCase() { toolkit::ApplyBlackLook(*qApp); }
    void sectionsMeetBetweenParagraphs();
    void largeElementsAreCutAndReopened();
    void textCutsKeepCharacters();
    void tagsAreReadAsTags();
    void sectionsLookAsOneLayout();
    void scrollingReachesTheEnd();
    void deletingDuringLayoutReturns();
    void browserViewTellsEachPageOnce();
};

void PageViewTest::sectionsMeetBetweenParagraphs() {
    const std::string page = WriterPage(3000);
    const std::vector<PageSection> sections = toolkit::SplitPage(page);
    CheckCover(page, sections);
    QVERIFY(sections.size() > 4);
    for (std::size_t i = 1; i < sections.size(); ++i) {
        const PageSection &s = sections[i];
        QVERIFY(s.reopen.empty() && sections[i - 1].close.empty());
        // Before a top-level paragraph, never at a table's edge.
        QVERIFY(page.compare(s.begin, 3, "<p ") == 0 || page.compare(s.begin, 3, "<p>") == 0);
        QVERIFY(page.rfind("</table>", s.begin) + 8 != s.begin);
        const SectionLimits limits;
        QVERIFY(s.begin - sections[i - 1].begin >= (i == 1 ? limits.first : limits.target));
    }
    // Cut a part at a time, as the view cuts a large page: the same sections.
    toolkit::PageSplitter splitter(page);
    std::vector<PageSection> parts;
    for (std::size_t upTo = 1; !splitter.CutUpTo(upTo, parts); upTo += 50000) {
    }
    QCOMPARE(parts.size(), sections.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        QCOMPARE(parts[i].begin, sections[i].begin);
    }
    // A small page is one section, as it was one layout.
    QCOMPARE(toolkit::SplitPage(WriterPage(20)).size(), std::size_t(1));
    QCOMPARE(toolkit::SplitPage("").size(), std::size_t(1));
}

void PageViewTest::largeElementsAreCutAndReopened() {
    const SectionLimits limits{.first = 64, .target = 64, .rowCut = 256, .hardCut = 1024};
    // One table of many rows: cut before rows, each piece a table of its own.
    std::string table = "<Html><body><table border=1>";
    for (int row = 0; row < 200; ++row) {
        table += "<tr><td><p>row " + std::to_string(row) + "</p></td></tr>";
    }
    table += "</table></body> </html>";
    std::vector<PageSection> sections = toolkit::SplitPage(table, limits);
    CheckCover(table, sections);
    QVERIFY(sections.size() > 3);
    for (std::size_t i = 1; i + 1 < sections.size(); ++i) {
        QCOMPARE(sections[i].reopen, std::string("<table border=1>"));
        QCOMPARE(sections[i - 1].close, std::string("</table>"));
        QCOMPARE(table.compare(sections[i].begin, 4, "<tr>"), 0);
    }
    QVERIFY(sections.back().close.empty());

    // One paragraph of tags and text: cut anywhere past the hard limit, the open elements closed and
    // opened again.
    std::string paragraph = "<p style=\"color:red;\"><span style=\"background-color:yellow;\"><u>";
    for (int i = 0; i < 400; ++i) {
        paragraph += "word<b>bold</b> ";
    }
    paragraph += "</u></span>";
    sections = toolkit::SplitPage(paragraph, limits);
    CheckCover(paragraph, sections);
    QVERIFY(sections.size() > 3);
    for (std::size_t i = 1; i < sections.size(); ++i) {
        QCOMPARE(sections[i].reopen.substr(0, 64),
                 std::string("<p style=\"color:red;\"><span style=\"background-color:yellow;\"><u>")
                     .substr(0, 64));
        QVERIFY(sections[i - 1].close.starts_with("</u></span></p>") ||
                sections[i - 1].close.starts_with("</b>"));
        QVERIFY(sections[i].end - sections[i].begin <= limits.hardCut + 16);
    }
}

void PageViewTest::textCutsKeepCharacters() {
    const SectionLimits limits{.first = 64, .target = 64, .rowCut = 256, .hardCut = 1000};
    struct Case {
        const char *name;
        std::string text;
    };
    std::string spaced;
    std::string wide;
    std::string entities;
    for (int i = 0; i < 2000; ++i) {
        spaced += "abcdefg ";
        wide += "\xE2\x80\x99"; // three bytes a character
        entities += "&amp;&#8217;";
    }
    const Case cases[] = {{"spaces", spaced}, {"characters", wide}, {"references", entities}};
    for (const Case &c : cases) {
        const std::string page = "<p>" + c.text + "</p>";
        const std::vector<PageSection> sections = toolkit::SplitPage(page, limits);
        CheckCover(page, sections);
        QVERIFY2(sections.size() > 5, c.name);
        for (std::size_t i = 1; i < sections.size(); ++i) {
            const std::size_t at = sections[i].begin;
            QVERIFY2(sections[i - 1].close == "</p>" && sections[i].reopen == "<p>", c.name);
            QVERIFY2((static_cast<unsigned char>(page[at]) & 0xC0) != 0x80, c.name);
            if (c.text == spaced) {
                QVERIFY2(page[at - 1] == ' ', c.name);
            }
            if (c.text == entities) {
                QVERIFY2(page[at] == '&', c.name);
            }
        }
    }
}

void PageViewTest::tagsAreReadAsTags() {
    const SectionLimits limits{.first = 16, .target = 16, .rowCut = 64, .hardCut = 4096};
    // Paragraph tags inside a comment or a script are no boundaries; a lone "<" is text.
    std::string page = "<p>start</p><!-- <p>not a paragraph</p> ";
    page += std::string(200, 'c') + " --><script>";
    page += std::string(200, 's') + "<p>still script</p></script><p>a < b, c <= d, <3</p>";
    page += "<P STYLE=\"x\">upper case</P><p>last";
    const std::vector<PageSection> sections = toolkit::SplitPage(page, limits);
    CheckCover(page, sections);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < sections.size(); ++i) {
        cuts.push_back(sections[i].begin);
        QVERIFY(sections[i].reopen.empty());
    }
    const std::vector<std::size_t> expected{page.find("<p>a <"), page.find("<P STYLE"), page.find("<p>last")};
    QCOMPARE(cuts, expected);

    // Unclosed tags and a flood of "<" end in linear time, as text.
    const std::string flood = "<p>" + std::string(1 << 20, '<') + std::string(1 << 16, '>');
    CheckCover(flood, toolkit::SplitPage(flood));
    const std::string unclosed = "<p>" + std::string(1 << 20, '<') + "a";
    CheckCover(unclosed, toolkit::SplitPage(unclosed));
}

void PageViewTest::sectionsLookAsOneLayout() {
    const std::string page = WriterPage(1500);
    QVERIFY(toolkit::SplitPage(page).size() > 3);
    PageView view;
    QPalette white = view.palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    view.setPalette(white);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(502, 320);
    view.show();
    QSignalSpy shown(&view, &PageView::PageShown);
    QSignalSpy complete(&view, &PageView::LayoutCompleted);
    view.SetPage(QByteArray::fromStdString(page), &toolkit::BrowserView::QuirksFixups);
    QVERIFY(complete.wait(60000) || !complete.isEmpty());
    QCOMPARE(shown.count(), 1);

    // The same page laid out whole, as a text browser beside a scroll bar lays it out.
    QTextDocument whole;
    whole.setDefaultFont(view.font());
    whole.setHtml(toolkit::BrowserView::QuirksFixups(QString::fromStdString(page)));
    whole.setTextWidth(view.viewport()->width());
    QCOMPARE(view.PageHeight(), static_cast<std::int64_t>(std::ceil(whole.size().height())));
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0); // nothing wider than the view

    QScrollBar *bar = view.verticalScrollBar();
    for (const int top : {0, 5000, bar->maximum() / 3, bar->maximum() / 2 + 7, bar->maximum()}) {
        bar->setValue(top);
        QTRY_VERIFY(OnShowLaidOut(view));
        QImage expected(view.viewport()->size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.translate(0, -bar->value());
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette = view.palette();
            context.clip = QRectF(0, bar->value(), expected.width(), expected.height());
            whole.documentLayout()->draw(&painter, context);
        }
        QVERIFY2(Render(view) == expected, qPrintable(QString::number(top)));
    }
}

void PageViewTest::scrollingReachesTheEnd() {
    const std::string page = WriterPage(6000, false);
    PageView view;
    view.resize(502, 320);
    view.show();
    QSignalSpy shown(&view, &PageView::PageShown);
    QSignalSpy complete(&view, &PageView::LayoutCompleted);
    view.SetPage(QByteArray::fromStdString(page));
    QVERIFY(shown.wait(60000));
    // Straight to the end while the rest is still being measured: the estimates move it, the end
    // stays reachable.
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY(complete.wait(60000) || !complete.isEmpty());
    bar->setValue(bar->maximum());
    const int last = view.SectionCount() - 1;
    QTRY_VERIFY(view.SectionDocument(last) != nullptr);
    QCOMPARE(view.VisibleSections().second, last);
    QVERIFY(view.SectionDocument(last)->toPlainText().contains(QStringLiteral("Paragraph 5999 ")));
    QCOMPARE(bar->value() + view.viewport()->height(), view.PageHeight());
    // Far sections are let go: only those around the view stay laid out.
    QVERIFY(view.SectionDocument(0) == nullptr);
}

void PageViewTest::deletingDuringLayoutReturns() {
    const QByteArray page = QByteArray::fromStdString(WriterPage(40000));
    // Gone before the page is cut, while it is measured after its first screen showed, and while
    // a third page is laid out again for a new width.
    for (int step = 0; step < 3; ++step) {
        auto view = std::make_unique<toolkit::BrowserView>();
        view->resize(502, 320);
        view->show();
        QSignalSpy shown(view.get(), &toolkit::BrowserView::PageShown);
        view->Navigate(QStringLiteral("first.html"), page);
        if (step >= 1) {
            QVERIFY(shown.wait(60000));
        }
        if (step == 2) {
            view->Navigate(QStringLiteral("second.html"), page);
            view->Navigate(QStringLiteral("about:blank"));
            view->Navigate(QStringLiteral("third.html"), page);
            QVERIFY(shown.wait(60000));
            view->resize(400, 300); // laid out again at the new width
        }
        view.reset(); // returns at once; the helpers drop their work
        QTest::qWait(50);
    }
}

void PageViewTest::browserViewTellsEachPageOnce() {
    toolkit::BrowserView view;
    view.resize(502, 320);
    view.show();
    QSignalSpy shown(&view, &toolkit::BrowserView::PageShown);
    QSignalSpy complete(&view, &toolkit::BrowserView::LayoutCompleted);
    // A page of one section is shown laid out whole; one of many is measured after it shows.
    for (const int paragraphs : {20, 3000}) {
        shown.clear();
        complete.clear();
        view.Navigate(QStringLiteral("page.html"), QByteArray::fromStdString(WriterPage(paragraphs)));
        QVERIFY(complete.wait(60000) || !complete.isEmpty());
        QVERIFY(view.LayoutComplete());
        QTest::qWait(100);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(complete.count(), 1);
    }
}

QTEST_MAIN(PageViewTest)
#include "page_view_test.moc"
