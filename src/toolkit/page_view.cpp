#include "toolkit/page_view.h"

#include "toolkit/page_sections.h"

#include <QAbstractEventDispatcher>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace toolkit {
namespace {

// A page that fetches nothing: no image, style sheet or other resource is loaded from anywhere.
class OfflineDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// Made on a helper thread, then handed to the user-interface thread, where its last owner goes.
using SharedDocument = std::shared_ptr<QTextDocument>;

// As far as a text browser scrolls for one step of the wheel or an arrow.
constexpr int kSingleStep = 20;
// Height per byte of a section nobody has measured yet, until the first measures tell better.
constexpr double kFirstGuess = 0.25;
// Sections kept laid out on either side of those on show.
constexpr int kKeptAround = 1;
// Sections dropped only this far from those on show, so that a small scroll lays out nothing.
constexpr int kDropBeyond = 2;
// The page is cut this far before the first sections go to be laid out, then this much at a time.
constexpr std::size_t kFirstCut = 64 * 1024;
constexpr std::size_t kNextCuts = 4 * 1024 * 1024;

// The layout of a document leaves a timer of its own running for a moment. A document moved to
// another thread with a timer leaves the timer's move pending there, and that is lost, with its
// memory, should the document go first: the timer runs out here, before the move.
void SettleTimers(QTextDocument &document) {
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    const auto running = [&] {
        return !dispatcher->registeredTimers(&document).isEmpty() ||
               !dispatcher->registeredTimers(document.documentLayout()).isEmpty();
    };
    for (int pass = 0; dispatcher != nullptr && pass < 8 && running(); ++pass) {
        dispatcher->processEvents(QEventLoop::AllEvents);
    }
}

int LayoutThreads() {
    return std::clamp(QThread::idealThreadCount() / 2, 1, 3);
}

std::uint64_t NextPageId() {
    static std::uint64_t id = 0; // user-interface thread only
    return ++id;
}

} // namespace

namespace {

// What the layout of a section tells about it.
struct SectionMetrics {
    qreal height = 0;
    qreal width = 0;
    // The root frame's margins, the first block's top margin and the last block's bottom margin:
    // a page laid out whole collapses the two paragraph margins where two sections meet.
    qreal frameTop = 0;
    qreal frameBottom = 0;
    qreal firstTop = 0;
    qreal lastBottom = 0;
    // It could not be laid out (out of memory): it stays blank.
    bool failed = false;
};

struct SectionInfo {
    std::size_t bytes = 0;
    bool measured = false;
    SectionMetrics metrics;
};

} // namespace

struct PageView::SectionResult {
    int index = 0;
    SectionMetrics metrics;
    // Only when the view asked for the section.
    SharedDocument document;
};

// The work shared by a page and the helper threads that cut and lay it out. The view may go at any
// time: it cancels the job and never waits; each helper ends after the section in its hands, and
// the job goes with the last of them.
class PageView::LayoutJob : public std::enable_shared_from_this<LayoutJob> {
public:
    using Widths = LayoutWidths;

    LayoutJob(std::uint64_t id, QByteArray page, TextFixups fixups, const QFont &font, Widths widths,
              PageView *target)
        : m_id(id), m_page(std::move(page)), m_fixups(fixups), m_font(font), m_widths(widths),
          m_home(target->thread()), m_target(target) {}

    const QByteArray &Bytes() const { return m_page; }
    TextFixups Fixups() const { return m_fixups; }

    // User-interface thread.
    void Start() {
        const std::lock_guard lock(m_mutex);
        Launch(true);
    }
    void Cancel() {
        m_cancelled.store(true);
        const std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }
    // The sections the view wants laid out and handed over, most wanted first.
    void Want(std::vector<int> sections) {
        const std::lock_guard lock(m_mutex);
        m_wanted = std::move(sections);
        LaunchHelpers();
    }

private:
    // What a helper takes on: a section, laid out to be kept or only measured.
    struct Task {
        int index = 0;
        const PageSection *section = nullptr;
        bool keep = false;
        bool alone = false; // the page's only section
    };

