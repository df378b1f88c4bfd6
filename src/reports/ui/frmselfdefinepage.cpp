/*
 * Edits the paper of the current report in six number fields held in millimetres. The constructor
 * has the shared report manager load the paper stored for its current title, then showValues
 * copies it into the fields; the default button sends the manager's default paper through the same
 * routine. What is typed reaches the manager when btnOkClick converts the fields, and that method
 * also saves the paper and closes the dialog. Cancel rejects the dialog without converting
 * anything.
 */
#include "reports/ui/frmselfdefinepage.h"

#include "app/traceinfo.h"
#include "platform/messagebox.h"
#include "platform/report.h"
#include "reports/vlreportmgr.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Digits, one point with at most three decimals, and a leading minus sign.
QValidator *numericFilter(QObject *parent)
{
    // Each part of the pattern is optional so that half-typed text is accepted: "210.125" passes
    // and "1.2345" is refused, but "-" and "." pass too. editValue therefore has to check the
    // finished text again.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^-?\\d*(\\.\\d{0,3})?$")), parent);
}

QLineEdit *numberEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // The edit is the validator's parent, so the validator is deleted together with it.
    e->setValidator(numericFilter(e));
    return e;
}

// The edit's value, or the default when it is empty; raises the conversion error of a text that is
// not a number.
double editValue(const QLineEdit *e, double def)
{
    const QString t = e->text().trimmed();
    if (t.isEmpty())
        return def;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("“%1”不是有效的数值，请输入以毫米计的数字。'%1' is not a valid floating point value").arg(t).toStdString());
    return v;
}

} // namespace

TfrmSelfDefinePage::TfrmSelfDefinePage(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSelfDefinePage"));
    setWindowTitle(QStringLiteral("自定义页面"));
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    QFont f(reportFontFamily());
    f.setPixelSize(12);
    setFont(f);

    auto *group1 = new QGroupBox(QStringLiteral("纸张大小(mm)"), this);
    group1->setObjectName(QStringLiteral("GroupBox1"));
    EditPageWidth = numberEdit(group1, "EditPageWidth");
    EditPageLength = numberEdit(group1, "EditPageLength");
    auto *g1 = new QHBoxLayout(group1);
    g1->addWidget(new QLabel(QStringLiteral("纸宽："), group1));
    g1->addWidget(EditPageWidth);
    g1->addSpacing(12);
    g1->addWidget(new QLabel(QStringLiteral("纸长："), group1));
    g1->addWidget(EditPageLength);

    auto *group2 = new QGroupBox(QStringLiteral("纸张边距(mm)"), this);
    group2->setObjectName(QStringLiteral("GroupBox2"));
    EditLeftMargin = numberEdit(group2, "EditLeftMargin");
    EditRightMargin = numberEdit(group2, "EditRightMargin");
    EditTopMargin = numberEdit(group2, "EditTopMargin");
    EditBottomMargin = numberEdit(group2, "EditBottomMargin");
    auto *g2 = new QGridLayout(group2);
    const std::pair<const char16_t *, QLineEdit *> margins[] = {
        {u"左边距", EditLeftMargin}, {u"右边距", EditRightMargin}, {u"上边距", EditTopMargin}, {u"下边距", EditBottomMargin}};
    for (int i = 0; i < 4; ++i) {
        g2->addWidget(new QLabel(QString::fromUtf16(margins[i].first), group2), 0, i);
        g2->addWidget(margins[i].second, 1, i);
    }

    btnOk = new QPushButton(QStringLiteral("确认"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnGetDefault = new QPushButton(QStringLiteral("取默认值"), this);
    btnGetDefault->setObjectName(QStringLiteral("btnGetDefault"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Push buttons in a QDialog are auto-default, and Enter would click one of them. With that
    // off, Enter is left to the event filter, which uses it to step through the fields.
    for (QPushButton *b : {btnOk, btnGetDefault, btnCancel})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnGetDefault);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group1);
    layout->addWidget(group2);
    layout->addLayout(buttons);
    resize(386, 247);

    for (QLineEdit *e : {EditPageWidth, EditPageLength, EditLeftMargin, EditRightMargin, EditTopMargin, EditBottomMargin})
        e->installEventFilter(this);
    connect(btnOk, &QPushButton::clicked, this, &TfrmSelfDefinePage::btnOkClick);
    connect(btnGetDefault, &QPushButton::clicked, this, &TfrmSelfDefinePage::btnGetDefaultClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    TvlReportMgr &mgr = ReportMgr();
    // Must run before showValues, which is given the manager's own size and margin fields.
    mgr.LoadReportPaper(mgr.CurrentTitle);
    showValues(mgr.width, mgr.length, mgr.leftmargin, mgr.topmargin, mgr.rightmargin, mgr.bottommargin);
    CreateTraceInfo(this);
}

// The margins arrive as left, top, right, bottom, while the dialog lays them out as left, right,
// top, bottom. All six parameters are doubles, so a swapped pair at a caller would compile
// unnoticed.
void TfrmSelfDefinePage::showValues(double w, double l, double left, double top, double right, double bottom)
{
    const QString mask = QStringLiteral("########.##");
    EditPageWidth->setText(formatFloatMask(w, mask));
    EditPageLength->setText(formatFloatMask(l, mask));
    EditLeftMargin->setText(formatFloatMask(left, mask));
    EditTopMargin->setText(formatFloatMask(top, mask));
    EditRightMargin->setText(formatFloatMask(right, mask));
    EditBottomMargin->setText(formatFloatMask(bottom, mask));
}

// Refills the fields alone; the manager's current paper stays as it is until the operator
// confirms.
void TfrmSelfDefinePage::btnGetDefaultClick()
{
    const TvlReportSize &d = ReportMgr().DefaultPaper;
    showValues(d.width, d.length, d.leftmargin, d.topmargin, d.rightmargin, d.bottommargin);
}

// Empty fields fall back to 210 by 297 mm, the A4 size, and to margins of 0. Text that is no
// number raises invalid_argument, which is shown as a message; the method then returns before
// SavePaper and the dialog stays open for correction.
void TfrmSelfDefinePage::btnOkClick()
{
    TvlReportMgr &mgr = ReportMgr();
    try {
        // Converted one after the other into the current paper, as typed.
        mgr.width = editValue(EditPageWidth, 210);
        mgr.length = editValue(EditPageLength, 297);
        mgr.leftmargin = editValue(EditLeftMargin, 0);
        mgr.topmargin = editValue(EditTopMargin, 0);
        mgr.rightmargin = editValue(EditRightMargin, 0);
        mgr.bottommargin = editValue(EditBottomMargin, 0);
    } catch (const std::invalid_argument &e) {
        showError(QString::fromStdString(e.what()));
        return;
    }
    // Set once all six conversions have succeeded, and before SavePaper so that they belong to the
    // paper being saved.
    mgr.papersize = 256;
    mgr.orientation = 1;
    mgr.SavePaper();
    accept();
}

bool TfrmSelfDefinePage::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on the main block or the keypad moves to the next widget. Returning true consumes the
    // key, so neither the edit nor the dialog sees it; other events go on to the base class.
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace wdorn
