#include "ui/frmabout.h"

#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlappbase.h"
#include "db/startgraph.h"
#include "platform/ui/waitcursor.h"

#include <QApplication>
#include <QEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextOption>
#include <QUrl>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// The reseller fields: label, edit/label name suffix, record member.
struct VendorField {
    const char *label;
    const char *name;
    QString TSoftVender::*member;
};
const VendorField kVendorFields[] = {
    {"公司名称", "CompanyName", &TSoftVender::CompanyName},   {"所在地区", "Area", &TSoftVender::Area},
    {"详细地址", "Address", &TSoftVender::Address},           {"邮政编码", "PostCode", &TSoftVender::PostCode},
    {"联系电话", "PhoneNum", &TSoftVender::PhoneNum},         {"传真", "FaxNum", &TSoftVender::FaxNum},
    {"网站", "WebSite", &TSoftVender::WebSite},               {"电子邮件", "Email", &TSoftVender::Email},
    {"联系人", "ContactPerson", &TSoftVender::ContactPerson}};

void setNavy(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    p.setColor(QPalette::Text, QColor(0, 0, 0x80));
    w->setPalette(p);
}

TSoftVender loadVendor()
{
    try {
        return TSoftVender();
    } catch (const std::exception &) {
        return TSoftVender(TSoftVender::Empty{});
    }
}