    // With the lock held.
    void Launch(bool split) {
        if (!split) {
            ++m_helpers;
        }
        QThreadPool::globalInstance()->start([self = shared_from_this(), split] { self->Work(split); });
    }

    // With the lock held: as many helpers as there is work for, up to the limit.
    void LaunchHelpers() {
        const std::size_t free = m_sections.size() - std::min(m_sections.size(), m_nextMeasure);
        std::size_t work = free;
        for (int index : m_wanted) {
            work += m_inFlight.count(index) == 0 ? 1 : 0;
        }
        while (m_target != nullptr && m_helpers < LayoutThreads() && work > 0) {
            Launch(false);
            --work;
        }
    }

    void Work(bool split) {
        if (split) {
            Split(); // the sections are cut while helpers lay out those already cut
        }
        Task task;
        while (Next(task, !split)) {
            SectionResult result;
            result.index = task.index;
            try {
                LayOut(*task.section, task.keep, task.alone, result);
            } catch (...) {
                // Out of memory for this section: it stays blank, the page goes on.
                result = SectionResult{};
                result.index = task.index;
                result.metrics.failed = true;
            }
            Deliver(std::move(result));
        }
    }

    void Split() {
        PageSplitter splitter(std::string_view(m_page.constData(), static_cast<std::size_t>(m_page.size())));
        std::size_t upTo = kFirstCut;
        bool done = false;
        while (!done && !m_cancelled.load()) {
            std::vector<PageSection> cut;
            done = splitter.CutUpTo(upTo, cut);
            upTo += kNextCuts;
            std::vector<std::size_t> sizes;
            sizes.reserve(cut.size());
            for (const PageSection &section : cut) {
                sizes.push_back(section.end - section.begin);
            }
            const std::lock_guard lock(m_mutex);
            if (m_target == nullptr) {
                return;
            }
            for (PageSection &section : cut) {
                m_sections.push_back(std::move(section));
            }
            m_taken.resize(m_sections.size(), false);
            m_cutWhole = done;
            PageView *target = m_target;
            QMetaObject::invokeMethod(
                target,
                [target, id = m_id, sizes = std::move(sizes), done]() mutable {
                    target->OnSplit(id, std::move(sizes), done);
                },
                Qt::QueuedConnection);
            LaunchHelpers();
        }
    }

    // The next section to lay out: a wanted one first, else the next one nobody has measured. When
    // there is none, a counted helper leaves the count under the same lock, so that a section wanted
    // from then on launches another helper rather than waiting for one that is ending.
    bool Next(Task &task, bool counted) {
        const std::lock_guard lock(m_mutex);
        if (TakeNext(task)) {
            return true;
        }
        if (counted) {
            --m_helpers;
        }
        return false;
    }

    // With the lock held.
    bool TakeNext(Task &task) {
        if (m_cancelled.load()) {
            return false;
        }
        task.alone = m_cutWhole && m_sections.size() == 1;
        for (int wanted : m_wanted) {
            if (static_cast<std::size_t>(wanted) < m_sections.size() && m_inFlight.insert(wanted).second) {
                m_taken[static_cast<std::size_t>(wanted)] = true;
                task.index = wanted;
                task.section = &m_sections[static_cast<std::size_t>(wanted)];
                task.keep = true;
                return true;
            }
        }
        while (m_nextMeasure < m_sections.size() && m_taken[m_nextMeasure]) {
            ++m_nextMeasure;
        }
        if (m_nextMeasure >= m_sections.size()) {
            return false;
        }
        task.index = static_cast<int>(m_nextMeasure);
        task.section = &m_sections[m_nextMeasure];
        task.keep = false;
        m_taken[m_nextMeasure++] = true;
        return true;
    }

