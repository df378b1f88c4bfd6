/*
 * Lets the operator edit the report manager's current paper, margins, orientation and printer
 * while a sample page follows the edits. The constructor loads the manager's values and only then
 * connects the signals; from there each change of a size or margin ends in updateSample. The
 * getters turn the millimetre edits into hundredths, which feed both the sample and TakeOver. The
 * dialog itself only reads the manager: nothing is written back until Execute sees it accepted and
 * calls TakeOver, which stores the values and saves the paper.
 */
#include "reports/ui/vlpagesetup.h"

#include "reports/ui/vlreportprinter.h"
#include "reports/vlreportmgr.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>
#include <QRadioButton>
#include <QScreen>
#include <cmath>

namespace wdorn {

// The sample page: the paper in proportion, the margin rectangle filled light grey under a dotted
// highlight pen, and the paper size "%d x %d" in whole millimetres in place of sample text.
class PageSetupSample : public QWidget {
public:
    explicit PageSetupSample(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("PageSample"));
        setMinimumSize(160, 180);
    }
    int widthH = 21000, lengthH = 29700;      // hundredths of a mm
    int margins[4] = {1000, 1000, 1000, 1000};

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The smaller ratio makes the whole sheet fit with 8 pixels free on each side. At 160 x
        // 180 pixels an A4 sheet gives 144 / 21000 = 0.0069 and 164 / 29700 = 0.0055, so the
        // height decides and the page is drawn about 116 x 164. The edits go down to 0, hence the
        // lower bound of 1 on the divisors.
        const double scale = std::min((width() - 16.0) / std::max(1, widthH), (height() - 16.0) / std::max(1, lengthH));
        const QSizeF paper(widthH * scale, lengthH * scale);
        const QRectF pr((width() - paper.width()) / 2, (height() - paper.height()) / 2, paper.width(), paper.height());
        p.fillRect(pr.translated(3, 3), palette().color(QPalette::Shadow));
        p.fillRect(pr, Qt::white);
        p.setPen(Qt::black);
        p.drawRect(pr);
        // Margins are in the order left, top, right, bottom; the last two are negated because
        // adjusted() moves the right and bottom edges outwards for positive values.
        const QRectF mr = pr.adjusted(margins[0] * scale, margins[1] * scale, -margins[2] * scale, -margins[3] * scale);
        p.fillRect(mr, QColor(240, 240, 240));
        QPen dotted(palette().color(QPalette::Highlight));
        dotted.setStyle(Qt::DotLine);
        p.setPen(dotted);
        p.drawRect(mr);
        QFont f = font();
        f.setPointSize(9);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(mr, Qt::AlignCenter | Qt::TextSingleLine,
                   QStringLiteral("%1 x %2").arg(widthH / 100).arg(lengthH / 100));
    }
};

