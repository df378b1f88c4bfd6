/*
 * Builds the modal dialog that edits the monthly rule held in a phone user's record and reports
 * which phones the rule is meant for. The constructor copies the rule into the controls, Confirm
 * copies the controls back after a question, and the function at the end runs the dialog and hands
 * out the chosen scope. Apart from a missing start time, which the constructor fills in, the
 * record changes only after the operator has confirmed. No rows are written here; applying the
 * rule to the scope is left to the caller.
 */
#include "reports/ui/frmyuetongjirule.h"

#include "app/ui/vlcommonfuncui.h"
#include "app/ui/vlcontrolsfunc.h"
#include "billing/vljfclasses.h"
#include "db/dmconnect.h"
#include "platform/messagebox.h"
#include "reports/reportcontext.h"
#include "reports/ui/frmmianfeijuxiang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Four decimals with the trailing zeros cut, and the point too when nothing is left behind it:
// 12.5 goes through "12.5000" to "12.5", and 100 through "100.0000" to "100". The zeros of the
// whole part survive because the match has to reach the end of the text.
QString amountText(double v)
{
    return QString::number(v, 'f', 4).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// A whole number typed; an amount shown and left alone keeps its fraction.
double amountFrom(const QLineEdit *edit, double shown)
{
    // The comparison formats the old amount just as the field was filled, so 12.34567, shown as
    // 12.3457, comes back as 12.34567 and is not rounded by a mere confirmation.
    if (edit->text() == amountText(shown))
        return shown;
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    // Text that is no int, such as an empty field or a number beyond the int range, counts as 0.
    return ok ? v : 0;
}

QLineEdit *digitsEdit(QWidget *parent, const char *name, const QString &text)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    // The validator restricts typing, not text set by code, so a stored 12.5 can still be shown.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}

QCheckBox *flagBox(QWidget *parent, const char *name, const QString &caption, bool on)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    c->setChecked(on);
    return c;
}

} // namespace

