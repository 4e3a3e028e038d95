/*
 * Shows one of three things in a stacked widget: a blank page, a progress page or an HTML page.
 * Navigate reads the target and picks one by its name. An .mht file goes through a small MIME
 * reader that takes out its first GIF part and plays it in a QLabel. Any other file goes to the
 * PageView with QuirksFixups, and the stack switches only when OnPageShown sees m_loading still
 * set. An event filter on the view, the page, its viewport and the label turns keys into Tab and
 * swallows right clicks.
 */
#include "toolkit/browser_view.h"

#include "toolkit/page_view.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QRegularExpression>

namespace toolkit {
namespace {

constexpr int kViewId = 32772; // ID_WEB_PREVIEW

// The header block of a MIME entity and its body; headers unfolded, names lower-cased.
struct MimeEntity {
    // Kept in the order they appear, duplicates included; Header returns the first match only.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Linear search with an exact byte match, so name must already be lower case; an absent header
    // gives an empty array.
    QByteArray Header(const QByteArray &name) const {
        for (const auto &[key, value] : headers) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }
};

// The header block ends at the first blank line, CRLF or bare LF, whichever comes first. For
// example, "A: b\n\nx" finds no "\r\n\r\n", so end = 4 and bodyStart = 6, and the body is "x".
MimeEntity ParseEntity(const QByteArray &bytes) {
    MimeEntity entity;
    qsizetype end = bytes.indexOf("\r\n\r\n");
    qsizetype bodyStart = end + 4;
    const qsizetype lfEnd = bytes.indexOf("\n\n");
    // A CRLF blank line is found, but an earlier "\n\n" still wins.
    if (end < 0 || (lfEnd >= 0 && lfEnd < end)) {
        end = lfEnd;
        bodyStart = end + 2;
    }
    // No blank line at all: everything is header and the body is empty.
    if (end < 0) {
        end = bytes.size();
        bodyStart = bytes.size();
    }
    QByteArray name;
    QByteArray value;
    const auto flush = [&] {
        if (!name.isEmpty()) {
            entity.headers.append({name.trimmed().toLower(), value.trimmed()});
        }
        name.clear();
        value.clear();
    };
    // Lines split on LF with a trailing CR dropped. A line starting with a space or tab continues
    // the previous value after one space. A continuation before any header is dropped at the next
    // flush, since name is empty.
    for (QByteArray line : bytes.left(end).split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            value += ' ' + line.trimmed();
            continue;
        }
        flush();
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one starting with ':', ends the previous header and starts
        // none.
        if (colon > 0) {
            name = line.left(colon);
            value = line.mid(colon + 1);
        }
    }
    flush();
    entity.body = bytes.mid(bodyStart);
    return entity;
}

// The value of parameter name in a header such as: multipart/related; boundary="x".
QByteArray HeaderParameter(const QByteArray &header, const QByteArray &name) {
    // The parameter name is compared lower-cased, so name must be lower case. Quotes are removed
    // only when the value both starts and ends with one.
    for (const QByteArray &piece : header.split(';')) {
        const QByteArray item = piece.trimmed();
        const qsizetype equals = item.indexOf('=');
        if (equals > 0 && item.left(equals).trimmed().toLower() == name) {
            QByteArray value = item.mid(equals + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                value = value.mid(1, value.size() - 2);
            }
            return value;
        }
    }
    return {};
}

QByteArray MediaType(const MimeEntity &entity) {
    // The part before the first ';', lower-cased; an entity with no content-type gives an empty
    // type.
    return entity.Header("content-type").split(';').first().trimmed().toLower();
}

// '=' followed by LF or CRLF is a soft line break and yields nothing. "=41" yields 'A'. An '='
// without two following characters that read as hex is copied as itself, and decoding goes on from
// the next byte.
QByteArray DecodeQuotedPrintable(const QByteArray &in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out += in[i];
            continue;
        }
        if (i + 1 < in.size() &&
            (in[i + 1] == '\n' || (in[i + 1] == '\r' && i + 2 < in.size() && in[i + 2] == '\n'))) {
            i += in[i + 1] == '\r' ? 2 : 1; // soft line break
            continue;
        }
        bool ok = false;
        const int value = in.mid(i + 1, 2).toInt(&ok, 16);
        // i + 2 < size makes sure both hex characters exist; "=4" at the very end keeps the '='.
        if (ok && i + 2 < in.size()) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += '=';
        }
    }
    return out;
}