namespace {

struct StandardPaper {
    const char *name;
    double w, l;
};
const StandardPaper kPapers[] = {
    {"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210}, {"B5 (JIS)", 182, 257},
    {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6},
};

// The range also clamps values set from code: a paper wider than max shows, and is returned, as
// max.
QDoubleSpinBox *mmEdit(QWidget *parent, const QString &name, double max)
{
    auto *e = new QDoubleSpinBox(parent);
    e->setObjectName(name);
    e->setDecimals(2);
    e->setRange(0, max);
    e->setSingleStep(1);
    e->setSuffix(QStringLiteral(" mm"));
    return e;
}

int hundredths(const QDoubleSpinBox *e)
{
    // Rounds instead of truncating, since a decimal such as 215.9 has no exact binary form and its
    // product could land just below 21590.
    return int(std::lround(e->value() * 100));
}

} // namespace

PageSetupDialog::PageSetupDialog(QWidget *owner, const QString &printerName) : QDialog(owner)
{
    setObjectName(QStringLiteral("PageSetupDialog"));
    setWindowTitle(QStringLiteral("页面设置"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    const TvlReportMgr &mgr = ReportMgr();

    m_sample = new PageSetupSample(this);
    m_paper = new QComboBox(this);
    m_paper->setObjectName(QStringLiteral("cmbPaper"));
    // The report's own paper, under its title, first.
    m_paper->addItem(mgr.CurrentTitle, QSizeF(mgr.width, mgr.length));
    // These start at index 1 and are all listed upright, width below length; paperChosen turns
    // them when needed.
    for (const StandardPaper &p : kPapers)
        m_paper->addItem(QString::fromLatin1(p.name), QSizeF(p.w, p.l));
    m_width = mmEdit(this, QStringLiteral("edtPaperWidth"), 1000);
    m_length = mmEdit(this, QStringLiteral("edtPaperLength"), 1000);
    // The order fixes the index of each margin for the getters, the sample and marginEdit. The
    // grid further down shows left and right in one row, so it places index 2 before index 1.
    static const char *marginNames[] = {"edtLeftMargin", "edtTopMargin", "edtRightMargin", "edtBottomMargin"};
    for (int i = 0; i < 4; ++i)
        m_margins[i] = mmEdit(this, QString::fromLatin1(marginNames[i]), 500);
    m_portrait = new QRadioButton(QStringLiteral("纵向"), this);
    m_portrait->setObjectName(QStringLiteral("rbPortrait"));
    m_landscape = new QRadioButton(QStringLiteral("横向"), this);
    m_landscape->setObjectName(QStringLiteral("rbLandscape"));
    m_printer = new QComboBox(this);
    m_printer->setObjectName(QStringLiteral("cmbPrinter"));
    m_printer->addItems(QPrinterInfo::availablePrinterNames());
    // A preselected printer that the system does not list is added, so that confirming the dialog
    // keeps it. An empty name normally matches no entry, which leaves the box without a selection
    // and printerName() empty.
    if (!printerName.isEmpty() && m_printer->findText(printerName) < 0)
        m_printer->addItem(printerName);
    m_printer->setCurrentIndex(m_printer->findText(printerName));

    auto *paperBox = new QGroupBox(QStringLiteral("纸张"), this);
    auto *pf = new QFormLayout(paperBox);
    pf->addRow(QStringLiteral("大小:"), m_paper);
    pf->addRow(QStringLiteral("宽度:"), m_width);
    pf->addRow(QStringLiteral("长度:"), m_length);
    auto *orientBox = new QGroupBox(QStringLiteral("方向"), this);
    auto *ol = new QVBoxLayout(orientBox);
    ol->addWidget(m_portrait);
    ol->addWidget(m_landscape);
    auto *marginBox = new QGroupBox(QStringLiteral("页边距(毫米)"), this);
    auto *mg = new QGridLayout(marginBox);
    mg->addWidget(new QLabel(QStringLiteral("左:"), marginBox), 0, 0);
    mg->addWidget(m_margins[0], 0, 1);
    mg->addWidget(new QLabel(QStringLiteral("右:"), marginBox), 0, 2);
    mg->addWidget(m_margins[2], 0, 3);
    mg->addWidget(new QLabel(QStringLiteral("上:"), marginBox), 1, 0);
    mg->addWidget(m_margins[1], 1, 1);
    mg->addWidget(new QLabel(QStringLiteral("下:"), marginBox), 1, 2);
    mg->addWidget(m_margins[3], 1, 3);
    auto *printerRow = new QFormLayout;
    printerRow->addRow(QStringLiteral("打印机:"), m_printer);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_sample, 0, 0, 2, 1);
    grid->addWidget(paperBox, 0, 1);
    grid->addWidget(orientBox, 1, 1);
    grid->addWidget(marginBox, 2, 0, 1, 2);
    grid->addLayout(printerRow, 3, 0, 1, 2);
    grid->addWidget(buttons, 4, 0, 1, 2);

    // The current paper: margins as trunc(margin x 100) hundredths.
    m_width->setValue(mgr.width);
    m_length->setValue(mgr.length);
    const double m[4] = {mgr.leftmargin, mgr.topmargin, mgr.rightmargin, mgr.bottommargin};
    // Cut to two decimals here because the edit would round: 12.346 becomes 12.34, not 12.35.
    for (int i = 0; i < 4; ++i)
        m_margins[i]->setValue(std::trunc(m[i] * 100) / 100.0);
    (mgr.orientation == 2 ? m_landscape : m_portrait)->setChecked(true);
    m_paper->setCurrentIndex(0);

    // Connected after the initial values are in place, so that checking the stored orientation
    // cannot exchange the stored sides. The activated signal reports only the operator's choices,
    // not setCurrentIndex. One radio button is enough for both directions, as the two exclude each
    // other.
    connect(m_paper, &QComboBox::activated, this, &PageSetupDialog::paperChosen);
    connect(m_portrait, &QRadioButton::toggled, this, &PageSetupDialog::orientationChanged);
    for (QDoubleSpinBox *e : {m_width, m_length, m_margins[0], m_margins[1], m_margins[2], m_margins[3]})
        connect(e, &QDoubleSpinBox::valueChanged, this, &PageSetupDialog::updateSample);
    updateSample();

    // Centred over the owner (the screen without one).
    adjustSize();
    // The owner may be a child widget, so its top-level window is used. The size must be settled
    // by adjustSize first: a 400 x 300 dialog over the 1024 x 768 fallback goes to 511 - 199 =
    // 312, 383 - 149 = 234.
    const QRect over = owner ? owner->window()->frameGeometry()
                             : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768));
    move(over.center() - rect().center());
}

