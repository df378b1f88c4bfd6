/*
 * Turns a tree widget into a flat column list whose header shows an image or a sort mark per
 * column. The setters store format flags and an image index in m_header and repaint the header
 * viewport; the header's paintSection reads them back through HeaderFormat and HeaderImageIndex.
 * m_columnImages separately remembers the image last requested for a column, even when the header
 * is hidden.
 */
#include "ui/components/vllistview.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

namespace wdorn {

// The header: draws each section from the list's format flags (image on the left or right, sort
// mark) and reports the end of a width drag once.
class TvlListViewHeader : public QHeaderView {
public:
    explicit TvlListViewHeader(TvlListView *list) : QHeaderView(Qt::Horizontal, list), m_list(list)
    {
        setSectionsClickable(true);
        connect(this, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
            // Resizes made by code arrive here too, so a section counts only between press and
            // release; the last one resized wins.
            if (m_pressed)
                m_resized = logical;
        });
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        initStyleOptionForIndex(&opt, logicalIndex);
        opt.rect = rect;
        const int format = m_list->HeaderFormat(logicalIndex);
        const int image = m_list->HeaderImageIndex(logicalIndex);
        opt.icon = QIcon();
        if ((format & HDF_IMAGE) && image >= 0 && image < m_list->m_headerImages.size()) {
            opt.icon = m_list->m_headerImages[image];
            opt.iconAlignment = (format & HDF_BITMAP_ON_RIGHT) ? Qt::AlignRight | Qt::AlignVCenter
                                                                : Qt::AlignLeft | Qt::AlignVCenter;
        }
        opt.sortIndicator = (format & HDF_SORTUP)     ? QStyleOptionHeader::SortUp
                            : (format & HDF_SORTDOWN) ? QStyleOptionHeader::SortDown
                                                      : QStyleOptionHeader::None;
        painter->save();
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        m_pressed = true;
        m_resized = -1;
        QHeaderView::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The base class finishes the drag first, while m_pressed still lets a last resize be
        // recorded. The state is cleared before the signal, so a handler finds the header ready
        // for the next drag.
        QHeaderView::mouseReleaseEvent(e);
        const int column = m_resized;
        m_pressed = false;
        m_resized = -1;
        if (column >= 0 && column < count())
            emit m_list->OnColumnHeaderEndTrack(column);
    }

private:
    TvlListView *m_list;
    bool m_pressed = false;
    int m_resized = -1;
};

TvlListView::TvlListView(QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setHeader(new TvlListViewHeader(this));
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);   // list columns start left-aligned
}

void TvlListView::SetHeaderImages(const QList<QIcon> &images)
{
    m_headerImages = images;
    header()->viewport()->update();
}

// Grows m_header up to the column, so asking for column 3 of an empty list appends four entries.
// The column must not be negative, and a later call that grows the list can invalidate the
// reference.
TvlListView::HeaderItem &TvlListView::headerItemOf(int column)
{
    while (m_header.size() <= column)
        m_header.append(HeaderItem());
    return m_header[column];
}

int TvlListView::alignmentFlags(int column) const
{
    int flags = 0;
    const Qt::Alignment a = Qt::Alignment(headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignRight)
        flags |= HDF_RIGHT;
    else if (a & Qt::AlignHCenter)
        flags |= HDF_CENTER;
    if (layoutDirection() == Qt::RightToLeft)
        flags |= HDF_RTLREADING;
    return flags;
}

bool TvlListView::SetColumnSortMark(int column, TvlLvSortMark mark)
{
    if (column < 0 || column >= columnCount())
        return false;
    HeaderItem &h = headerItemOf(column);
    h.format = int(mark) | HDF_STRING | alignmentFlags(column);
    // A sort mark displaces the image in the header, while m_columnImages keeps its index.
    h.image = -1;
    header()->viewport()->update();
    return true;
}

bool TvlListView::SetColumnImageIdx(int column, int imageIndex)
{
    if (column < 0 || column >= columnCount())
        return false;
    while (m_columnImages.size() <= column)
        m_columnImages.append(-1);
    // Stored before the hidden-header test, so ColumnImageIndex reports the new index even when
    // this returns false.
    m_columnImages[column] = imageIndex;
    if (isHeaderHidden())
        return false;
    HeaderItem &h = headerItemOf(column);
    if (imageIndex < 0) {
        // The format is rebuilt from scratch, which also drops a sort mark.
        h.format = HDF_STRING;
        h.image = -1;
    } else {
        h.format = HDF_STRING | HDF_IMAGE;
        h.image = imageIndex;
        const int align = alignmentFlags(column);
        // Left-aligned columns get the image on the right of the text; right-aligned and centred
        // ones keep it on the left.
        if ((align & (HDF_RIGHT | HDF_CENTER)) == 0)
            h.format |= HDF_BITMAP_ON_RIGHT;
    }
    h.format |= alignmentFlags(column);
    header()->viewport()->update();
    return true;
}

void TvlListView::ClearAllColumnImageIdx()
{
    for (int c = 0; c < columnCount(); ++c)
        SetColumnImageIdx(c, -1);
}

int TvlListView::ColumnImageIndex(int column) const
{
    return column >= 0 && column < m_columnImages.size() ? m_columnImages[column] : -1;
}

int TvlListView::HeaderFormat(int column) const
{
    if (column < 0 || column >= columnCount())
        return -1;
    // Columns past the end of m_header have no entry yet and count as plain text with their
    // current alignment.
    return column < m_header.size() ? m_header[column].format : HDF_STRING | alignmentFlags(column);
}

int TvlListView::HeaderImageIndex(int column) const
{
    return column >= 0 && column < m_header.size() ? m_header[column].image : -1;
}

void TvlListView::showEvent(QShowEvent *event)
{
    QTreeWidget::showEvent(event);
    if (!m_created) {
        // Set before the signal, so showing the list again from a handler does not emit it twice.
        m_created = true;
        emit OnCreateWnd(this);
    }
}

} // namespace wdorn
