/*
 * Shows the parallel port's base address and interrupt number as text and turns them back into
 * numbers when saving. The address travels as hexadecimal text and the interrupt as decimal text,
 * and text that cannot be converted is replaced by a fixed default instead of being refused.
 */
#include "acquisition/ui/frmlptopt.h"

#include "ui/components/vlgroupbox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace wdorn {

TfrmLptOpt *frmLptOpt = nullptr;

TfrmLptOpt::TfrmLptOpt(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmLptOpt"));
    auto *top = new QVBoxLayout(this);
    auto *box = new TvlGroupBox(QStringLiteral("LPT并口直连参数"), this);
    auto *grid = new QGridLayout(box);
    // Both boxes take hexadecimal digits only.
    const QRegularExpression hex(QStringLiteral("[0-9a-fA-F]*"));
    EditPortBase = new QLineEdit(box);
    EditPortBase->setObjectName(QStringLiteral("EditPortBase"));
    // Four hexadecimal digits cover 0000 to ffff, the same 16 bits the constructor shows.
    EditPortBase->setMaxLength(4);
    EditPortBase->setValidator(new QRegularExpressionValidator(hex, EditPortBase));
    ComboBoxIrql = new QComboBox(box);
    ComboBoxIrql->setObjectName(QStringLiteral("ComboBoxIrql"));
    // Being editable, the box can also show a stored number outside the listed 1 to 15, such as
    // 20; NoInsert keeps typed values out of the list.
    ComboBoxIrql->setEditable(true);
    ComboBoxIrql->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 1; i <= 15; ++i)
        ComboBoxIrql->addItem(QString::number(i));
    ComboBoxIrql->setValidator(new QRegularExpressionValidator(hex, ComboBoxIrql));
    grid->addWidget(new QLabel(QStringLiteral("基地址(16进制)"), box), 0, 0);
    grid->addWidget(EditPortBase, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("中断号"), box), 1, 0);
    grid->addWidget(ComboBoxIrql, 1, 1);
    top->addWidget(box);
    auto *note = new QPlainTextEdit(this);
    note->setReadOnly(true);
    note->setPlainText(QStringLiteral("1. 请在本机CMOS设置中将并口模式设为ECP。\n"
                                      "2. 基地址是并口的起始地址。\n"
                                      "3. 基地址和中断号须与设备管理器中并口的设置一致。"));
    top->addWidget(note);

    // Masked to 16 bits and padded with zeros to fit the four-character box: 888 is shown as 0378.
    EditPortBase->setText(QString::asprintf("%04x", unsigned(m_opt.PortBase) & 0xFFFFu));
    ComboBoxIrql->setCurrentText(QString::number(m_opt.Irql));
    frmLptOpt = this;
}

TfrmLptOpt::~TfrmLptOpt()
{
    if (frmLptOpt == this)
        frmLptOpt = nullptr;
}

void TfrmLptOpt::SaveSettings()
{
    bool ok = false;
    // Base 16 mirrors the constructor: 0378 gives 888 again. Empty text fails the conversion and
    // so takes the default as well.
    const int base = EditPortBase->text().trimmed().toInt(&ok, 16);
    m_opt.PortBase = ok ? base : 888;
    const int irql = ComboBoxIrql->currentText().trimmed().toInt(&ok);
    m_opt.Irql = ok ? irql : 7;
    m_opt.SaveSettings();
}

} // namespace wdorn
