/*
 * Answers requests for images and strings from three places: compiled-in resources by number, disk
 * files by path, and an in-process registry by id. A path first goes through resolveFile, then the
 * loader, and icons are scaled last. Failure shows up as a null image or an empty string, so
 * callers test the result. The registry is the one piece of changing state; it has no lock, and an
 * image must be added before its id can be looked up.
 */
#include "ui/htmlresources.h"

#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace wdorn {

namespace {

// An empty size, which includes the default QSize of -1 by -1, leaves the image as it is. The
// aspect ratio is not kept: a 32x16 image asked for at 16x16 is squeezed.
QImage scaled(const QImage &img, QSize size)
{
    if (img.isNull() || size.isEmpty() || img.size() == size)
        return img;
    return img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Callers get a null image or one of two 32-bit formats, so code that reads pixels needs no other
// cases.
QImage loadImage(const QString &path)
{
    if (path.isEmpty())
        return {};
    QImage img(path);
    if (img.isNull())
        return {};
    return img.format() == QImage::Format_ARGB32 || img.format() == QImage::Format_RGB32
        ? img
        : img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// The entry of dir named name, matched exactly or else without case.
QString childNoCase(const QString &dir, const QString &name)
{
    // The exact name is tried first, so where a folder holds both "A.png" and "a.png" the spelling
    // given decides; otherwise the first entry in the listing wins.
    const QString exact = dir + u'/' + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir + u'/' + e;
    }
    return {};
}

// The added slash keeps a sibling out: "/opt/app2/x" does not count as inside "/opt/app". The root
// itself does not count either.
bool inside(const QString &canonical, const QString &root)
{
    return !root.isEmpty() && canonical.startsWith(root + u'/');
}

} // namespace

HtmlResources::~HtmlResources() = default;

QImage HtmlResources::bitmap(int id) const
{
    return loadImage(QStringLiteral(":/res/bmp/%1.png").arg(id));
}

QImage HtmlResources::icon(int id, QSize size) const
{
    return scaled(loadImage(QStringLiteral(":/res/ico/%1.png").arg(id)), size);
}

QImage HtmlResources::bitmapFile(const QString &path) const
{
    return loadImage(resolveFile(path));
}

QImage HtmlResources::iconFile(const QString &path, QSize size) const
{
    return scaled(loadImage(resolveFile(path)), size);
}

QImage HtmlResources::handleImage(int handle) const
{
    return HtmlImageRegistry::image(handle);
}

QString HtmlResources::string(int id) const
{
    QFile f(QStringLiteral(":/res/str/%1.txt").arg(id));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString HtmlResources::resolveFile(const QString &path)
{
    QString p = path.trimmed();
    p.replace(u'\\', u'/');
    if (p.isEmpty())
        return {};
    QStringList roots;
    // A folder that does not exist has an empty canonical path and drops out. Order matters,
    // because relative paths start at the first root kept.
    for (const QString &r : {folders::programFolder(), folders::userDataFolder()}) {
        const QString c = QFileInfo(r).canonicalFilePath();
        if (!c.isEmpty())
            roots << c;
    }
    if (roots.isEmpty())
        return {};

    // Start folder and the components still to match.
    QString dir;
    QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    if (p.startsWith(u'/')) {
        for (const QString &root : roots) {
            const QStringList rootParts = root.split(u'/', Qt::SkipEmptyParts);
            // The path needs at least one component beyond the root. This also keeps parts[i] in
            // range below.
            if (parts.size() <= rootParts.size())
                continue;
            bool match = true;
            for (int i = 0; i < rootParts.size() && match; ++i)
                match = parts[i].compare(rootParts[i], Qt::CaseInsensitive) == 0;
            if (match) {
                // With root "/opt/app", the path "/opt/APP/img/a.png" starts at "/opt/app" and
                // leaves "img" and "a.png" to match.
                dir = root;
                parts = parts.mid(rootParts.size());
                break;
            }
        }
        if (dir.isEmpty())
            return {};
    } else {
        dir = roots.first();
    }
    for (const QString &part : parts) {
        if (part == u"." )
            continue;
        // A parent step is refused outright, even where the result would still lie below a root.
        if (part == u"..")
            return {};
        dir = childNoCase(dir, part);
        if (dir.isEmpty())
            return {};
    }
    // Links must not lead out of the allowed folders.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return {};
    // Either root will do, so a link from one allowed folder into the other is accepted.
    for (const QString &root : roots) {
        if (inside(canonical, root))
            return canonical;
    }
    return {};
}

const HtmlResources &HtmlResources::standard()
{
    static const HtmlResources instance;
    return instance;
}

namespace HtmlImageRegistry {

namespace {
struct Registry {
    QHash<int, QImage> images;
    // Counting up from 1 leaves 0 free to mean no image; removing an image does not lower the
    // counter.
    int next = 1;
};
Registry &registry()
{
    static Registry r;
    return r;
}
} // namespace

int add(const QImage &image)
{
    Registry &r = registry();
    const int id = r.next++;
    r.images.insert(id, image);
    return id;
}

void remove(int id)
{
    registry().images.remove(id);
}

QImage image(int id)
{
    // An unknown or removed id gives a null image.
    return registry().images.value(id);
}

} // namespace HtmlImageRegistry

} // namespace wdorn