    void LayOut(const PageSection &section, bool keep, bool alone, SectionResult &result) const {
        QByteArray html;
        html.reserve(static_cast<qsizetype>(section.reopen.size() + (section.end - section.begin) +
                                            section.close.size()));
        html.append(section.reopen.data(), static_cast<qsizetype>(section.reopen.size()));
        html.append(m_page.constData() + section.begin, static_cast<qsizetype>(section.end - section.begin));
        html.append(section.close.data(), static_cast<qsizetype>(section.close.size()));
        QString text = QString::fromUtf8(html);
        html.clear();
        if (m_fixups != nullptr) {
            text = m_fixups(text);
        }
        auto document = std::make_unique<OfflineDocument>();
        document->setUndoRedoEnabled(false);
        document->setDefaultFont(m_font);
        document->setHtml(text);
        text.clear();
        // A page of one section takes the whole width unless it is higher than the view, as a
        // text browser lays it out; every longer page has the vertical scroll bar.
        document->setTextWidth(alone ? m_widths.full : m_widths.withBar);
        QSizeF size = document->size();
        if (alone && size.height() > m_widths.viewHeight && m_widths.withBar != m_widths.full) {
            document->setTextWidth(m_widths.withBar);
            size = document->size();
        }
        SectionMetrics &metrics = result.metrics;
        metrics.height = size.height();
        // A line as wide as the page is one pixel wider, for the cursor a text browser never
        // scrolls to: only what is wider than that takes the horizontal scroll bar.
        metrics.width = size.width() > document->textWidth() + 1 ? size.width() : document->textWidth();
        const QTextFrameFormat frame = document->rootFrame()->frameFormat();
        metrics.frameTop = frame.topMargin();
        metrics.frameBottom = frame.bottomMargin();
        metrics.firstTop = document->begin().blockFormat().topMargin();
        metrics.lastBottom = document->lastBlock().blockFormat().bottomMargin();
        if (keep) {
            SettleTimers(*document);
            result.document = SharedDocument(document.release());
        }
    }

    void Deliver(SectionResult result) {
        const std::lock_guard lock(m_mutex);
        m_inFlight.erase(result.index);
        std::erase(m_wanted, result.index);
        if (m_target == nullptr) {
            return; // the document (still this thread's) goes here
        }
        if (result.document) {
            result.document->moveToThread(m_home);
        }
        PageView *target = m_target;
        QMetaObject::invokeMethod(
            target,
            [target, id = m_id, result = std::move(result)]() mutable {
                target->OnSectionLaidOut(id, std::move(result));
            },
            Qt::QueuedConnection);
    }

    const std::uint64_t m_id;
    const QByteArray m_page;
    const TextFixups m_fixups;
    const QFont m_font;
    const Widths m_widths;
    QThread *const m_home;
    std::atomic<bool> m_cancelled{false};

    std::mutex m_mutex;
    // Cleared when the view lets go; a result is posted to it only under the lock.
    PageView *m_target;
    // Appended under the lock as they are cut; a section once there never changes or moves.
    std::deque<PageSection> m_sections;
    bool m_cutWhole = false;
    std::vector<bool> m_taken;
    std::size_t m_nextMeasure = 0;
    std::vector<int> m_wanted;
    std::set<int> m_inFlight;
    int m_helpers = 0;
};

struct PageView::Page {
    ~Page() {
        if (job) {
            job->Cancel();
        }
    }

    std::uint64_t id = 0;
    LayoutWidths widths;
    std::shared_ptr<LayoutJob> job;
    // Some sections are known; all are.
    bool split = false;
    bool cutWhole = false;
    // The page's bytes, and those cut into the sections known.
    double bytes = 0;
    double cutBytes = 0;
    std::vector<SectionInfo> sections;
    // Where each section starts, and the page's height last.
    std::vector<qreal> origins{0.0};
    std::map<int, SharedDocument> kept;
    int measured = 0;
    double measuredBytes = 0;
    double measuredHeight = 0;
    qreal width = 0;
    // What the user looks at: a section and how far into it the view's top is.
    int anchorSection = 0;
    qreal anchorOffset = 0;
    bool completeAnnounced = false;
};

