#pragma once
// Where the hint markup renderer takes its images and strings from. Markup is treated as untrusted:
//  - "idres" numbers name the program's own compiled-in resources (":/res/bmp/<n>.png" for bitmaps
//    and image strips, ":/res/ico/<n>.png" for icons, ":/res/str/<n>.txt" for strings, UTF-8);
//  - "file" paths are opened only when they lie below the program folder or the per-user data
//    folder (relative paths are taken from the program folder); the markup lower-cases them, so each
//    path component is matched without case;
//  - "handle" numbers are ids of the in-process image registry below, never raw handles;
//  - resource libraries ("srcdll", "iddll") are not loaded: such images and strings draw nothing.
#include <QImage>
#include <QSize>
#include <QString>

namespace wdorn {

class HtmlResources {
public:
    virtual ~HtmlResources();
    virtual QImage bitmap(int id) const;
    // Icon at the requested size (a null or empty size keeps the resource's own size).
    virtual QImage icon(int id, QSize size) const;
    virtual QImage bitmapFile(const QString &path) const;
    virtual QImage iconFile(const QString &path, QSize size) const;
    virtual QImage handleImage(int handle) const;
    virtual QString string(int id) const;

    // The file a markup path names, or an empty text when it is outside the allowed folders or
    // does not exist.
    static QString resolveFile(const QString &path);
    // The process-wide default source.
    static const HtmlResources &standard();
};

// Images that code hands to markup by number (for example a hint's icon): register an image, write
// its id into the markup as the "handle" attribute, and release it when the text is gone. Ids start
// at 1 and are never reused within a process. Main thread only.
namespace HtmlImageRegistry {
int add(const QImage &image);
void remove(int id);
QImage image(int id);
}

} // namespace wdorn
