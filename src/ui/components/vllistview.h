#pragma once
// TvlListView: a report-style list with header images, a sort mark and an image per column (kept in
// the header item's format flags, as the header shows them), an event when the user finishes
// dragging a column's width, and an event when its window is first created (shown).
#include <QIcon>
#include <QList>
#include <QTreeWidget>

namespace wdorn {

// Header item format flags.
enum : int {
    HDF_LEFT = 0x0000, HDF_RIGHT = 0x0001, HDF_CENTER = 0x0002, HDF_RTLREADING = 0x0004,
    HDF_SORTDOWN = 0x0200, HDF_SORTUP = 0x0400, HDF_IMAGE = 0x0800, HDF_BITMAP_ON_RIGHT = 0x1000,
    HDF_STRING = 0x4000
};

// The sort mark of a column: a value of the header item's format flags.
enum TvlLvSortMark { vlsmNone = 0, vlsmDown = HDF_SORTDOWN, vlsmUp = HDF_SORTUP };

class TvlListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TvlListView(QWidget *parent = nullptr);

    QList<QIcon> HeaderImages() const { return m_headerImages; }
    void SetHeaderImages(const QList<QIcon> &images);

    // False for a column that does not exist; the mark replaces the column's format (image removed).
    bool SetColumnSortMark(int column, TvlLvSortMark mark);
    // Sets the column's image index; -1 removes the header image and keeps the text. False for a
    // column that does not exist or when the header is hidden (no header control).
    bool SetColumnImageIdx(int column, int imageIndex);
    void ClearAllColumnImageIdx();
    int ColumnImageIndex(int column) const;
    // The column's header format flags; -1 for a column that does not exist.
    int HeaderFormat(int column) const;
    int HeaderImageIndex(int column) const;

signals:
    void OnColumnHeaderEndTrack(int column);
    void OnCreateWnd(QObject *sender);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class TvlListViewHeader;
    struct HeaderItem {
        int format = HDF_STRING;
        int image = -1;
    };
    int alignmentFlags(int column) const;
    HeaderItem &headerItemOf(int column);

    QList<QIcon> m_headerImages;
    QList<HeaderItem> m_header;
    QList<int> m_columnImages;
    bool m_created = false;
};

} // namespace wdorn