PageView::PageView(QWidget *parent) : QAbstractScrollArea(parent) {
    verticalScrollBar()->setSingleStep(kSingleStep);
    horizontalScrollBar()->setSingleStep(kSingleStep);
    setFocusPolicy(Qt::StrongFocus);
}

PageView::~PageView() = default;

void PageView::SetPage(QByteArray page, TextFixups fixups) {
    m_next = StartPage(std::move(page), fixups);
}

void PageView::Clear() {
    m_next.reset();
    m_page.reset();
    UpdateScrollBars();
    viewport()->update();
}

std::unique_ptr<PageView::Page> PageView::StartPage(QByteArray bytes, TextFixups fixups) {
    auto page = std::make_unique<Page>();
    page->id = NextPageId();
    page->widths = Widths();
    page->bytes = static_cast<double>(bytes.size());
    page->job = std::make_shared<LayoutJob>(page->id, std::move(bytes), fixups, font(), page->widths, this);
    page->job->Start();
    return page;
}

bool PageView::LayoutComplete() const {
    return m_page != nullptr && m_page->cutWhole &&
           m_page->measured == static_cast<int>(m_page->sections.size());
}

int PageView::SectionCount() const {
    return m_page == nullptr ? 0 : static_cast<int>(m_page->sections.size());
}

const QTextDocument *PageView::SectionDocument(int index) const {
    if (m_page == nullptr) {
        return nullptr;
    }
    const auto it = m_page->kept.find(index);
    return it == m_page->kept.end() ? nullptr : it->second.get();
}

std::int64_t PageView::PageHeight() const {
    return m_page == nullptr ? 0 : static_cast<std::int64_t>(std::ceil(m_page->origins.back()));
}

PageView::Page *PageView::PageOfJob(std::uint64_t job) const {
    if (m_next != nullptr && m_next->id == job) {
        return m_next.get();
    }
    if (m_page != nullptr && m_page->id == job) {
        return m_page.get();
    }
    return nullptr;
}

PageView::LayoutWidths PageView::Widths() const {
    LayoutWidths widths;
    widths.full = std::max(1, width() - 2 * frameWidth());
    widths.withBar = std::max(
        1, widths.full - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()));
    widths.viewHeight = std::max(1, height() - 2 * frameWidth());
    return widths;
}

int PageView::ViewHeight() const {
    return std::max(1, viewport()->height());
}

namespace {

// The top of the view in page's pixels, from where the user looks.
qreal TopOf(const std::vector<qreal> &origins, int section, qreal offset) {
    const auto last = static_cast<int>(origins.size()) - 2;
    if (last < 0) {
        return 0;
    }
    section = std::clamp(section, 0, last);
    const qreal span =
        origins[static_cast<std::size_t>(section) + 1] - origins[static_cast<std::size_t>(section)];
    return origins[static_cast<std::size_t>(section)] +
           std::clamp(offset, qreal(0), std::max(qreal(0), span));
}

// The sections [first, last] that meet [top, top + height).
std::pair<int, int> SectionsIn(const std::vector<qreal> &origins, qreal top, qreal height) {
    const auto count = static_cast<int>(origins.size()) - 1;
    if (count <= 0) {
        return {0, -1};
    }
    const auto sectionAt = [&](qreal y) {
        const auto it = std::upper_bound(origins.begin(), origins.begin() + count, y);
        return std::max(0, static_cast<int>(it - origins.begin()) - 1);
    };
    const int first = sectionAt(top);
    int last = sectionAt(std::nextafter(top + height, top));
    return {first, std::max(first, last)};
}

} // namespace