QByteArray DecodeBody(const MimeEntity &entity) {
    // Any other encoding (7bit, 8bit, binary or none) returns the body bytes unchanged.
    const QByteArray encoding = entity.Header("content-transfer-encoding").toLower();
    if (encoding == "base64") {
        return QByteArray::fromBase64(entity.body);
    }
    if (encoding == "quoted-printable") {
        return DecodeQuotedPrintable(entity.body);
    }
    return entity.body;
}

bool IsTab(const QKeyEvent *key) {
    // Only an unmodified Tab passes; Shift+Tab and every other key get rewritten by the filter.
    return key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier;
}

// The parts of an MHT (MIME) page: the first part of type mime, decoded; empty when there is none.
QByteArray MhtPart(const QByteArray &mht, const QByteArray &mime) {
    // A non-multipart top entity is checked as a whole. Otherwise only the top level's parts are
    // searched, so a part that is itself multipart is compared by its own media type and never
    // entered.
    const MimeEntity top = ParseEntity(mht);
    if (MediaType(top) == mime) {
        return DecodeBody(top);
    }
    const QByteArray boundary = HeaderParameter(top.Header("content-type"), "boundary");
    if (boundary.isEmpty()) {
        return {};
    }
    const QByteArray delimiter = "--" + boundary;
    // No delimiter in the body means no parts, and the result is empty.
    qsizetype at = top.body.indexOf(delimiter);
    while (at >= 0) {
        qsizetype start = at + delimiter.size();
        if (top.body.mid(start, 2) == "--") {
            break; // the closing delimiter
        }
        // The rest of the delimiter line, such as trailing spaces or a CR, is skipped.
        const qsizetype lineEnd = top.body.indexOf('\n', start);
        if (lineEnd < 0) {
            break;
        }
        start = lineEnd + 1;
        const qsizetype next = top.body.indexOf(delimiter, start);
        // A part with no following delimiter runs to the end of the body, and the loop then ends
        // since next is -1.
        QByteArray part = top.body.mid(start, next < 0 ? -1 : next - start);
        // The line break before a delimiter belongs to the delimiter.
        if (part.endsWith("\r\n")) {
            part.chop(2);
        } else if (part.endsWith('\n')) {
            part.chop(1);
        }
        const MimeEntity entity = ParseEntity(part);
        if (MediaType(entity) == mime) {
            return DecodeBody(entity);
        }
        at = next;
    }
    return {};
}

// false on an open failure or a read error. The caller then discards bytes, which may be partial.
bool ReadWhole(const QString &path, QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

} // namespace