// The log's columns are padded by characters, so a Chinese operator name or module kind pushes the
// rest of its line to the right. For display, each line's operator and module-kind columns end at
// a tab instead, and the tab stops sit past the widest of each column (the file is unchanged).
QString alignLogColumns(const QStringList &lines, const QFontMetrics &fm, QTextOption &option)
{
    static const QRegularExpression line(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, )(.{20},|-{20})(进入|退出)(.*)$"));
    struct Row {
        QString first, second, rest;
        bool split = false;
    };
    QList<Row> rows;
    int firstWidth = 0;
    int secondWidth = 0;
    for (const QString &text : lines) {
        Row row;
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch()) {
            const QString module = m.captured(4);
            row.first = m.captured(1) + m.captured(2).trimmed();
            row.second = m.captured(3) + module.left(16).trimmed();
            row.rest = module.mid(16);
            row.split = true;
            firstWidth = std::max(firstWidth, fm.horizontalAdvance(row.first));
            secondWidth = std::max(secondWidth, fm.horizontalAdvance(row.second));
        } else {
            row.first = text;
        }
        rows.append(row);
    }
    const qreal gap = fm.horizontalAdvance(QStringLiteral("  "));
    option.setTabs({QTextOption::Tab(firstWidth + gap, QTextOption::LeftTab),
                    QTextOption::Tab(firstWidth + secondWidth + 2 * gap, QTextOption::LeftTab)});
    QStringList shown;
    for (const Row &row : rows)
        shown << (row.split ? row.first + QLatin1Char('\t') + row.second + QLatin1Char('\t') + row.rest : row.first);
    return shown.join(QLatin1Char('\n'));
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于") + (vlApp ? vlApp->GetTitle() : QString()));
    m_pages = new QStackedWidget(this);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(m_pages);

    // The program's own page.
    auto *about = new QWidget;
    about->setObjectName(QStringLiteral("TabSheetAbout"));
    auto *al = new QVBoxLayout(about);
    m_grid = new QTableWidget(0, 2, about);
    m_grid->setObjectName(QStringLiteral("StringGridAbout"));
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->setColumnWidth(0, 70);
    m_grid->setColumnWidth(1, 170);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setShowGrid(false);
    QFont gf(QStringLiteral("宋体"));
    gf.setPointSize(10);
    m_grid->setFont(gf);
    const QString rows[][2] = {
        {QStringLiteral("版本号:"), vlApp ? vlApp->GetFileVersion() : QString()},
        {QStringLiteral("创建时间:"), vlApp ? vlApp->GetExeCreationTime() : QString()},
        {QStringLiteral("网址:"), vlApp ? vlApp->GetWebSite() : QString()},
        {QStringLiteral("Email:"), vlApp ? vlApp->GetSupportMail() : QString()}};
    for (const auto &r : rows) {
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        auto *label = new QTableWidgetItem(r[0]);
        label->setFlags(Qt::ItemIsEnabled);
        auto *value = new QTableWidgetItem(r[1]);
        value->setForeground(QColor(0, 0, 0x80));
        m_grid->setItem(row, 0, label);
        m_grid->setItem(row, 1, value);
    }
    if (!(vlApp && vlApp->HasRunOpt(1))) {
        const int h = qRound(m_grid->rowHeight(3) * 1.4);
        m_grid->insertRow(4);
        m_grid->setRowHeight(4, h);
    }
    connect(m_grid, &QTableWidget::cellClicked, this, &TfrmAbout::GridCellClicked);
    m_grid->viewport()->setMouseTracking(true);
    m_grid->viewport()->installEventFilter(this);
    al->addWidget(m_grid);
    auto *how = new QLabel(QStringLiteral("<a href=\"upgrade\">如何升级？</a>"), about);
    how->setObjectName(QStringLiteral("lblHowToUpdate"));
    connect(how, &QLabel::linkActivated, this,
            [] { ShowHtmlHelp(QStringLiteral("AboutUpdate.chm::/index.htm")); });
    al->addWidget(how);
    auto *copy = new QLabel(QString(QChar(0x00A9)), about);
    QFont cf(QStringLiteral("Arial Unicode MS"));
    cf.setPointSize(12);
    copy->setFont(cf);
    al->addWidget(copy);
    m_pages->addWidget(about);

    // The reseller's page.
    const TSoftVender vender = loadVendor();
    auto *oem = new QWidget;
    oem->setObjectName(QStringLiteral("TabSheetOem"));
    auto *ol = new QFormLayout(oem);
    auto add = [&](const QString &label, const QString &name, const QString &text) {
        auto *l = new QLabel(text, oem);
        l->setObjectName(name);
        setNavy(l);
        ol->addRow(label, l);
        return l;
    };
    ol->addRow(new QLabel(QStringLiteral("<b>软件信息</b>"), oem));
    add(QStringLiteral("软件版本"), QStringLiteral("lblSoftver"), vlApp ? vlApp->GetFileVersion() : QString());
    add(QStringLiteral("创建时间"), QStringLiteral("lblCreateTime"), vlApp ? vlApp->GetExeCreationTime() : QString());
    ol->addRow(new QLabel(QStringLiteral("<b>软件提供商</b>"), oem));
    for (const VendorField &f : kVendorFields) {
        const QString label = QString::fromUtf8(f.label) == QLatin1String("网站") ? QStringLiteral("网址")
                                                                                  : QString::fromUtf8(f.label);
        QLabel *l = add(label, QStringLiteral("lbl") + QLatin1String(f.name), vender.*(f.member));
        if (QLatin1String(f.name) == QLatin1String("WebSite") || QLatin1String(f.name) == QLatin1String("Email")) {
            const bool mail = QLatin1String(f.name) == QLatin1String("Email");
            l->setCursor(Qt::PointingHandCursor);
            l->installEventFilter(this);
            l->setProperty("opens", mail ? QStringLiteral("mailto:") : QString());
        }
    }
    m_pages->addWidget(oem);
    m_pages->setCurrentWidget(vender.CompanyName.isEmpty() ? about : oem);
    resize(360, 300);
    CreateTraceInfo(this);
}

QString TfrmAbout::PageName() const
{
    return m_pages->currentWidget()->objectName();
}

