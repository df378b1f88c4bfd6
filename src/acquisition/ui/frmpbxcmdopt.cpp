/*
 * Edits the command settings held in a record format's CmdOpt. The constructor builds the controls
 * and calls LoadCmdOptions to fill them; confirming runs StoreCmdOptions and then closes, while
 * cancelling closes without touching the format. The dialog works directly on the caller's format
 * object through m_format and writes no storage itself. With a null format both copying methods
 * return at once, so the dialog opens with empty edits.
 */
#include "acquisition/ui/frmpbxcmdopt.h"

#include "formats/cmdopt.h"
#include "formats/vlhdgsclasses.h"
#include "ui/components/vlgroupbox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace wdorn {

TfrmPbxCmdOpt *frmPbxCmdOpt = nullptr;

namespace {

// A group box holding one edit (and a unit label when given).
QLineEdit *addEditGroup(QGridLayout *grid, int row, int col, const QString &caption, const QString &unit,
                        const char *name, QWidget *parent)
{
    auto *box = new TvlGroupBox(caption, parent);
    auto *lay = new QHBoxLayout(box);
    auto *edit = new QLineEdit(box);
    edit->setObjectName(QLatin1String(name));
    lay->addWidget(edit);
    // The unit also marks a field as numeric: only fields given one get the digits-only validator,
    // while command templates accept free text.
    if (!unit.isEmpty()) {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edit));
        lay->addWidget(new QLabel(unit, box));
    }
    grid->addWidget(box, row, col);
    return edit;
}

// The validator admits empty text and numbers of any length, so conversion can still fail: an
// empty field or 99999999999, which overflows int, gives 1, while 0 is kept as 0.
int intervalOf(const QLineEdit *edit)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    return ok ? v : 1;
}

} // namespace