// The page and label join the stack before Guard. ShowBlank comes last and sets the starting
// state, with m_showing Blank.
BrowserView::BrowserView(QWidget *parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("ID_WEB_PREVIEW"));
    setProperty("controlId", kViewId);
    // The dialogs' own Return and Escape rule yields to the view, which turns every key into Tab.
    setProperty("dotmOwnKeys", true);
    setFrameShape(QFrame::Box);
    setContextMenuPolicy(Qt::NoContextMenu);

    m_page = new PageView;
    m_page->setObjectName(QStringLiteral("HtmlPage"));
    m_page->setFrameShape(QFrame::NoFrame);
    QPalette white = m_page->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    m_page->setPalette(white);
    connect(m_page, &PageView::PageShown, this, &BrowserView::OnPageShown);
    // Told once per page, after its PageShown; not for a page that another navigation replaces.
    connect(m_page, &PageView::LayoutCompleted, this, [this] {
        if (LayoutComplete()) {
            emit LayoutCompleted();
        }
    });

    m_animation = new QLabel;
    m_animation->setObjectName(QStringLiteral("ProgressPage"));
    m_animation->setAlignment(Qt::AlignCenter);
    // The progress page's own background; the program's style sheet would paint it dark.
    m_animation->setStyleSheet(QStringLiteral("background-color: #FFFFFF;"));

    addWidget(m_page);
    addWidget(m_animation);
    // Each widget needs its own filter: a filter sees only events sent to the object it is
    // installed on. So the page's viewport, which receives events of its own, is guarded
    // separately.
    Guard(this);
    Guard(m_page);
    Guard(m_page->viewport());
    Guard(m_animation);
    ShowBlank();
}

// The page view cancels its layout and returns.
BrowserView::~BrowserView() = default;

void BrowserView::Guard(QWidget *widget) {
    widget->installEventFilter(this);
    widget->setContextMenuPolicy(Qt::NoContextMenu);
}