void PageView::Place(Page &page) const {
    const std::size_t count = page.sections.size();
    page.origins.assign(count + 1, 0);
    const double perByte = page.measuredBytes > 0 ? page.measuredHeight / page.measuredBytes : kFirstGuess;
    qreal y = 0;
    for (std::size_t k = 0; k < count; ++k) {
        page.origins[k] = y;
        const SectionInfo &section = page.sections[k];
        if (!section.measured) {
            y += static_cast<qreal>(section.bytes) * perByte;
            continue;
        }
        const SectionMetrics &own = section.metrics;
        if (k + 1 == count) {
            y += own.height;
            continue;
        }
        // Where the next section's first paragraph goes: one paragraph margin below this one's
        // last paragraph (the larger of the two, as in one layout).
        const SectionInfo &next = page.sections[k + 1];
        const qreal nextTop = next.measured ? next.metrics.firstTop : own.lastBottom;
        const qreal nextFrame = next.measured ? next.metrics.frameTop : own.frameTop;
        const qreal advance = own.height - own.frameBottom + std::max(own.lastBottom, nextTop) - nextFrame;
        y += std::max(qreal(0), advance);
    }
    // What is not cut yet, at the same height per byte.
    y += std::max(0.0, page.bytes - page.cutBytes) * perByte;
    page.origins[count] = y;
}

bool PageView::FirstScreenReady(const Page &page) const {
    if (!page.split) {
        return false;
    }
    const qreal top = TopOf(page.origins, page.anchorSection, page.anchorOffset);
    const auto [first, last] = SectionsIn(page.origins, top, ViewHeight());
    for (int k = first; k <= last; ++k) {
        const SectionInfo &section = page.sections[static_cast<std::size_t>(k)];
        if (!section.measured || (page.kept.count(k) == 0 && !section.metrics.failed)) {
            return false;
        }
    }
    return true;
}

std::pair<int, int> PageView::VisibleSections() const {
    if (m_page == nullptr) {
        return {0, -1};
    }
    return SectionsIn(m_page->origins, verticalScrollBar()->value(), ViewHeight());
}

void PageView::AskForSections(Page &page) {
    if (!page.split || page.sections.empty()) {
        return;
    }
    const qreal top = &page == m_page.get() ? verticalScrollBar()->value()
                                            : TopOf(page.origins, page.anchorSection, page.anchorOffset);
    const auto [first, last] = SectionsIn(page.origins, top, ViewHeight());
    const int count = static_cast<int>(page.sections.size());
    std::vector<int> wanted;
    const auto want = [&](int k) {
        if (k >= 0 && k < count && page.kept.count(k) == 0 &&
            !page.sections[static_cast<std::size_t>(k)].metrics.failed) {
            wanted.push_back(k);
        }
    };
    for (int k = first; k <= last; ++k) {
        want(k);
    }
    for (int d = 1; d <= kKeptAround; ++d) {
        want(last + d);
        want(first - d);
    }
    for (auto it = page.kept.begin(); it != page.kept.end();) {
        if (it->first < first - kDropBeyond || it->first > last + kDropBeyond) {
            it = page.kept.erase(it);
        } else {
            ++it;
        }
    }
    page.job->Want(std::move(wanted));
}

void PageView::OnSplit(std::uint64_t job, std::vector<std::size_t> sizes, bool whole) {
    Page *page = PageOfJob(job);
    if (page == nullptr) {
        return;
    }
    page->split = true;
    page->cutWhole = whole;
    for (const std::size_t bytes : sizes) {
        page->sections.push_back(SectionInfo{});
        page->sections.back().bytes = bytes;
        page->cutBytes += static_cast<double>(bytes);
    }
    Update(*page);
}

void PageView::OnSectionLaidOut(std::uint64_t job, SectionResult result) {
    Page *page = PageOfJob(job);
    if (page == nullptr || result.index < 0 || result.index >= static_cast<int>(page->sections.size())) {
        return;
    }
    SectionInfo &section = page->sections[static_cast<std::size_t>(result.index)];
    if (!section.measured) {
        ++page->measured;
        page->measuredBytes += static_cast<double>(section.bytes);
        page->measuredHeight += result.metrics.height;
    }
    section.measured = true;
    section.metrics = result.metrics;
    page->width = std::max(page->width, result.metrics.width);
    if (result.document) {
        page->kept[result.index] = std::move(result.document);
    }
    // What is on show changes only when the section is: the sections above move with the anchor.
    const auto [first, last] = VisibleSections();
    const bool onShow = page == m_page.get() && result.index >= first && result.index <= last;
    Update(*page);
    if (onShow) {
        viewport()->update();
    }
}

