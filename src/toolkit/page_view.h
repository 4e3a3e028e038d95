#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QTextDocument;

namespace toolkit {

// A read-only HTML page of any size. The page is cut into sections (page_sections.h) that helper
// threads lay out one by one; the user-interface thread only places and paints laid-out sections,
// so no step of it grows with the page. Every section is measured once in the background; until
// then its height is estimated from its size and corrected as the measures come in, with what the
// user looks at kept in place. Only the sections on show and their neighbours stay laid out.
// A page is white with black text (the palette's Base and Text); it fetches nothing and has no
// links to follow.
class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Applied to each section's text before it is laid out; any thread.
    using TextFixups = QString (*)(const QString &html);

    explicit PageView(QWidget *parent = nullptr);
    // Returns at once: the layout of its pages is cancelled, never waited for.
    ~PageView() override;

    // Shows page (a whole HTML page as UTF-8), from its beginning. What the view shows stays until
    // the new page's first screen is laid out; then PageShown is emitted.
    void SetPage(QByteArray page, TextFixups fixups = nullptr);
    // A blank page, at once; a page still being laid out is dropped.
    void Clear();

    // Every section of the page on show has been measured: its height is exact.
    bool LayoutComplete() const;
    // The page on show: its sections (0 while it is still being cut), the document of section i
    // while it is kept laid out (null otherwise), the page's height in pixels as now known.
    int SectionCount() const;
    const QTextDocument *SectionDocument(int index) const;
    std::int64_t PageHeight() const;
    // The sections wholly or partly on show.
    std::pair<int, int> VisibleSections() const;

signals:
    // The page last set shows its first screen.
    void PageShown();
    // The page on show has been measured whole.
    void LayoutCompleted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct LayoutWidths {
        int full = 0;    // the view's width
        int withBar = 0; // the width left beside a vertical scroll bar
        int viewHeight = 0;
        bool operator==(const LayoutWidths &) const = default;
    };
    struct Page;
    struct SectionResult;
    class LayoutJob;
    friend class LayoutJob;

    std::unique_ptr<Page> StartPage(QByteArray page, TextFixups fixups);
    void OnSplit(std::uint64_t job, std::vector<std::size_t> sizes, bool whole);
    void OnSectionLaidOut(std::uint64_t job, SectionResult result);
    Page *PageOfJob(std::uint64_t job) const;
    // After a page's measures or kept sections changed: its places, then what it needs next.
    void Update(Page &page);
    void Place(Page &page) const;
    // The scroll bars for the page on show, keeping its anchor where the user left it.
    void UpdateScrollBars();
    void AskForSections(Page &page);
    bool FirstScreenReady(const Page &page) const;
    int ViewHeight() const;
    LayoutWidths Widths() const;

    std::unique_ptr<Page> m_page; // on show
    std::unique_ptr<Page> m_next; // being laid out, shown once its first screen is ready
    bool m_placing = false;
};

} // namespace toolkit
