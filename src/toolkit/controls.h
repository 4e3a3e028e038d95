#pragma once

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>

#include <cstdint>

namespace toolkit {

// A progress bar with the window system's rules: positions outside the range are clamped, an empty
// range shows an empty bar, and 64-bit ranges are scaled to what the widget can hold.
class ProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressCtrl(QWidget *parent = nullptr);

    // Range low..high; the position is clamped into it. high <= low is an empty range.
    void SetRange32(std::int64_t low, std::int64_t high);
    void SetPos(std::int64_t position);
    std::int64_t GetPos() const { return m_pos; }
    std::int64_t GetLow() const { return m_low; }
    std::int64_t GetHigh() const { return m_high; }

    // The two page messages of a run (UM_PROGRESS_RANGE, UM_PROGRESS_POS): position 0 and range
    // wParam..lParam; position wParam, where 0 is ignored.
    void OnProgressRange(std::uint64_t wParam, std::int64_t lParam);
    void OnProgressPos(std::uint64_t wParam);

private:
    void Show();

    std::int64_t m_low = 0;
    std::int64_t m_high = 100;
    std::int64_t m_pos = 0;
};

// A text control: left-aligned, one line, no rich text.
class StaticCtrl : public QLabel {
    Q_OBJECT
public:
    explicit StaticCtrl(const QString &text = QString(), QWidget *parent = nullptr);
};

// A report-view list: rows of one text column with an optional small image.
class ListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit ListCtrl(QWidget *parent = nullptr);

    void InsertColumn(int column, const QString &heading, int widthPx);
    // Small images by index, as the list's image list.
    void SetImageList(const QList<QPixmap> &images) { m_images = images; }
    // Appends at index (or the end); image -1 for none. Returns the index.
    int InsertItem(int index, const QString &text, int image = -1);
    int GetItemCount() const { return topLevelItemCount(); }
    QString GetItemText(int index) const;
    bool DeleteItem(int index);
    void DeleteAllItems() { clear(); }
    // The first selected item after start (-1: from the top), or -1.
    int GetNextSelectedItem(int start) const;
    void SetItemSelected(int index, bool selected);
    void EnsureVisible(int index);

    // Extended styles of the report view: lines between the rows and cells, and a tooltip with
    // the whole text of an item whose text is clipped.
    void SetGridLines(bool on);
    void SetInfoTips(bool on) { m_infoTips = on; }

protected:
    bool viewportEvent(QEvent *event) override;

private:
    QList<QPixmap> m_images;
    bool m_infoTips = false;
};

// An icon-view list of pictures with labels under them (the thumbnails).
class IconListCtrl : public QListWidget {
    Q_OBJECT
public:
    IconListCtrl(const QSize &imageSize, QWidget *parent = nullptr);

    int InsertItem(const QString &label, const QPixmap &picture);
    int GetItemCount() const { return count(); }
};

} // namespace toolkit
