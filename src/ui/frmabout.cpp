/*
 * Builds the About dialog as two pages in a stack: a grid with the program's own details and a
 * form with the vendor's details. The constructor fills both from vlApp and LoadSoftVender, then
 * shows the vendor page when a company name is recorded. Links on the grid are tied to fixed row
 * numbers, which the constructor, eventFilter and GridCellClicked have to agree on. Links on the
 * vendor page are plain labels watched by eventFilter, which opens their text. ShowAbout runs the
 * dialog modally and returns when it closes.
 */
#include "ui/frmabout.h"

#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlappbase.h"
#include "ui/vendorfields.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace wdorn {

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
    // The order of the rows is a contract: web site at row 2 and e-mail at row 3 are hard-coded in
    // eventFilter and GridCellClicked. Add a new row after them, or change all three places.
    // Without vlApp the values are empty strings.
    const QString rows[][2] = {
        {QStringLiteral("版本号:"), vlApp ? vlApp->GetFileVersion() : QString()},
        {QStringLiteral("创建时间:"), vlApp ? vlApp->GetExeCreationTime() : QString()},
        {QStringLiteral("网址:"), vlApp ? vlApp->GetWebSite() : QString()},
        {QStringLiteral("Email:"), vlApp ? vlApp->GetSupportMail() : QString()}};
    for (const auto &r : rows) {
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        auto *label = new QTableWidgetItem(r[0]);
        // Enabled only, so the caption cell cannot be selected; the value cell keeps the default
        // flags.
        label->setFlags(Qt::ItemIsEnabled);
        auto *value = new QTableWidgetItem(r[1]);
        value->setForeground(QColor(0, 0, 0x80));
        m_grid->setItem(row, 0, label);
        m_grid->setItem(row, 1, value);
    }
    // Unless run option 1 is set, an empty fifth row follows, 1.4 times as high as the e-mail row:
    // 30 pixels give 42. It relies on exactly four rows being present.
    if (!(vlApp && vlApp->HasRunOpt(1))) {
        const int h = qRound(m_grid->rowHeight(3) * 1.4);
        m_grid->insertRow(4);
        m_grid->setRowHeight(4, h);
    }
    connect(m_grid, &QTableWidget::cellClicked, this, &TfrmAbout::GridCellClicked);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // follow the pointer. Mouse events of an item view arrive at its viewport, so the filter goes
    // there and not on the grid.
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
    const TSoftVender vender = LoadSoftVender();
    auto *oem = new QWidget;
    oem->setObjectName(QStringLiteral("TabSheetOem"));
    auto *ol = new QFormLayout(oem);
    // Adds one captioned value and names its label, which is how Field finds it later.
    auto add = [&](const QString &label, const QString &name, const QString &text) {
        auto *l = new QLabel(text, oem);
        l->setObjectName(name);
        SetNavyText(l);
        ol->addRow(label, l);
        return l;
    };
    ol->addRow(new QLabel(QStringLiteral("<b>软件信息</b>"), oem));
    add(QStringLiteral("软件版本"), QStringLiteral("lblSoftver"), vlApp ? vlApp->GetFileVersion() : QString());
    add(QStringLiteral("创建时间"), QStringLiteral("lblCreateTime"), vlApp ? vlApp->GetExeCreationTime() : QString());
    ol->addRow(new QLabel(QStringLiteral("<b>软件提供商</b>"), oem));
    for (const VendorField &f : VendorFields()) {
        // A vendor field labelled 网站 is shown as 网址, the wording of the program's own page.
        const QString label = QString::fromUtf8(f.label) == QLatin1String("网站") ? QStringLiteral("网址")
                                                                                  : QString::fromUtf8(f.label);
        QLabel *l = add(label, QStringLiteral("lbl") + QLatin1String(f.name), vender.*(f.member));
        if (QLatin1String(f.name) == QLatin1String("WebSite") || QLatin1String(f.name) == QLatin1String("Email")) {
            const bool mail = QLatin1String(f.name) == QLatin1String("Email");
            l->setCursor(Qt::PointingHandCursor);
            l->installEventFilter(this);
            // The prefix eventFilter puts before the label's text: an e-mail label opens as
            // "mailto:" plus its address, a web site label as its text alone.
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
    // Null when no label has that object name; the names are case-sensitive.
    return findChild<QLabel *>(name);
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    // The hand over the two link values of the grid, the arrow over every other cell.
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseMove) {
        // Outside the cells indexAt returns an invalid index with row and column -1, which falls
        // to the arrow.
        const QModelIndex cell = m_grid->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (cell.column() == 1 && (cell.row() == 2 || cell.row() == 3))
            m_grid->viewport()->setCursor(Qt::PointingHandCursor);
        else
            m_grid->viewport()->setCursor(Qt::ArrowCursor);
        return QDialog::eventFilter(watched, event);
    }
    // Reached by the vendor page's two link labels. An empty or blank value opens nothing.
    auto *l = qobject_cast<QLabel *>(watched);
    if (l && event->type() == QEvent::MouseButtonRelease && !l->text().trimmed().isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(l->property("opens").toString() + l->text().trimmed()));
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::GridCellClicked(int row, int column)
{
    // Clicks on captions, and clicks without vlApp, do nothing.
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

} // namespace wdorn