void PageSetupDialog::paperChosen(int index)
{
    QSizeF s = m_paper->itemData(index).toSizeF();
    const bool sLandscape = s.width() > s.height();
    // Standard sizes follow the chosen orientation: A4 with landscape checked is entered as 297 x
    // 210. Index 0, the report's own paper, is taken exactly as stored. The orientation buttons
    // are not changed here.
    if (landscape() != sLandscape && index != 0)
        s.transpose();
    m_width->setValue(s.width());
    m_length->setValue(s.height());
}

void PageSetupDialog::orientationChanged()
{
    // Turning the sheet exchanges its sides.
    const double w = m_width->value();
    const double l = m_length->value();
    const bool wantWide = landscape();
    // Swaps only when the sides disagree with the button, so a sheet already lying the right way
    // keeps its size, and a square one has nothing to exchange.
    if ((w > l) != wantWide && w != l) {
        // With signals on, turning 210 x 297 would first hand the sample a 297 x 297 sheet.
        // Blocking them makes the explicit updateSample below necessary.
        QSignalBlocker b1(m_width), b2(m_length);
        m_width->setValue(l);
        m_length->setValue(w);
    }
    updateSample();
}

void PageSetupDialog::updateSample()
{
    m_sample->widthH = paperWidth();
    m_sample->lengthH = paperLength();
    m_sample->margins[0] = marginLeft();
    m_sample->margins[1] = marginTop();
    m_sample->margins[2] = marginRight();
    m_sample->margins[3] = marginBottom();
    m_sample->update();
}

int PageSetupDialog::paperWidth() const { return hundredths(m_width); }
int PageSetupDialog::paperLength() const { return hundredths(m_length); }
int PageSetupDialog::marginLeft() const { return hundredths(m_margins[0]); }
int PageSetupDialog::marginTop() const { return hundredths(m_margins[1]); }
int PageSetupDialog::marginRight() const { return hundredths(m_margins[2]); }
int PageSetupDialog::marginBottom() const { return hundredths(m_margins[3]); }
bool PageSetupDialog::landscape() const { return m_landscape->isChecked(); }
QString PageSetupDialog::printerName() const { return m_printer->currentText(); }

bool TvlPageSetup::Execute(QWidget *owner, const QString &deviceName)
{
    // Must come before TakeOver, whose SavePaper raises the margins to the printer's. Cancelling
    // returns before the manager is touched.
    installPrinterMarginProvider();
    PageSetupDialog dlg(owner, deviceName);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    TakeOver(dlg);
    return true;
}

void TvlPageSetup::TakeOver(const PageSetupDialog &dialog)
{
    TvlReportMgr &mgr = ReportMgr();
    mgr.papersize = 256;
    mgr.orientation = dialog.landscape() ? 2 : 1;
    // Fractions are dropped, not rounded: Letter, 21590 x 27940 hundredths, is stored as 215 x
    // 279, and a margin of 9.99 mm as 9.
    mgr.width = dialog.paperWidth() / 100;
    mgr.length = dialog.paperLength() / 100;
    mgr.leftmargin = dialog.marginLeft() / 100;
    mgr.topmargin = dialog.marginTop() / 100;
    mgr.rightmargin = dialog.marginRight() / 100;
    mgr.bottommargin = dialog.marginBottom() / 100;
    // With no printer chosen the earlier selection stays. The choice is made before SavePaper,
    // which works with the printer's margins.
    if (!dialog.printerName().isEmpty())
        setSelectedPrinterName(dialog.printerName());
    mgr.SavePaper();
}

} // namespace wdorn