TfrmYueTongJiRule::TfrmYueTongJiRule(QWidget *owner, TPhoneUser *user, Mode mode)
    : QDialog(owner, Qt::Tool), m_user(user), m_mode(mode)
{
    setObjectName(QStringLiteral("frmYueTongJiRule"));
    setWindowTitle(mode == Initialise ? QStringLiteral("初始化月统计规则") : QStringLiteral("修改月统计规则"));
    TYueTongJiRule &rule = user->Rule;
    // The filled-in start stays in the record even after a cancel. Without a connection object the
    // local clock supplies it.
    if (rule.InitDateTime.isEmpty())
        rule.InitDateTime = dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime();

    auto *title = new QLabel(QStringLiteral("电话号码：%1 用户名称：%2").arg(user->PhoneNum, user->UserName), this);
    title->setObjectName(QStringLiteral("tbnTitle"));
    m_range = new QComboBox(this);
    m_range->setObjectName(QStringLiteral("ComboBoxRuleRange"));
    // The order is the scope number: 0 is this phone, 1 all phones of the user, 2 all users.
    // Confirm stores the index and also puts the text into its question.
    m_range->addItems({QStringLiteral("该部电话"), QStringLiteral("该用户所有电话"), QStringLiteral("所有用户")});
    m_init = new QDateTimeEdit(rule.InitDateTime.toQDateTime(), this);
    m_init->setObjectName(QStringLiteral("InitDateTimePicker"));
    m_init->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // When modifying, the start is shown but locked, so Confirm only writes back the value it was
    // given.
    m_init->setEnabled(mode == Initialise);
    connect(m_init, &QDateTimeEdit::editingFinished, this, [this] { CommitPickerText(m_init); });
    m_rent = digitsEdit(this, "EditYueZuJin", amountText(rule.YueZuJin));
    m_subsidy = digitsEdit(this, "EditYueBuZhu", amountText(rule.YueBuZhu));
    m_day = digitsEdit(this, "EditYueTongJiDay", QString::number(rule.Ri));
    m_yaJinControl = flagBox(this, "CheckBoxBYaJinControl", QStringLiteral("余额不够锁分机(需交换机支持)"), rule.BYaJinControl);
    m_leftToZero = flagBox(this, "CheckBoxBLeftBuZhuToZero", QStringLiteral("剩余补助归零"), rule.BLeftBuZhuToZero);
    m_filter = flagBox(this, "CheckBoxBFilterJuXiang", QStringLiteral("过滤自定义免费局向"), rule.BGuoLvJuXiang);
    m_shiHua = flagBox(this, "CheckBoxBShiHua", QStringLiteral("月统计含市话"), rule.BShiHua);
    m_auto = flagBox(this, "CheckBoxAutoTongJi", QStringLiteral("处理话单时自动月统计(不推荐)"), rule.BAutoYueTongJi);
    // Display only: the operator cannot change this flag, and Confirm writes it back as it was.
    m_auto->setEnabled(false);
    auto *freeButton = new QToolButton(this);
    freeButton->setObjectName(QStringLiteral("btnFreeJuXiang"));
    freeButton->setText(QStringLiteral("..."));
    freeButton->setToolTip(QStringLiteral("自定义免费局向设置"));
    connect(freeButton, &QToolButton::clicked, this,
            [freeButton] { ShowFreeJuXiangDialog(freeButton, freeButton->mapToGlobal(freeButton->rect().bottomLeft())); });

    m_ok = new QPushButton(QStringLiteral("确认"), this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    auto *help = new QPushButton(QStringLiteral("帮助"), this);
    help->setObjectName(QStringLiteral("btnHelp"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_ok, &QPushButton::clicked, this, &TfrmYueTongJiRule::Confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] {
        if (reportHasRunOpt(0))
            ShowHtmlHelp(QStringLiteral("dorn.chm::/dorn.htm#YueTongJiManage"));
    });

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("规则适用范围"), m_range);
    form->addRow(QStringLiteral("月统计初始时间"), m_init);
    form->addRow(QStringLiteral("月租金"), m_rent);
    form->addRow(QStringLiteral("月补助"), m_subsidy);
    form->addRow(QStringLiteral("结算日"), m_day);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(m_filter);
    filterRow->addWidget(freeButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(help);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addWidget(m_yaJinControl);
    layout->addWidget(m_leftToZero);
    layout->addLayout(filterRow);
    layout->addWidget(m_shiHua);
    layout->addWidget(m_auto);
    layout->addLayout(buttons);
}

void TfrmYueTongJiRule::Confirm()
{
    const QString scopeText = m_range->currentText();
    // The operator is warned here that the month records of the scope will be deleted; the dialog
    // itself deletes nothing.
    const QString question = m_mode == Initialise
                                 ? QStringLiteral("月统计初始化将删除") + scopeText + QStringLiteral("的月统计记录，确认继续吗？")
                                 : QStringLiteral("确认修改") + scopeText + QStringLiteral("的月统计规则吗？");
    // Any answer but Ok leaves the dialog open and the record untouched.
    if (MessageBoxes::instance()->show(MessageBoxes::Question, QStringLiteral("提示"), question,
                                       MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Ok) != MessageBoxes::Ok)
        return;
    TYueTongJiRule &rule = m_user->Rule;
    rule.InitDateTime = VlDateTime::fromQDateTime(m_init->dateTime());
    // The old amount is read from the rule before the assignment replaces it; amountFrom needs it
    // to recognise an untouched field.
    rule.YueZuJin = amountFrom(m_rent, rule.YueZuJin);
    rule.YueBuZhu = amountFrom(m_subsidy, rule.YueBuZhu);
    bool ok = false;
    const int day = m_day->text().trimmed().toInt(&ok);
    // An empty, unreadable or zero day becomes 21, and a day above 28 becomes 28, which exists in
    // every month: 15 stays 15, 31 becomes 28.
    rule.Ri = !ok || day == 0 ? 21 : qMin(day, 28);
    rule.BYaJinControl = m_yaJinControl->isChecked();
    rule.BLeftBuZhuToZero = m_leftToZero->isChecked();
    rule.BGuoLvJuXiang = m_filter->isChecked();
    rule.BShiHua = m_shiHua->isChecked();
    rule.BAutoYueTongJi = m_auto->isChecked();
    // Set before the dialog closes, because the caller reads Scope() as soon as exec() returns.
    m_scope = m_range->currentIndex();
    accept();
}

bool ShowYueTongJiRuleDialog(QWidget *owner, TPhoneUser *user, TfrmYueTongJiRule::Mode mode, int *scope)
{
    TfrmYueTongJiRule dialog(owner, user, mode);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The scope pointer may be null, and after a cancel its target keeps its old value.
    if (ok && scope)
        *scope = dialog.Scope();
    return ok;
}

} // namespace wdorn