QLabel *TfrmAbout::Field(const QString &name) const
{
    return findChild<QLabel *>(name);
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    // The hand over the two link values of the grid, the arrow over every other cell.
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseMove) {
        const QModelIndex cell = m_grid->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (cell.column() == 1 && (cell.row() == 2 || cell.row() == 3))
            m_grid->viewport()->setCursor(Qt::PointingHandCursor);
        else
            m_grid->viewport()->setCursor(Qt::ArrowCursor);
        return QDialog::eventFilter(watched, event);
    }
    auto *l = qobject_cast<QLabel *>(watched);
    if (l && event->type() == QEvent::MouseButtonRelease && !l->text().trimmed().isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(l->property("opens").toString() + l->text().trimmed()));
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::GridCellClicked(int row, int column)
{
    if (column != 1 || !vlApp)
        return;
    if (row == 2)
        vlApp->OpenWebSite();
    else if (row == 3)
        vlApp->SendSupportMail();
}

void ShowAbout(QWidget *owner)
{
    TfrmAbout about(owner);
    about.exec();
}

TfrmOemSet::TfrmOemSet(QWidget *owner) : QDialog(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("frmOemSet"));
    setWindowTitle(QStringLiteral("Oem设置"));
    auto *lay = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    const std::pair<const char *, const char *> defs[] = {
        {"btnSelectGraph", "选择启动界面"}, {"btnCancel", "取消退出"}, {"btnClose", "确认退出"}};
    for (const auto &[name, caption] : defs) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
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
    const TSoftVender record = loadVendor();
    for (const VendorField &f : kVendorFields) {
        auto *e = new QLineEdit(record.*(f.member), vendor);
        e->setObjectName(QStringLiteral("Edit") + QLatin1String(f.name));
        setNavy(e);
        fl->addRow(QString::fromUtf8(f.label), e);
    }
    bl->addWidget(vendor, 1, Qt::AlignTop);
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
    if (const QScreen *s = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
        const QRect work = s->availableGeometry();
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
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
    g.moveLeft(qBound(m_allowed.left(), g.left(), qMax(m_allowed.left(), m_allowed.right() + 1 - g.width())));
    g.moveTop(qBound(m_allowed.top(), g.top(), qMax(m_allowed.top(), m_allowed.bottom() + 1 - g.height())));
    if (g.topLeft() != geometry().topLeft())
        move(g.topLeft() - (geometry().topLeft() - pos()));
}

QLineEdit *TfrmOemSet::Edit(const QString &name) const
{
    return findChild<QLineEdit *>(name);
}

void TfrmOemSet::showGraph()
{
    TvlStartGraph graph;
    const QString file = graph.ReadFileName();
    m_image->setToolTip(file);
    m_image->setPixmap(graph.HasFile() ? QPixmap(file) : QPixmap());
}

void TfrmOemSet::btnSelectGraphClick()
{
    TvlStartGraph graph;
    graph.ReadFileName();
    if (graph.ChooseFile(this))
        showGraph();
}

void TfrmOemSet::btnCancelClick()
{
    TvlStartGraph graph;
    graph.Clear();
    reject();
}

void TfrmOemSet::btnCloseClick()
{
    TSoftVender record(TSoftVender::Empty{});
    for (const VendorField &f : kVendorFields)
        record.*(f.member) = Edit(QStringLiteral("Edit") + QLatin1String(f.name))->text();
    record.Save();
    accept();
}

TfrmMachineLog::TfrmMachineLog(QWidget *owner) : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmMachineLog"));
    setWindowTitle(QStringLiteral("操作日志"));
    setSizeGripEnabled(true);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    m_memo->setFont(f);
    setNavy(m_memo);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_memo);
    resize(640, 420);

    // The viewer's own opening line is written first, so it is the last line shown.
    TTraceInfo *trace = CreateTraceInfo(this);
    WaitCursor wait;
    QStringList lines;
    if (trace)
        trace->LoadLines(lines);
    QString text = lines.join(QString());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QTextOption option = m_memo->document()->defaultTextOption();
    text = alignLogColumns(text.split(QLatin1Char('\n')), QFontMetrics(m_memo->font()), option);
    m_memo->document()->setDefaultTextOption(option);
    m_memo->setPlainText(text);
    m_memo->moveCursor(QTextCursor::End);
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}

} // namespace wdorn
