/*
 * Builds the six controls that edit a serial port's settings and wraps them in the form of the
 * receiving port. Values flow from the settings object through load() into the boxes and back
 * through store() when the form is saved, so build() must run before either of them. The list
 * controls carry a stored id as their row number, while the number boxes carry the value as text.
 * The form publishes itself through a global pointer while it exists.
 */
#include "acquisition/ui/frmpbxrs232opt.h"

#include "acquisition/recvsettings.h"
#include "ui/components/vlgroupbox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace wdorn {

TfrmPbxRS232Opt *frmPbxRS232Opt = nullptr;

namespace {

// NoInsert keeps a typed number out of the list. The validator allows at most nine digits, so the
// largest entry, 999999999, still fits an int; it also allows an empty box, which numberOr later
// answers with the old value.
QComboBox *numberCombo(QWidget *parent, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), c));
    return c;
}

QComboBox *choiceCombo(QWidget *parent, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->addItems(items);
    return c;
}

// The text as a number within [low, high]; otherwise the old value.
int numberOr(const QComboBox *c, int low, int high, int old)
{
    bool ok = false;
    const int v = c->currentText().trimmed().toInt(&ok);
    return ok && v >= low && v <= high ? v : old;
}

} // namespace

QString SerialMatchNote()
{
    return QStringLiteral("注：串口的波特率、数据位、停止位、奇偶效验、流控制须和交换机端串口参数一致。              "
                          "否则会收不到数据或收到出错的数据，请参考交换机资料或咨询厂商。");
}

void SerialOptControls::build(QWidget *parent, QGridLayout *grid, const char *const names[6])
{
    QStringList ports;
    for (int i = 1; i <= 256; ++i)
        ports << QString::number(i);
    QStringList bauds;
    for (int b : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000})
        bauds << QString::number(b);
    QStringList stop, par, fl;
    // Rows must stand in id order, because load() selects a row by the stored id and store() takes
    // the row number back as the id.
    FillStopBitNames(stop);
    FillParityNames(par);
    FillFlowCtrlNames(fl);

    comm = numberCombo(parent, ports);
    baud = numberCombo(parent, bauds);
    byteSize = numberCombo(parent, {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                    QStringLiteral("8")});
    stopBit = choiceCombo(parent, stop);
    parity = choiceCombo(parent, par);
    flow = choiceCombo(parent, fl);

    const QStringList labels{QStringLiteral("串口号"), QStringLiteral("波特率"), QStringLiteral("数据位"),
                             QStringLiteral("停止位"), QStringLiteral("奇偶校验"), QStringLiteral("流控制")};
    // Same order as the labels above and the caller's names; the loop pairs the three by index.
    QComboBox *boxes[6] = {comm, baud, byteSize, stopBit, parity, flow};
    for (int i = 0; i < 6; ++i) {
        boxes[i]->setObjectName(QLatin1String(names[i]));
        // Fills two columns of three rows, each a label with its box: parity, i = 4, gets its
        // label at row 1, column 2 and its box at column 3.
        grid->addWidget(new QLabel(labels.at(i), parent), i % 3, (i / 3) * 2);
        grid->addWidget(boxes[i], i % 3, (i / 3) * 2 + 1);
    }
}

void SerialOptControls::load(const IvlSerial &port)
{
    // The number boxes are editable, so a stored value that is not in the list still shows.
    comm->setCurrentText(QString::number(port.ComPort));
    baud->setCurrentText(QString::number(port.Dcb.BaudRate));
    byteSize->setCurrentText(QString::number(port.Dcb.ByteSize));
    stopBit->setCurrentIndex(port.StopBitValueId);
    parity->setCurrentIndex(port.ParityStyleId);
    flow->setCurrentIndex(port.FlowCtrlStyleId);
}

// Each number is checked on its own: with data bits "9" and baud rate "9600", the old data bits
// stay and the new rate is taken. UpdateDcb comes last, when the new values are in place.
void SerialOptControls::store(IvlSerial &port) const
{
    port.ComPort = numberOr(comm, 1, 256, port.ComPort);
    port.Dcb.BaudRate = quint32(numberOr(baud, 1, 0x7FFFFFFF, int(port.Dcb.BaudRate)));
    port.Dcb.ByteSize = numberOr(byteSize, 4, 8, port.Dcb.ByteSize);
    port.SetStopBitValueId(stopBit->currentIndex());
    port.SetParityStyleId(parity->currentIndex());
    port.SetFlowCtrlStyleId(flow->currentIndex());
    port.UpdateDcb();
}

TfrmPbxRS232Opt::TfrmPbxRS232Opt(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmPbxRS232Opt"));
    auto *top = new QVBoxLayout(this);
    auto *box = new TvlGroupBox(QStringLiteral("接收话单的串口参数"), this);
    auto *grid = new QGridLayout(box);
    static const char *const names[6] = {"ComboBoxComm", "ComboBoxBaudRate", "ComboBoxByteSize",
                                         "ComboBoxStopBit", "ComboBoxParityStyle", "ComboBoxFlowControl"};
    m_controls.build(box, grid, names);
    ComboBoxComm = m_controls.comm;
    ComboBoxBaudRate = m_controls.baud;
    ComboBoxByteSize = m_controls.byteSize;
    ComboBoxStopBit = m_controls.stopBit;
    ComboBoxParityStyle = m_controls.parity;
    ComboBoxFlowControl = m_controls.flow;
    top->addWidget(box);
    auto *note = new QLabel(SerialMatchNote(), this);
    note->setWordWrap(true);
    top->addWidget(note);
    top->addStretch(1);
    m_controls.load(m_comm);
    frmPbxRS232Opt = this;
}

TfrmPbxRS232Opt::~TfrmPbxRS232Opt()
{
    // Another form may have taken over the pointer since; clearing it then would hide a form that
    // still exists.
    if (frmPbxRS232Opt == this)
        frmPbxRS232Opt = nullptr;
}

void TfrmPbxRS232Opt::SaveSerialOptions()
{
    // m_comm takes the new values before they are stored, so it keeps them even if storing raises.
    m_controls.store(m_comm);
    m_comm.SaveSettings();
}

} // namespace wdorn
