/*
 * Builds a dialog that edits a record of vendor texts and previews the start picture. The
 * constructor makes one line edit per entry of VendorFields(), and btnCloseClick collects the
 * texts again through the same table and object names. The picture takes its own path through
 * short-lived TvlStartGraph objects, so it does not wait for the record to be saved. The
 * constructor also works out m_allowed, which showEvent needs to keep the window inside the work
 * area.
 */
#include "ui/frmoemset.h"

#include "app/traceinfo.h"
#include "db/startgraph.h"
#include "ui/vendorfields.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace wdorn {

TfrmOemSet::TfrmOemSet(QWidget *owner) : QDialog(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("frmOemSet"));
    setWindowTitle(QStringLiteral("Oem设置"));
    auto *lay = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    const std::pair<const char *, const char *> defs[] = {
        {"btnSelectGraph", "选择启动界面"}, {"btnCancel", "取消退出"}, {"btnClose", "确认退出"}};
    // The connect calls below find the buttons by these object names, so a name changed here must
    // be changed there too.
    for (const auto &[name, caption] : defs) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        // Otherwise Enter in one of the line edits would click a button of the dialog.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    lay->addLayout(buttons);
    connect(findChild<QPushButton *>(QStringLiteral("btnSelectGraph")), &QPushButton::clicked, this,
            &TfrmOemSet::btnSelectGraphClick);
    connect(findChild<QPushButton *>(QStringLiteral("btnCancel")), &QPushButton::clicked, this,
            &TfrmOemSet::btnCancelClick);
    connect(findChild<QPushButton *>(QStringLiteral("btnClose")), &QPushButton::clicked, this,
            &TfrmOemSet::btnCloseClick);

    auto *scroll = new QScrollArea(this);
    auto *body = new QWidget;
    body->setAutoFillBackground(true);
    body->setPalette(QPalette(Qt::white));
    // The two groups side by side: the dialog then fits a 1366 x 768 work area without scrolling.
    auto *bl = new QHBoxLayout(body);
    auto *graph = new QGroupBox(QStringLiteral("启动界面预览 520x320"), body);
    auto *gl = new QVBoxLayout(graph);
    m_image = new QLabel(graph);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setFixedSize(520, 320);
    m_image->setAlignment(Qt::AlignCenter);
    gl->addWidget(m_image);
    bl->addWidget(graph, 0, Qt::AlignTop);
    auto *vendor = new QGroupBox(QStringLiteral("软件提供商"), body);
    auto *fl = new QFormLayout(vendor);
    const TSoftVender record = LoadSoftVender();
    for (const VendorField &f : VendorFields()) {
        auto *e = new QLineEdit(record.*(f.member), vendor);
        // btnCloseClick builds the same name to find this edit again.
        e->setObjectName(QStringLiteral("Edit") + QLatin1String(f.name));
        SetNavyText(e);
        fl->addRow(QString::fromUtf8(f.label), e);
    }
    bl->addWidget(vendor, 1, Qt::AlignTop);
    // The scroll area takes ownership of body, which is why body was created without a parent.
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    lay->addWidget(scroll, 1);
    showGraph();
    // As large as the groups need, within the screen's work area together with the window frame
    // (a title bar and borders the window manager adds); centred there, never above its top edge.
    const int frame = 2 * scroll->frameWidth();
    const QMargins m = lay->contentsMargins();
    const QSize need = body->sizeHint();
    QSize size(need.width() + frame + m.left() + m.right(),
               need.height() + frame + buttons->sizeHint().height() + lay->spacing() + m.top() + m.bottom());
    // Without a screen m_allowed stays empty and showEvent leaves the position alone.
    if (const QScreen *s = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
        const QRect work = s->availableGeometry();
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
        // With a 1366 x 768 work area and a title bar of 24, title is 32, the size is capped at
        // 1350 x 720 and m_allowed is 1350 x 728, so a capped window still fits.
        size = size.boundedTo(work.size() - QSize(16, title + 16));
        m_allowed = work.adjusted(8, title, -8, -8);
    }
    resize(size);
    CreateTraceInfo(this);
}

void TfrmOemSet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the main window, then moved inside the work area (the title bar included).
    if (m_allowed.isEmpty())
        return;
    QRect g = geometry();
    // The inner qMax keeps the upper bound from falling below the lower one. A window wider than
    // the allowed area therefore lines up with its left edge, and a taller one with its top edge.
    g.moveLeft(qBound(m_allowed.left(), g.left(), qMax(m_allowed.left(), m_allowed.right() + 1 - g.width())));
    g.moveTop(qBound(m_allowed.top(), g.top(), qMax(m_allowed.top(), m_allowed.bottom() + 1 - g.height())));
    // geometry() is the client area but move() places the frame, so the frame's offset is taken
    // off. With the client at (100, 10), the frame at (92, -20) and a new client top of 32, the
    // move goes to (92, 2).
    if (g.topLeft() != geometry().topLeft())
        move(g.topLeft() - (geometry().topLeft() - pos()));
}

// Null when no edit has that name; btnCloseClick relies on the constructor having made one for
// each table entry.
QLineEdit *TfrmOemSet::Edit(const QString &name) const
{
    return findChild<QLineEdit *>(name);
}

void TfrmOemSet::showGraph()
{
    TvlStartGraph graph;
    const QString file = graph.ReadFileName();
    m_image->setToolTip(file);
    // An empty pixmap blanks the preview when there is no file.
    m_image->setPixmap(graph.HasFile() ? QPixmap(file) : QPixmap());
}

void TfrmOemSet::btnSelectGraphClick()
{
    TvlStartGraph graph;
    graph.ReadFileName();
    if (graph.ChooseFile(this))
        showGraph();
}

// Texts typed into the edits are dropped, since only btnCloseClick copies them into a record.
// Escape goes straight to reject() and so leaves the picture alone.
void TfrmOemSet::btnCancelClick()
{
    TvlStartGraph graph;
    graph.Clear();
    reject();
}

void TfrmOemSet::btnCloseClick()
{
    // Starts from an empty record, not the stored one, so a member without an entry in
    // VendorFields() is not carried over from the stored values.
    TSoftVender record(TSoftVender::Empty{});
    for (const VendorField &f : VendorFields())
        record.*(f.member) = Edit(QStringLiteral("Edit") + QLatin1String(f.name))->text();
    record.Save();
    accept();
}

} // namespace wdorn