// A key press or release other than plain Tab is replaced by a synthetic Tab of the same type,
// sent to the same object. That Tab re-enters this filter, passes IsTab and goes through, so there
// is no endless resend. Right-button presses, releases and double clicks are eaten; other buttons
// pass. Context-menu events are always eaten.
bool BrowserView::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (IsTab(key)) {
            return false;
        }
        QKeyEvent tab(event->type(), Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(watched, &tab);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

void BrowserView::showEvent(QShowEvent *event) {
    QStackedWidget::showEvent(event);
    // Only an animation paused by hiding plays again; a stopped one stays where it stopped.
    if (m_showing == Showing::ProgressPage && m_movie != nullptr && m_movie->state() == QMovie::Paused) {
        m_movie->setPaused(false);
    }
}

void BrowserView::hideEvent(QHideEvent *event) {
    QStackedWidget::hideEvent(event);
    // Only a running animation is paused here, so a stopped one is never resumed by showEvent.
    if (m_movie != nullptr && m_movie->state() == QMovie::Running) {
        m_movie->setPaused(true);
    }
}

// about:blank needs no file read. On a read failure the view, m_location and m_loading stay as
// they were.
bool BrowserView::Navigate(const QString &target) {
    if (target == QLatin1String("about:blank")) {
        Navigate(target, {});
        return true;
    }
    QByteArray bytes;
    if (!ReadWhole(target, bytes)) {
        return false;
    }
    Navigate(target, std::move(bytes));
    return true;
}

// m_loading is cleared first, so a PageShown still pending from an earlier HTML navigation is
// ignored by OnPageShown. The .mht test ignores case; every other target is treated as HTML.
void BrowserView::Navigate(const QString &target, QByteArray bytes) {
    m_location = target;
    m_loading = false;
    if (target == QLatin1String("about:blank")) {
        ShowBlank();
        return;
    }
    if (target.endsWith(QLatin1String(".mht"), Qt::CaseInsensitive)) {
        ShowProgressPage(bytes);
        return;
    }
    // The stack and m_showing stay as they are until OnPageShown; the page gets QuirksFixups to
    // apply to its copy of the HTML.
    m_loading = true;
    m_page->SetPage(std::move(bytes), &BrowserView::QuirksFixups);
}

// false while a page is loading, and whenever the view shows something other than HTML, even if
// the page has finished a layout.
bool BrowserView::LayoutComplete() const {
    return m_showing == Showing::Html && !m_loading && m_page->LayoutComplete();
}

void BrowserView::StopAnimation() {
    if (m_movie != nullptr) {
        m_movie->stop();
    }
}

void BrowserView::OnPageShown() {
    if (!m_loading) {
        return; // the progress page's own HTML
    }
    m_loading = false;
    StopAnimation();
    setCurrentWidget(m_page);
    m_showing = Showing::Html;
    emit PageShown();
}

// The movie is stopped but kept, so Animation() still returns it.
void BrowserView::ShowBlank() {
    StopAnimation();
    m_page->Clear();
    setCurrentWidget(m_page);
    m_showing = Showing::Blank;
}

// Without a GIF, the HTML part goes to the page without fixups and with m_loading false. Its
// PageShown is then ignored, and m_showing is ProgressPage even if that HTML is empty.
void BrowserView::ShowProgressPage(const QByteArray &mht) {
    const QByteArray gif = MhtPart(mht, "image/gif");
    if (gif.isEmpty()) {
        // No animation: the page's own HTML, as it is.
        m_page->SetPage(MhtPart(mht, "text/html"));
        setCurrentWidget(m_page);
        m_showing = Showing::ProgressPage;
        return;
    }
    // An HTML page still being laid out is not wanted any more.
    m_page->Clear();
    // The previous movie goes, and with it its buffer, which is its child.
    delete m_movie;
    m_movie = new QMovie(this);
    auto *buffer = new QBuffer(m_movie);
    buffer->setData(gif);
    buffer->open(QIODevice::ReadOnly);
    m_movie->setDevice(buffer);
    // CacheAll keeps decoded frames in memory, since the QBuffer device cannot be rewound for each
    // loop in the way a file can.
    m_movie->setCacheMode(QMovie::CacheAll);
    m_animation->setMovie(m_movie);
    setCurrentWidget(m_animation);
    m_showing = Showing::ProgressPage;
    m_movie->start();
    // Start then pause while hidden, so that showEvent, which resumes only a paused movie, plays
    // it once the view appears.
    if (!isVisible()) {
        m_movie->setPaused(true);
    }
}

// Changes only the inside of double-quoted style attributes; the rest is copied as it is.
// "font-size: 12" becomes "font-size: 12px", but "12pt" stays, because the number must be followed
// by ';' or the end. "color: FF0000" becomes "color: #FF0000", and background-color works the same
// way. "border-color" is not matched, since the name must follow the start or a ';'.
QString BrowserView::QuirksFixups(const QString &html) {
    static const QRegularExpression kStyle(QStringLiteral("style=\"([^\"]*)\""),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kSize(QStringLiteral("(font-size:\\s*)(\\d+(?:\\.\\d+)?)\\s*(?=;|$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kColor(
        QStringLiteral("((?:^|;)\\s*(?:background-)?color:\\s*)([0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})\\s*(?=;|$)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    // A sixteenth more room allows for the inserted "px" and "#".
    out.reserve(html.size() + html.size() / 16);
    qsizetype copied = 0;
    auto styles = kStyle.globalMatch(html);
    while (styles.hasNext()) {
        const QRegularExpressionMatch style = styles.next();
        QString value = style.captured(1);
        value.replace(kSize, QStringLiteral("\\1\\2px"));
        value.replace(kColor, QStringLiteral("\\1#\\2"));
        // copied marks the end of the last rewritten value; the text between it and this value
        // goes out unchanged.
        out += QStringView(html).mid(copied, style.capturedStart(1) - copied);
        out += value;
        copied = style.capturedEnd(1);
    }
    out += QStringView(html).mid(copied);
    return out;
}

// When allocation throws, false is returned and m_view keeps what it held.
bool SimpleBrowser::CreateBrowser(const QRect &rect, QWidget *parent) {
    try {
        m_view = new BrowserView(parent);
    } catch (...) {
        return false;
    }
    m_view->setGeometry(rect);
    m_view->show();
    m_view->Navigate(QStringLiteral("about:blank"));
    return true;
}

void SimpleBrowser::Navigate(const QString &target) {
    // The QPointer becomes null if the parent deletes the view, and Navigate then does nothing.
    if (!m_view.isNull()) {
        m_view->Navigate(target);
    }
}

} // namespace toolkit
