/*
 * Shows one splash window for the duration of start-up. ShowStartWindow creates it on first use,
 * and the constructor decides what it carries: the start picture named by TvlStartGraph, or else
 * the title and version taken from vlApp. The shared g_start pointer ties the free functions to
 * the window and becomes null again however the window goes away, by FreeStartWindow or by being
 * closed.
 */
#include "ui/frmstartwindow.h"

#include "app/vlappbase.h"
#include "db/dbintegrity.h"
#include "db/startgraph.h"
#include "platform/vlexception.h"
#include "ui/components/syscolors.h"
#include "ui/components/vlgdidraw.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <qdrawutil.h>

namespace wdorn {

namespace {
// A QPointer, so it clears itself when the window deletes itself after a close; a plain pointer
// would dangle there.
QPointer<TfrmStartWindow> g_start;
}

QString TfrmStartWindow::VersionText(const QString &shortVersion, bool opt4, bool opt5)
{
    QString v = shortVersion;
    if (opt4)
        v = kModelLabel4 + v;
    // Runs second, so with both options option 5's label comes first: "酒店版 专业版 7.1" for the short
    // version "7.1".
    if (opt5)
        v = kModelLabel5 + v;
    return v;
}

TfrmStartWindow::TfrmStartWindow(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TfrmStartWindow"));
    setWindowTitle(QStringLiteral("  "));
    setCursor(Qt::WaitCursor);
    setFixedSize(kWidth, kHeight);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);

    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    // The image starts one pixel inside the window so that the panel edge drawn by paintEvent
    // stays visible.
    m_image->setGeometry(1, 1, 137, kHeight - 2);
    m_image->setAlignment(Qt::AlignCenter);

    const QColor face = tcolorToQColor(clBtnFace);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("LabelTitle"));
    QFont tf(QStringLiteral("宋体"));
    tf.setPixelSize(16);
    tf.setBold(true);
    m_title->setFont(tf);
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, face);
    m_title->setPalette(tp);
    m_title->move(133, 31);

    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("LabelVersion"));
    QFont vf(QStringLiteral("Arial"));
    vf.setPixelSize(15);
    vf.setBold(true);
    m_version->setFont(vf);
    m_version->setPalette(tp);
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setGeometry(196, 154, 92, 18);

    bool picture = false;
    try {
        TvlStartGraph graph;
        graph.ReadFileName();
        if (graph.HasFile()) {
            picture = true;
            m_title->hide();
            m_version->hide();
            m_image->setGeometry(rect().adjusted(1, 1, -1, -1));
            QImageReader reader(graph.FileName());
            const QImage img = reader.read();
            if (img.isNull())
                throw std::runtime_error(QStringLiteral("Cannot load %1: %2")
                                             .arg(graph.FileName(), reader.errorString()).toStdString());
            m_image->setPixmap(QPixmap::fromImage(img));
        }
    } catch (const std::exception &e) {
        // The picture's name is read from the database: a damaged one is named with what to do.
        if (vlApp)
            vlApp->ShowAppException(WithDatabaseAdvice(ExceptionMessage(e)));
    }
    if (!picture) {
        m_title->setText(vlApp ? vlApp->GetTitle() : QString());
        m_title->adjustSize();
        m_version->setText(VersionText(vlApp ? vlApp->GetShortVersion() : QString(),
                                       vlApp && vlApp->HasRunOpt(4), vlApp && vlApp->HasRunOpt(5)));
        // The label takes the width of its text but at least 92 pixels and a fixed height of 18,
        // and it must have its final size before it is centred below.
        m_version->adjustSize();
        m_version->resize(qMax(92, m_version->width()), 18);
        m_title->move(width() / 2 - m_title->width() / 2, m_title->y());
        m_version->move(width() / 2 - m_version->width() / 2, m_version->y());
    }
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - QPoint(width() / 2, height() / 2));
}

TfrmStartWindow::~TfrmStartWindow()
{
    if (g_start == this)
        g_start = nullptr;
}

void TfrmStartWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    TvlGdiDraw draw;
    // The colour is in blue-green-red order, so 0x808000 is teal. The gradient goes first because
    // it covers the whole window, edge included.
    draw.GradientFillRect(p, rect(), 0x808000, clBackground, 1);
    qDrawWinPanel(&p, rect(), palette(), false);
}

void TfrmStartWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    deleteLater();
}

void ShowStartWindow()
{
    if (!g_start)
        g_start = new TfrmStartWindow();
    g_start->show();
    // Paints now instead of waiting for an event loop that may not be running yet; processEvents
    // then also delivers other waiting events.
    g_start->repaint();
    QCoreApplication::processEvents();
}

void FreeStartWindow()
{
    delete g_start.data();
}

TfrmStartWindow *StartWindow()
{
    // Null before the first ShowStartWindow and after the window is gone.
    return g_start;
}

} // namespace wdorn