TfrmPbxCmdOpt::TfrmPbxCmdOpt(QWidget *owner, ThdgsBase *format) : QDialog(owner), m_format(format)
{
    setObjectName(QStringLiteral("frmPbxCmdOpt"));
    // Listing the flags explicitly gives the window a title, system menu and close button, without
    // a context help button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // A null format is allowed, so its name is read only after this test.
    setWindowTitle((format ? format->MachineName : QString()) + QStringLiteral("---交换机指令设置"));

    auto *top = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    top->addLayout(grid);
    EditCmdBeginSendHd = addEditGroup(grid, 0, 0, QStringLiteral("开始发送话单的指令"), {}, "EditCmdBeginSendHd", this);
    EditCmdRequestHd = addEditGroup(grid, 0, 1, QStringLiteral("话单的应答指令(发送新话单的指令)"), {}, "EditCmdRequestHd", this);
    EditCmdStopSendHd = addEditGroup(grid, 1, 0, QStringLiteral("停止发送话单的指令"), {}, "EditCmdStopSendHd", this);
    EditCmdCallRightFmt = addEditGroup(grid, 1, 1, QStringLiteral("分机等级指令格式"), {}, "EditCmdCallRightFmt", this);
    EditCmdWakeCallFmt = addEditGroup(grid, 2, 0, QStringLiteral("叫醒服务指令格式"), {}, "EditCmdWakeCallFmt", this);
    EditCmdFreeDisturbFmt = addEditGroup(grid, 2, 1, QStringLiteral("免打扰指令格式"), {}, "EditCmdFreeDisturbFmt", this);
    EditCmdCloseFreeDisturbFmt = addEditGroup(grid, 3, 0, QStringLiteral("关闭免打扰指令格式"), {}, "EditCmdCloseFreeDisturbFmt", this);
    EditCmdLockPhoneFmt = addEditGroup(grid, 3, 1, QStringLiteral("锁分机的指令格式"), {}, "EditCmdLockPhoneFmt", this);
    EditCmdUnlockPhoneFmt = addEditGroup(grid, 4, 0, QStringLiteral("分机解锁的指令格式"), {}, "EditCmdUnlockPhoneFmt", this);
    EditChrInterval = addEditGroup(grid, 4, 1, QStringLiteral("字节发送间隔（十六进制发送时）"), QStringLiteral("毫秒"), "EditChrInterval", this);
    EditCmdInterval = addEditGroup(grid, 5, 0, QStringLiteral("命令发送间隔(两条指令的间隔时间)"), QStringLiteral("毫秒"), "EditCmdInterval", this);

    auto *styleBox = new TvlGroupBox(QStringLiteral("指令发送方式"), this);
    auto *styleLay = new QHBoxLayout(styleBox);
    ComboBoxCmdSendStyle = new QComboBox(styleBox);
    ComboBoxCmdSendStyle->setObjectName(QStringLiteral("ComboBoxCmdSendStyle"));
    // The position in this list is the value kept in cmdSendStyle: 0 sends as hexadecimal, 1 as
    // characters. Reordering the entries would change the meaning of stored settings.
    ComboBoxCmdSendStyle->addItems({QStringLiteral("按十六进制方式发送"), QStringLiteral("按字符方式发送")});
    styleLay->addWidget(ComboBoxCmdSendStyle);
    grid->addWidget(styleBox, 5, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("注：如果没有相关指令，请置空。16进制多字节用空格相间，如:0xaa 0x02 0x45 "), this), 1);
    btnOk = new QPushButton(QStringLiteral("确认"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    top->addLayout(bottom);

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    // Goes straight to reject, so the edits are dropped and the format keeps its values.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Must come after every edit and the combo box have been created, because it writes to all of
    // them.
    LoadCmdOptions();
    EditCmdCallRightFmt->setToolTip(QStringLiteral(
        "16进制格式举列: 0xEA 0x14 PortNum 0x00 CallRight 0x00 \r\n\r\n字符方式格式举列: *10*CallRight*PortNum#"));
    frmPbxCmdOpt = this;
}

TfrmPbxCmdOpt::~TfrmPbxCmdOpt()
{
    // Leaves the pointer alone when a newer dialog has already taken it over.
    if (frmPbxCmdOpt == this)
        frmPbxCmdOpt = nullptr;
}

void TfrmPbxCmdOpt::LoadCmdOptions()
{
    if (!m_format)
        return;
    const TCmdOpt &o = m_format->CmdOpt;
    EditCmdBeginSendHd->setText(o.cmdBeginSendHd);
    EditCmdRequestHd->setText(o.cmdRequestHD);
    EditCmdStopSendHd->setText(o.cmdStopSendHd);
    EditCmdCallRightFmt->setText(o.cmdCallRightFormat);
    EditCmdWakeCallFmt->setText(o.cmdWakeCallFormat);
    EditCmdFreeDisturbFmt->setText(o.cmdFreeDisturbFormat);
    EditCmdCloseFreeDisturbFmt->setText(o.cmdCloseFreeDisturbFmt);
    EditCmdLockPhoneFmt->setText(o.cmdLockPhoneFormat);
    EditCmdUnlockPhoneFmt->setText(o.cmdUnlockPhoneFormat);
    EditChrInterval->setText(QString::number(o.chrInterval));
    EditCmdInterval->setText(QString::number(o.cmdInterval));
    // A stored style outside the list, such as 5 with two entries, selects nothing instead of a
    // wrong entry; StoreCmdOptions relies on this to recognise it.
    ComboBoxCmdSendStyle->setCurrentIndex(o.cmdSendStyle >= 0 && o.cmdSendStyle < ComboBoxCmdSendStyle->count()
                                              ? o.cmdSendStyle
                                              : -1);
}

void TfrmPbxCmdOpt::StoreCmdOptions()
{
    if (!m_format)
        return;
    // A reference, not a copy: each assignment below changes the caller's format immediately.
    TCmdOpt &o = m_format->CmdOpt;
    // An edit left blank ends up as an empty command, which the note in the dialog gives as the
    // way to say that the exchange has no such command.
    o.cmdBeginSendHd = TrimControls(EditCmdBeginSendHd->text());
    o.cmdRequestHD = TrimControls(EditCmdRequestHd->text());
    o.cmdStopSendHd = TrimControls(EditCmdStopSendHd->text());
    o.cmdCallRightFormat = TrimControls(EditCmdCallRightFmt->text());
    o.cmdWakeCallFormat = TrimControls(EditCmdWakeCallFmt->text());
    o.cmdFreeDisturbFormat = TrimControls(EditCmdFreeDisturbFmt->text());
    o.cmdCloseFreeDisturbFmt = TrimControls(EditCmdCloseFreeDisturbFmt->text());
    o.cmdLockPhoneFormat = TrimControls(EditCmdLockPhoneFmt->text());
    o.cmdUnlockPhoneFormat = TrimControls(EditCmdUnlockPhoneFmt->text());
    o.chrInterval = intervalOf(EditChrInterval);
    o.cmdInterval = intervalOf(EditCmdInterval);
    // With nothing selected the index is -1, so an unlisted style found on loading survives unless
    // the user picks an entry.
    if (ComboBoxCmdSendStyle->currentIndex() >= 0)
        o.cmdSendStyle = ComboBoxCmdSendStyle->currentIndex();
}

// The edits are stored here rather than on destruction, so nothing runs in a destructor.
void TfrmPbxCmdOpt::btnOkClick()
{
    // Stored before accept, so a caller that sees the dialog accepted already finds the new values
    // in the format.
    StoreCmdOptions();
    accept();
}

} // namespace wdorn
