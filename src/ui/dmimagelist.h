#pragma once
// The program's shared pictures: three image lists whose numbers the menus, tool bar, tray icon,
// control panel and balloon hint refer to, and the application title for code without access to
// the application object. The pictures are drawn in code (each number has its own colour and
// sign), so they are the same on every machine. Main thread only.
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>

namespace wdorn {

class ImageList {
public:
    ImageList(QSize size, int count, int kind);
    QSize size() const { return m_size; }
    int count() const { return int(m_pixmaps.size()); }
    // Null for an index out of range.
    QPixmap pixmap(int index) const;
    QIcon icon(int index) const;

private:
    QSize m_size;
    QList<QPixmap> m_pixmaps;
};

class TdmImageList : public QObject {
    Q_OBJECT
public:
    explicit TdmImageList(QObject *owner = nullptr);
    ~TdmImageList() override;

    const ImageList &ImageListToolBar32() const { return m_toolBar32; }
    const ImageList &StateImageList16() const { return m_state16; }
    const ImageList &ImageListMenu16() const { return m_menu16; }

private:
    ImageList m_toolBar32;
    ImageList m_state16;
    ImageList m_menu16;
};

// The one instance: made on first use (or by the start-up), never null.
TdmImageList &dmImageList();
// Made by the start-up's data-module step (idempotent), with its operation-log lines; freed after
// the event loop (closing line).
void CreateImageListModule();
void DestroyImageListModule();

// The application title (TvlApp::GetTitle), "" without an application object.
QString GetAppProductTitle();

} // namespace wdorn