void PageView::Update(Page &page) {
    Place(page);
    bool shown = false;
    if (&page == m_next.get()) {
        if (!FirstScreenReady(page)) {
            AskForSections(page);
            return;
        }
        m_page = std::move(m_next); // the page shown before goes, its layout cancelled
        shown = true;
        viewport()->update();
    }
    UpdateScrollBars();
    AskForSections(*m_page);
    bool complete = false;
    if (!m_page->completeAnnounced && LayoutComplete()) {
        m_page->completeAnnounced = true;
        complete = true;
    }
    // Last: a receiver may set another page.
    if (shown) {
        emit PageShown();
    }
    if (complete) {
        emit LayoutCompleted();
    }
}

void PageView::UpdateScrollBars() {
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    m_placing = true;
    // Twice: showing or hiding one bar changes the room the other has.
    for (int pass = 0; pass < 2; ++pass) {
        if (m_page == nullptr) {
            vertical->setRange(0, 0);
            horizontal->setRange(0, 0);
            break;
        }
        const qreal height = std::min<qreal>(m_page->origins.back(), INT_MAX / 2);
        vertical->setRange(0, std::max(0, static_cast<int>(std::ceil(height)) - ViewHeight()));
        vertical->setPageStep(ViewHeight());
        horizontal->setRange(0,
                             std::max(0, static_cast<int>(std::ceil(m_page->width)) - viewport()->width()));
        horizontal->setPageStep(viewport()->width());
        const auto top = static_cast<int>(
            std::lround(TopOf(m_page->origins, m_page->anchorSection, m_page->anchorOffset)));
        vertical->setValue(top);
        if (vertical->value() != top) {
            viewport()->update(); // near the end the anchor cannot stay where it was
        }
    }
    m_placing = false;
}

void PageView::scrollContentsBy(int, int) {
    if (m_placing) {
        return; // the anchor's section moved with the scroll bar: the view shows what it showed
    }
    if (m_page != nullptr) {
        // The user moved: what is now at the top is what stays in place.
        const qreal top = verticalScrollBar()->value();
        const auto [first, last] = SectionsIn(m_page->origins, top, 1);
        (void)last;
        m_page->anchorSection = first;
        m_page->anchorOffset = top - m_page->origins[static_cast<std::size_t>(first)];
        AskForSections(*m_page);
    }
    viewport()->update();
}

void PageView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // Other sizes lay the page out again; until then the old layout stays on show.
    Page *latest = m_next != nullptr ? m_next.get() : m_page.get();
    if (latest != nullptr && latest->widths != Widths()) {
        std::unique_ptr<Page> again = StartPage(latest->job->Bytes(), latest->job->Fixups());
        again->anchorSection = latest->anchorSection;
        again->anchorOffset = latest->anchorOffset;
        m_next = std::move(again);
    }
    UpdateScrollBars();
    if (m_page != nullptr) {
        AskForSections(*m_page);
    }
}

void PageView::paintEvent(QPaintEvent *event) {
    if (m_page == nullptr) {
        return;
    }
    QPainter painter(viewport());
    const qreal top = verticalScrollBar()->value();
    const qreal left = horizontalScrollBar()->value();
    const QRectF area = event->rect();
    const auto [first, last] = SectionsIn(m_page->origins, top + area.top(), area.height());
    for (int k = first; k <= last; ++k) {
        const auto it = m_page->kept.find(k);
        if (it == m_page->kept.end()) {
            continue;
        }
        const qreal origin = m_page->origins[static_cast<std::size_t>(k)] - top;
        painter.save();
        painter.translate(-left, origin);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette();
        context.clip = area.translated(left, -origin);
        it->second->documentLayout()->draw(&painter, context);
        painter.restore();
    }
}

} // namespace toolkit
