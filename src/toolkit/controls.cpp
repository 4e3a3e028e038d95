/*
 * Qt widgets with the behaviour of classic window-system controls. ProgressCtrl keeps a 64-bit
 * range and position, clamps them, and after each change maps them onto the int range of
 * QProgressBar in Show(). ListCtrl is a QTreeWidget used as a flat, row-selected report list: it
 * addresses top-level items by index, takes images from a list held by the control, and can draw
 * grid lines through GridDelegate. Its tooltips show only for cells whose text is clipped.
 * StaticCtrl and IconListCtrl only set up their Qt base classes.
 */
#include "toolkit/controls.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <climits>

namespace toolkit {
namespace {

// Scale used when the span does not fit an int. The offset is at most the span (below 2^64), so
// offset * 2^30 stays below 2^94 and fits the 128-bit product. For example, 0..2^40 at position
// 2^39 shows as 2^29 out of 2^30.
constexpr int kScaledMaximum = 1 << 30;

// Draws each cell, then a line along its bottom and right edges.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the normal cell first, so the lines are drawn over it.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // save/restore keeps the grid pen from leaking into later painting with the same painter.
        painter->save();
        painter->setPen(QColor(0xc8, 0xcb, 0xd0));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

ProgressCtrl::ProgressCtrl(QWidget *parent) : QProgressBar(parent) {
    setTextVisible(false);
    // Pushes the default 0..100 range at position 0 into the widget.
    Show();
}

void ProgressCtrl::SetRange32(std::int64_t low, std::int64_t high) {
    m_low = low;
    m_high = high;
    // std::clamp needs low <= high, so an empty range is tested first and puts the position at
    // low.
    m_pos = high > low ? std::clamp(m_pos, low, high) : low;
    Show();
}

void ProgressCtrl::SetPos(std::int64_t position) {
    m_pos = m_high > m_low ? std::clamp(position, m_low, m_high) : m_low;
    Show();
}

void ProgressCtrl::OnProgressRange(std::uint64_t wParam, std::int64_t lParam) {
    // Values above INT64_MAX are capped before the cast, so a huge unsigned wParam never turns
    // negative.
    const auto low = static_cast<std::int64_t>(std::min<std::uint64_t>(wParam, INT64_MAX));
    // The position is reset first and then clamped into the new range. For range 10..20, 0 ends up
    // as 10.
    SetPos(0);
    SetRange32(low, lParam);
}

void ProgressCtrl::OnProgressPos(std::uint64_t wParam) {
    // Position 0 leaves the bar as it is.
    if (wParam == 0) {
        return;
    }
    SetPos(static_cast<std::int64_t>(std::min<std::uint64_t>(wParam, INT64_MAX)));
}

// The widget holds int values and shows a busy animation for an empty range: map onto 0..span,
// or onto 0..kScaledMaximum when the span does not fit an int.
void ProgressCtrl::Show() {
    // Range 0..1 at value 0 gives an empty bar rather than the busy animation that a 0..0 range
    // would start.
    if (m_high <= m_low) {
        setRange(0, 1);
        setValue(0);
        return;
    }
    // The difference is taken in 128 bits because high - low can overflow int64. For low =
    // INT64_MIN and high = INT64_MAX the span is 2^64 - 1.
    const auto span = static_cast<unsigned __int128>(static_cast<__int128>(m_high) - m_low);
    const auto offset = static_cast<unsigned __int128>(static_cast<__int128>(m_pos) - m_low);
    if (span <= INT_MAX) {
        setRange(0, static_cast<int>(span));
        setValue(static_cast<int>(offset));
        return;
    }
    setRange(0, kScaledMaximum);
    // Because offset <= span, the result is at most kScaledMaximum and fits an int.
    setValue(static_cast<int>(offset * kScaledMaximum / span));
}

StaticCtrl::StaticCtrl(const QString &text, QWidget *parent) : QLabel(text, parent) {
    // Plain text, so any markup in the text shows literally.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(false);
}

ListCtrl::ListCtrl(QWidget *parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list starts with no columns; InsertColumn adds each one.
    setColumnCount(0);
    // Without stretching, the last column keeps the width that InsertColumn gave it.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

// QTreeWidget cannot insert a header section, so all headings are read, the new one is spliced in,
// and the whole header is set again.
void ListCtrl::InsertColumn(int column, const QString &heading, int widthPx) {
    QStringList labels;
    for (int i = 0; i < columnCount(); ++i) {
        labels.append(headerItem()->text(i));
    }
    // A column past the end appends. With 2 columns, column 5 becomes the third heading.
    labels.insert(std::clamp(column, 0, static_cast<int>(labels.size())), heading);
    setColumnCount(static_cast<int>(labels.size()));
    setHeaderLabels(labels);
    setColumnWidth(column, widthPx);
}

int ListCtrl::InsertItem(int index, const QString &text, int image) {
    auto *item = new QTreeWidgetItem(QStringList{text});
    // An image index outside the image list gives the row no icon.
    if (image >= 0 && image < m_images.size()) {
        item->setIcon(0, QIcon(m_images[image]));
    }
    // A negative or too-large index appends. With 3 rows, index 7 inserts at 3, and 3 is returned.
    const int at = index < 0 || index > topLevelItemCount() ? topLevelItemCount() : index;
    insertTopLevelItem(at, item);
    return at;
}

QString ListCtrl::GetItemText(int index) const {
    const QTreeWidgetItem *item = topLevelItem(index);
    // An index with no row gives an empty string.
    return item != nullptr ? item->text(0) : QString();
}

bool ListCtrl::DeleteItem(int index) {
    // takeTopLevelItem gives nullptr for an index with no row, and deleting nullptr does nothing,
    // so the result only tells whether a row was removed.
    QTreeWidgetItem *item = takeTopLevelItem(index);
    delete item;
    return item != nullptr;
}

int ListCtrl::GetNextSelectedItem(int start) const {
    // start -1 scans from row 0. std::max also maps any more negative start to row 0.
    for (int i = std::max(start + 1, 0); i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) {
            return i;
        }
    }
    return -1;
}

void ListCtrl::SetItemSelected(int index, bool selected) {
    if (QTreeWidgetItem *item = topLevelItem(index)) {
        item->setSelected(selected);
    }
}

void ListCtrl::EnsureVisible(int index) {
    if (QTreeWidgetItem *item = topLevelItem(index)) {
        scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
}

void ListCtrl::SetGridLines(bool on) {
    // The new delegate is parented to the list, which owns it.
    setItemDelegate(on ? new GridDelegate(this) : new QStyledItemDelegate(this));
}

bool ListCtrl::viewportEvent(QEvent *event) {
    // Only tooltip events are handled here, and only while info tips are on.
    if (!m_infoTips || event->type() != QEvent::ToolTip) {
        return QTreeWidget::viewportEvent(event);
    }
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    if (!index.isValid()) {
        QToolTip::hideText();
        // Returning true consumes the event, so no tooltip from the base class shows over empty
        // space.
        return true;
    }
    // Clipped: the cell needs more room than the part of it that the viewport shows.
    const QRect cell = visualRect(index);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = cell;
    const int needed = itemDelegateForIndex(index)->sizeHint(option, index).width();
    // The part of the cell that is visible, cut at the viewport's right edge. A cell from x 100 to
    // 299 in a 250-pixel viewport shows 249 - 100 + 1 = 150 pixels, so a size hint of 180 shows
    // the tip.
    const int shown = std::min(cell.right(), viewport()->width() - 1) - cell.left() + 1;
    if (needed > shown) {
        // Passing the cell as the tip's rectangle keeps the tip up only while the pointer stays in
        // that cell.
        QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(), viewport(), cell);
    } else {
        QToolTip::hideText();
    }
    return true;
}

IconListCtrl::IconListCtrl(const QSize &imageSize, QWidget *parent) : QListWidget(parent) {
    setViewMode(QListView::IconMode);
    setIconSize(imageSize);
    // Adjust lays the icons out again when the view is resized; Static keeps them from being
    // dragged.
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
}

int IconListCtrl::InsertItem(const QString &label, const QPixmap &picture) {
    addItem(new QListWidgetItem(QIcon(picture), label));
    // Items are always appended, so the new one is the last.
    return count() - 1;
}

} // namespace toolkit
