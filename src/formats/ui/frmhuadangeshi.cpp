#include "formats/ui/frmhuadangeshi.h"

#include "app/shellservices.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlappbase.h"
#include "platform/vlexception.h"
#include "app/vlfilereadwrite.h"
#include "formats/vlfetchedhd.h"
#include "formats/hdlineparse.h"
#include "formats/rawdatafinder.h"
#include "formats/ui/formatmessages.h"
#include "formats/ui/frmhuadangeshilist.h"
#include "formats/ui/frmpbxcallright.h"
#include "formats/ui/frmpbxcalltype.h"
#include "formats/ui/frmpbxdataanalyse.h"
#include "formats/ui/frmselhuanhangchar.h"
#include "platform/folders.h"
#include "platform/messagebox.h"
#include "platform/ui/waitcursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace wdorn {

namespace {

QPointer<Tfrmhuadangeshi> g_editor;
Tfrmhuadangeshi::FileChooser g_fileChooser;

// Tab pages of PageControlHDGS; the index counts every page, shown or not.
enum Page { PageZjTrkBj = 0, PageQssj, PageZzsj, PageThsc, PageZhangHao, PageSeparator, PageCmdOpt };

// One row of a fixed-column panel: a label and the from/to edits (to null: one edit).
struct PosRow {
    const char *label;
    const char *from;
    const char *to;
};

using PosField = int ThdgsPosFields::*;
using ZhField = int TZHOption::*;
using SepField = int ThdgsSepFields::*;

const QHash<QString, PosField> &posFields()
{
    static const QHash<QString, PosField> map{
        {"EditZhuJiaoFrom", &ThdgsPosFields::zjFrom}, {"EditZhuJiaoTo", &ThdgsPosFields::zjTo},
        {"EditZhongJiFrom", &ThdgsPosFields::trkFrom}, {"EditZhongJiTo", &ThdgsPosFields::trkTo},
        {"EditBeiJiaoFrom", &ThdgsPosFields::bjFrom}, {"EditBeiJiaoTo", &ThdgsPosFields::bjTo},
        {"EditbjLeftFilter", &ThdgsPosFields::bjLeftFilter},
        {"EditInfoIdFrom", &ThdgsPosFields::infoIdFrom}, {"EditInfoIdTo", &ThdgsPosFields::infoIdTo},
        {"EditqsNianFrom", &ThdgsPosFields::qsNianFrom}, {"EditqsNianTo", &ThdgsPosFields::qsNianTo},
        {"EditqsYueFrom", &ThdgsPosFields::qsYueFrom}, {"EditqsYueTo", &ThdgsPosFields::qsYueTo},
        {"EditqsRiFrom", &ThdgsPosFields::qsRiFrom}, {"EditqsRiTo", &ThdgsPosFields::qsRiTo},
        {"EditqsShiFrom", &ThdgsPosFields::qsShiFrom}, {"EditqsShiTo", &ThdgsPosFields::qsShiTo},
        {"EditqsFenFrom", &ThdgsPosFields::qsFenFrom}, {"EditqsFenTo", &ThdgsPosFields::qsFenTo},
        {"EditqsMiaoFrom", &ThdgsPosFields::qsMiaoFrom}, {"EditqsMiaoTo", &ThdgsPosFields::qsMiaoTo},
        {"EditQsAmPmFrom", &ThdgsPosFields::qsAmPmFrom}, {"EditQsAmPmTo", &ThdgsPosFields::qsAmPmTo},
        {"EditzzNianFrom", &ThdgsPosFields::zzNianFrom}, {"EditzzNianTo", &ThdgsPosFields::zzNianTo},
        {"EditzzYueFrom", &ThdgsPosFields::zzYueFrom}, {"EditzzYueTo", &ThdgsPosFields::zzYueTo},
        {"EditzzRiFrom", &ThdgsPosFields::zzRiFrom}, {"EditzzRiTo", &ThdgsPosFields::zzRiTo},
        {"EditzzShiFrom", &ThdgsPosFields::zzShiFrom}, {"EditzzShiTo", &ThdgsPosFields::zzShiTo},
        {"EditzzFenFrom", &ThdgsPosFields::zzFenFrom}, {"EditzzFenTo", &ThdgsPosFields::zzFenTo},
        {"EditzzMiaoFrom", &ThdgsPosFields::zzMiaoFrom}, {"EditzzMiaoTo", &ThdgsPosFields::zzMiaoTo},
        {"EditzzAmPmFrom", &ThdgsPosFields::zzAmPmFrom}, {"EditzzAmPmTo", &ThdgsPosFields::zzAmPmTo},
        {"EditShiFrom", &ThdgsPosFields::thShiFrom}, {"EditShiTo", &ThdgsPosFields::thShiTo},
        {"EditFenFrom", &ThdgsPosFields::thFenFrom}, {"EditFenTo", &ThdgsPosFields::thFenTo},
        {"EditMiaoFrom", &ThdgsPosFields::thMiaoFrom}, {"EditMiaoTo", &ThdgsPosFields::thMiaoTo},
        {"EditMiaoMultiply", &ThdgsPosFields::thMiaoMultiply},
    };
    return map;
}

const QHash<QString, ZhField> &zhFields()
{
    static const QHash<QString, ZhField> map{
        {"EditZhangHaoFrom", &TZHOption::zhFrom}, {"EditZhangHaoTo", &TZHOption::zhTo},
        {"EditZhInBjLeft", &TZHOption::zhInBjLeft},
        {"EditZhInfoIdFrom", &TZHOption::zhInfoIdFrom}, {"EditZhInfoIdTo", &TZHOption::zhInfoIdTo},
    };
    return map;
}

const QHash<QString, SepField> &sepFields()
{
    static const QHash<QString, SepField> map{
        {"EditZjIndex", &ThdgsSepFields::zjIndex}, {"EditBjIndex", &ThdgsSepFields::bjIndex},
        {"EditTrkIndex", &ThdgsSepFields::trkIndex}, {"EditQsDateTime", &ThdgsSepFields::qsDateTimeIndex},
        {"EditZzDateTime", &ThdgsSepFields::zzDateTimeIndex}, {"EditDurationIndex", &ThdgsSepFields::durationIndex},
        {"EditInfoIdIndex", &ThdgsSepFields::infoIdIndex}, {"EditZhIndex", &ThdgsSepFields::zhIndex},
    };
    return map;
}

// Values that fall back instead of failing when the text is not a number.
int fallbackOf(const QString &name)
{
    if (name == QLatin1String("EditMiaoMultiply"))
        return 1;
    static const QStringList zero{"EditInfoIdFrom", "EditInfoIdTo", "EditbjLeftFilter", "EditZhInBjLeft"};
    return zero.contains(name) ? 0 : -1;
}

int toIntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// The strict integer conversion of the class library.
int strictInt(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("“%1”不是有效的整数。'%1' is not a valid integer value").arg(text));
    return v;
}

// The property of a column edit that holds the caption its refusals name.
constexpr char kColumnCaption[] = "columnCaption";

QLineEdit *captioned(QLineEdit *e, const QString &caption)
{
    e->setProperty(kColumnCaption, caption);
    return e;
}

QString qtFilter(const QString &vclFilter)
{
    // "Text|pattern|Text|pattern" -> "Text (pattern);;..."; patterns separated by ";" become blanks.
    const QStringList parts = vclFilter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        out << parts[i] + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

const QString kHdgFilter = QStringLiteral("话单格式(*.HDG)|*.HDG");
const QString kTestRunning = QStringLiteral("正在处理文件数据，请稍候...");
const QString kNoPreview = QStringLiteral("不是话单");
constexpr int kMaxPreviewRows = 1000;

} // namespace

// ---------------------------------------------------------------------------------------------

Tfrmhuadangeshi *Tfrmhuadangeshi::instance()
{
    return g_editor;
}

void Tfrmhuadangeshi::SetFileChooser(FileChooser chooser)
{
    g_fileChooser = std::move(chooser);
}

QString Tfrmhuadangeshi::chooseFile(const FileRequest &r)
{
    if (g_fileChooser)
        return g_fileChooser(this, r);
    const QString start = r.fileName.isEmpty() ? r.folder : QDir(r.folder).filePath(r.fileName);
    if (r.save)
        return QFileDialog::getSaveFileName(this, r.title, start, qtFilter(r.filter), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getOpenFileName(this, r.title, start, qtFilter(r.filter));
}

Tfrmhuadangeshi::Tfrmhuadangeshi(QWidget *owner, bool asMdiChild) : QWidget(owner), m_asMdiChild(asMdiChild)
{
    setObjectName(QStringLiteral("frmhuadangeshi"));
    setWindowTitle(QStringLiteral("设置话单格式"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (!g_editor)
        g_editor = this;

    m_lampTimer = new QTimer(this);
    m_lampTimer->setSingleShot(true);
    m_lampTimer->setInterval(40);
    connect(m_lampTimer, &QTimer::timeout, this, [this] {
        ShapeDataLamp->setStyleSheet(QStringLiteral("background: black; border: 3px solid gray;"));
    });
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(0);
    connect(m_previewTimer, &QTimer::timeout, this, &Tfrmhuadangeshi::RefreshPreview);

    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    auto *split = new QSplitter(Qt::Vertical, this);
    top->addWidget(split, 1);
    auto *upper = new QWidget(split);
    buildUpperPanel(upper);
    auto *lower = new QScrollArea(split);
    lower->setWidgetResizable(true);
    auto *lowerBody = new QWidget;
    lower->setWidget(lowerBody);
    auto *lowerLay = new QVBoxLayout(lowerBody);

    // Field options.
    auto *fieldOpt = new QGroupBox(QStringLiteral("话单字段选项(根据收到的数据判断)"), lowerBody);
    fieldOpt->setObjectName(QStringLiteral("PanelFieldOpt"));
    auto *optLay = new QHBoxLayout(fieldOpt);
    ComboBoxHdFieldExtractStyle = new QComboBox(fieldOpt);
    ComboBoxHdFieldExtractStyle->setObjectName(QStringLiteral("ComboBoxHdFieldExtractStyle"));
    ComboBoxHdFieldExtractStyle->addItems(
        {QStringLiteral("按指定位置（列数）提取字段"), QStringLiteral("按字段间“分隔符索引”提取字段")});
    CheckBoxHDQSSJ = new QCheckBox(QStringLiteral("话单含起始时间"), fieldOpt);
    CheckBoxHDQSSJ->setObjectName(QStringLiteral("CheckBoxHDQSSJ"));
    CheckBoxHDZZSJ = new QCheckBox(QStringLiteral("话单含终止时间"), fieldOpt);
    CheckBoxHDZZSJ->setObjectName(QStringLiteral("CheckBoxHDZZSJ"));
    CheckBoxBContainZH = new QCheckBox(QStringLiteral("话单含帐号"), fieldOpt);
    CheckBoxBContainZH->setObjectName(QStringLiteral("CheckBoxBContainZH"));
    optLay->addWidget(ComboBoxHdFieldExtractStyle);
    optLay->addWidget(CheckBoxHDQSSJ);
    optLay->addWidget(CheckBoxHDZZSJ);
    optLay->addWidget(CheckBoxBContainZH);
    optLay->addStretch(1);
    lowerLay->addWidget(fieldOpt);

    LabelHuaDanGeShi = new QLabel(lowerBody);
    LabelHuaDanGeShi->setObjectName(QStringLiteral("LabelHuaDanGeShi"));
    QFont nameFont = LabelHuaDanGeShi->font();
    nameFont.setBold(true);
    LabelHuaDanGeShi->setFont(nameFont);
    lowerLay->addWidget(LabelHuaDanGeShi);

    PageControlHDGS = new QTabWidget(lowerBody);
    PageControlHDGS->setObjectName(QStringLiteral("PageControlHDGS"));
    lowerLay->addWidget(PageControlHDGS);
    buildPages();

    // Command buttons, below the scrolled part: always in sight, whatever the window's height.
    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("PanelButtons"));
    auto *btnLay = new QHBoxLayout(buttons);
    const auto button = [&](QPushButton *&b, const char *name, const QString &text, const QString &hint) {
        b = new QPushButton(text, buttons);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        btnLay->addWidget(b);
    };
    button(BtnSaveHDGeShi, "BtnSaveHDGeShi", QStringLiteral("保存话单格式"), QStringLiteral("保存并启用话单格式"));
    button(BtnChooseHdgs, "BtnChooseHdgs", QStringLiteral("调用话单格式"),
           QStringLiteral("从已保存的话单格式中选用对应的话单格式"));
    button(BtnSaveAsFile, "BtnSaveAsFile", QStringLiteral("存为格式文件"), QStringLiteral("将话单格式保存为话单格式文件"));
    button(BtnCallFile, "BtnCallFile", QStringLiteral("调用格式文件"), QStringLiteral("从话单格式文件调入话单格式"));
    button(BtnDataRecvStyle, "BtnDataRecvStyle", QStringLiteral("数据接收方式"), QStringLiteral("数据接收及转发方式设置"));
    button(BtnHelp, "BtnHelp", QStringLiteral("    帮助    "), QString());
    button(BtnClose, "BtnClose", QStringLiteral("  退出设置  "), QString());
    btnLay->addStretch(1);
    top->addWidget(buttons);
    lowerLay->addStretch(1);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);

    connect(BtnSaveHDGeShi, &QPushButton::clicked, this, [this] { guarded([this] { SaveFormat(); }); });
    connect(BtnChooseHdgs, &QPushButton::clicked, this, [this] { guarded([this] { ChooseFormat(); }); });
    connect(BtnSaveAsFile, &QPushButton::clicked, this, [this] { guarded([this] { ExportFormat(); }); });
    connect(BtnCallFile, &QPushButton::clicked, this, [this] { guarded([this] { ImportFormat(); }); });
    const auto recvSettings = [this] {
        guarded([this] {
            if (!acquisitionServices().ShowDataRecvAndForwardOpt(this))
                showInfo(QStringLiteral("数据接收及转发设置窗口不可用。"));
        });
    };
    connect(BtnDataRecvStyle, &QPushButton::clicked, this, recvSettings);
    connect(btnReciveStyle, &QPushButton::clicked, this, recvSettings);
    connect(BtnHelp, &QPushButton::clicked, this, [this] { ShowHelp(); });
    connect(BtnClose, &QPushButton::clicked, this, [this] {
        if (QWidget *sub = parentWidget(); sub && sub->inherits("QMdiSubWindow"))
            sub->close();
        else
            close();
    });
    connect(sbtnPbxCallType, &QPushButton::clicked, this, [this] { guarded([this] { EditCallTypes(); }); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { guarded([this] { EditCallTypes(); }); });
    connect(sbtnCallRight, &QPushButton::clicked, this, [this] { guarded([this] { EditCallRights(); }); });
    connect(btnCmdOpt, &QPushButton::clicked, this, [this] { guarded([this] { EditCommands(); }); });
    connect(btnSelectHuanHang, &QPushButton::clicked, this, [this] { guarded([this] { SelectTerminator(); }); });
    connect(btnDataAnalyse, &QPushButton::clicked, this, [this] { guarded([this] { AnalyseData(); }); });
    connect(btnTestHuaDanGeshi, &QPushButton::clicked, this, [this] { guarded([this] { StartTestRun(); }); });
    connect(btnStopTest, &QPushButton::clicked, this, [this] { StopTestRun(); });
    connect(btnViewCommInfo, &QPushButton::clicked, this, [this] { ShowCommInfo(); });
    wireRules();
    setKeyboardOrder();

    // Construction steps: the start page and the duration page shown, the format loaded.
    CheckBoxHDQSSJ->setChecked(true);
    PageControlHDGS->setCurrentIndex(PageZjTrkBj);
    ThdgsBase common;
    common.LoadFromRegistry();
    CreateFormatObject(common.HdFieldExtractStyle);
    LabelHuanHangChar->setText(QString::number(m_format->HuanHang));
    ComboBoxHdFieldExtractStyle->setCurrentIndex(m_format->HdFieldExtractStyle);
    ShowPagesForKind(m_format->HdFieldExtractStyle);
    ShowFormatInControls();
    m_saved = true;
    MemoHDShuJu->setFocus();

    if (asMdiChild && shellServices().SetAsMdiChild(this)) {
        // shown maximised by the MDI area
    } else {
        setWindowFlags(Qt::Window);
        resize(1000, 720);
    }
    CreateTraceInfo(this);
    acquisitionServices().SetFormatWindow(this);
    RefreshPreview();
}

Tfrmhuadangeshi::~Tfrmhuadangeshi()
{
    FreeHdgsFormat();
    acquisitionServices().SetFormatWindow(nullptr);
    if (g_editor == this)
        g_editor = nullptr;
}

void Tfrmhuadangeshi::guarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (const std::exception &e) {
        ShowAppError(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Building

void Tfrmhuadangeshi::buildUpperPanel(QWidget *host)
{
    auto *lay = new QVBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *panelTop = new QFrame(host);
    panelTop->setObjectName(QStringLiteral("PanelTop"));
    auto *row = new QHBoxLayout(panelTop);
    row->addWidget(new QLabel(QStringLiteral("交换机或虚拟网的数据指示："), panelTop));
    ShapeDataLamp = new QFrame(panelTop);
    ShapeDataLamp->setObjectName(QStringLiteral("ShapeDataLamp"));
    ShapeDataLamp->setFixedSize(16, 16);
    ShapeDataLamp->setToolTip(QStringLiteral("数据指示，收到原始数据时会闪动。"));
    ShapeDataLamp->setStyleSheet(QStringLiteral("background: black; border: 3px solid gray;"));
    row->addWidget(ShapeDataLamp);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("当前换行符"), panelTop));
    LabelHuanHangChar = new QLabel(panelTop);
    LabelHuanHangChar->setObjectName(QStringLiteral("LabelHuanHangChar"));
    row->addWidget(LabelHuanHangChar);
    const auto button = [&](QPushButton *&b, const char *name, const QString &text, const QString &hint) {
        b = new QPushButton(text, panelTop);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        row->addWidget(b);
    };
    button(btnSelectHuanHang, "btnSelectHuanHang", QStringLiteral("..."),
           QStringLiteral("选择交换机换行符,可通过数据分析判断选择。"));
    button(btnDataAnalyse, "btnDataAnalyse", QStringLiteral("数据分析"), QString());
    button(btnTestHuaDanGeshi, "btnTestHuaDanGeshi", QStringLiteral("模拟测试"), QStringLiteral("处理文件数据"));
    CheckBoxTestStore = new QCheckBox(QStringLiteral("测试数据存入数据库"), panelTop);
    CheckBoxTestStore->setObjectName(QStringLiteral("CheckBoxTestStore"));
    CheckBoxTestStore->setToolTip(QStringLiteral("选中时文件中的话单经计费后存入话单表，否则只显示结果。"));
    row->addWidget(CheckBoxTestStore);
    button(btnStopTest, "btnStopTest", QStringLiteral("停止测试"), QStringLiteral("停止处理文件数据"));
    btnStopTest->setEnabled(false);
    button(btnReciveStyle, "btnReciveStyle", QStringLiteral("数据接收及转发"), QString());
    button(btnViewCommInfo, "btnViewCommInfo", QStringLiteral("通讯状态"), QStringLiteral("查看通讯状态"));
    row->addStretch(1);
    lay->addWidget(panelTop);
    btnSelectHuanHang->setMaximumWidth(32);
    btnDataAnalyse->installEventFilter(this);

    auto *views = new QSplitter(Qt::Horizontal, host);
    auto *rawBox = new QWidget(views);
    auto *rawLay = new QVBoxLayout(rawBox);
    rawLay->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral(" 处理后的数据"), rawBox);
    title->setObjectName(QStringLiteral("PanelTitle"));
    rawLay->addWidget(title);
    QFont mono(QStringLiteral("宋体"));
    mono.setPointSize(10);
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("WenQuanYi Micro Hei Mono")});
    MemoHDShuJu = new QPlainTextEdit(rawBox);
    MemoHDShuJu->setObjectName(QStringLiteral("MemoHDShuJu"));
    MemoHDShuJu->setReadOnly(true);
    MemoHDShuJu->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemoHDShuJu->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoHDShuJu->setFont(mono);
    MemoHDShuJu->setStyleSheet(QStringLiteral("color: navy;"));
    MemoHDShuJu->setMaximumBlockCount(101);  // the 100 kept and the newest
    rawLay->addWidget(MemoHDShuJu);

    auto *sampleBox = new QWidget(views);
    auto *sampleLay = new QVBoxLayout(sampleBox);
    sampleLay->setContentsMargins(0, 0, 0, 0);
    sampleLay->addWidget(new QLabel(QStringLiteral(" 样例话单行（可粘贴；为空时用收到的数据）"), sampleBox));
    MemoSample = new QPlainTextEdit(sampleBox);
    MemoSample->setObjectName(QStringLiteral("MemoSample"));
    MemoSample->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoSample->setFont(mono);
    sampleLay->addWidget(MemoSample);
    connect(MemoSample, &QPlainTextEdit::textChanged, m_previewTimer, qOverload<>(&QTimer::start));
    for (QPlainTextEdit *view : {MemoHDShuJu, MemoSample}) {
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
    }
    lay->addWidget(views, 1);

    LabelPreview = new QLabel(QStringLiteral(" 按当前设置读出的字段："), host);
    LabelPreview->setObjectName(QStringLiteral("LabelPreview"));
    lay->addWidget(LabelPreview);
    GridPreview = new QTableWidget(0, 10, host);
    GridPreview->setObjectName(QStringLiteral("GridPreview"));
    GridPreview->setHorizontalHeaderLabels({QStringLiteral("话单行"), QStringLiteral("主叫"), QStringLiteral("中继"),
                                            QStringLiteral("被叫"), QStringLiteral("帐号"), QStringLiteral("起始时间"),
                                            QStringLiteral("终止时间"), QStringLiteral("通话时长"),
                                            QStringLiteral("信息标识"), QStringLiteral("计费")});
    GridPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridPreview->verticalHeader()->setDefaultSectionSize(20);
    GridPreview->horizontalHeader()->setStretchLastSection(true);
    GridPreview->setColumnWidth(0, 260);
    // Date-times, numbers and titles shown whole at the grid's font.
    const QFontMetrics fm(GridPreview->font());
    const int timeWidth = fm.horizontalAdvance(QStringLiteral("2026-05-01 00:00:00")) + 16;
    GridPreview->setColumnWidth(5, timeWidth);
    GridPreview->setColumnWidth(6, timeWidth);
    for (int c : {1, 2, 3, 4, 7, 8})
        GridPreview->setColumnWidth(c, std::max(GridPreview->columnWidth(c),
                                                fm.horizontalAdvance(GridPreview->horizontalHeaderItem(c)->text()) + 24));
    lay->addWidget(GridPreview, 1);
}

QLineEdit *Tfrmhuadangeshi::addEdit(QWidget *panel, const char *name, bool digits)
{
    auto *e = new QLineEdit(panel);
    e->setObjectName(QLatin1String(name));
    e->setMaximumWidth(70);
    if (digits) {
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
        e->setText(QStringLiteral("0"));
        // A column the format can never use is refused as the edit is left.
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            if (e->isVisible())
                ColumnEditAccepted(e);
        });
    }
    m_edits.insert(QString::fromLatin1(name).toLower(), e);
    return e;
}

QLineEdit *Tfrmhuadangeshi::Edit(const QString &name) const
{
    return m_edits.value(name.toLower());
}

QWidget *Tfrmhuadangeshi::buildPosPage(int page)
{
    auto *tab = new QWidget;
    auto *lay = new QVBoxLayout(tab);
    // A panel of rows "label: from column .. to column".
    const auto panel = [&](QWidget *&out, const char *name, const QString &title, std::initializer_list<PosRow> rows) {
        auto *box = new QGroupBox(title, tab);
        box->setObjectName(QLatin1String(name));
        auto *grid = new QGridLayout(box);
        int r = 0;
        for (const PosRow &row : rows) {
            grid->addWidget(new QLabel(QString::fromUtf8(row.label), box), r, 0);
            grid->addWidget(new QLabel(QStringLiteral("从第"), box), r, 1);
            // The caption a refusal names: the row, after its panel's title for the parts of a time.
            const QString caption = title.startsWith(u"通话") ? QString(title + u'的' + QString::fromUtf8(row.label))
                                                                : QString::fromUtf8(row.label);
            grid->addWidget(captioned(addEdit(box, row.from), caption), r, 2);
            if (row.to) {
                grid->addWidget(new QLabel(QStringLiteral("列到第"), box), r, 3);
                grid->addWidget(captioned(addEdit(box, row.to), caption), r, 4);
                grid->addWidget(new QLabel(QStringLiteral("列"), box), r, 5);
            }
            ++r;
        }
        grid->setColumnStretch(6, 1);
        lay->addWidget(box);
        out = box;
        return box;
    };
    // One row of alternating texts and column edits, "text [edit] text [edit] text", from column 0;
    // the column after the last.
    struct Part {
        const char16_t *text;  // null: an edit
        const char *edit;
    };
    const auto sentence = [&](QWidget *box, QGridLayout *grid, int row, std::initializer_list<Part> parts) {
        int c = 0;
        for (const Part &part : parts) {
            if (part.text)
                grid->addWidget(new QLabel(QString::fromUtf16(part.text), box), row, c++);
            else
                grid->addWidget(addEdit(box, part.edit), row, c++);
        }
        return c;
    };
    const auto text = [](const char16_t *t) { return Part{t, nullptr}; };
    const auto edit = [](const char *name) { return Part{nullptr, name}; };
    switch (page) {
    case PageZjTrkBj: {
        panel(PanelZJ_TRK_BJ, "PanelZJ_TRK_BJ", QStringLiteral("主叫、中继、被叫"),
              {{"主叫号码", "EditZhuJiaoFrom", "EditZhuJiaoTo"},
               {"中继号", "EditZhongJiFrom", "EditZhongJiTo"},
               {"被叫号码", "EditBeiJiaoFrom", "EditBeiJiaoTo"}});
        auto *out = new QGroupBox(QStringLiteral("信息标识"), tab);
        out->setObjectName(QStringLiteral("PanelOutId"));
        auto *grid = new QGridLayout(out);
        sentence(out, grid, 0,
                 {text(u"被叫号码的前"), edit("EditbjLeftFilter"), text(u"位是信息标识；或者信息标识从第"),
                  edit("EditInfoIdFrom"), text(u"列到第"), edit("EditInfoIdTo"), text(u"列")});
        sbtnPbxCallType = new QPushButton(QStringLiteral("信息标识符设置"), out);
        sbtnPbxCallType->setObjectName(QStringLiteral("sbtnPbxCallType"));
        grid->addWidget(sbtnPbxCallType, 0, 7);
        grid->setColumnStretch(8, 1);
        lay->addWidget(out);
        PanelOutId = out;
        break;
    }
    case PageQssj:
        panel(PanelQSSJ, "PanelQSSJ", QStringLiteral("通话起始时间"),
              {{"年", "EditqsNianFrom", "EditqsNianTo"}, {"月", "EditqsYueFrom", "EditqsYueTo"},
               {"日", "EditqsRiFrom", "EditqsRiTo"}, {"时", "EditqsShiFrom", "EditqsShiTo"},
               {"分", "EditqsFenFrom", "EditqsFenTo"}, {"秒", "EditqsMiaoFrom", "EditqsMiaoTo"},
               {"上午/下午(AM/PM)", "EditQsAmPmFrom", "EditQsAmPmTo"}});
        break;
    case PageZzsj:
        panel(PanelZZSJ, "PanelZZSJ", QStringLiteral("通话终止时间"),
              {{"年", "EditzzNianFrom", "EditzzNianTo"}, {"月", "EditzzYueFrom", "EditzzYueTo"},
               {"日", "EditzzRiFrom", "EditzzRiTo"}, {"时", "EditzzShiFrom", "EditzzShiTo"},
               {"分", "EditzzFenFrom", "EditzzFenTo"}, {"秒", "EditzzMiaoFrom", "EditzzMiaoTo"},
               {"上午/下午(AM/PM)", "EditzzAmPmFrom", "EditzzAmPmTo"}});
        break;
    case PageThsc: {
        QWidget *box = panel(PanelTHShiChang, "PanelTHShiChang", QStringLiteral("通话时长"),
                             {{"时", "EditShiFrom", "EditShiTo"}, {"分", "EditFenFrom", "EditFenTo"},
                              {"秒", "EditMiaoFrom", "EditMiaoTo"}});
        auto *grid = static_cast<QGridLayout *>(box->layout());
        grid->addWidget(new QLabel(QStringLiteral("秒数乘以"), box), 3, 0);
        QLineEdit *mul = addEdit(box, "EditMiaoMultiply");
        mul->setText(QStringLiteral("1"));
        grid->addWidget(mul, 3, 2);
        break;
    }
    case PageZhangHao: {
        auto *group = new QGroupBox(QStringLiteral("帐号设置"), tab);
        group->setObjectName(QStringLiteral("GroupBoxZHPos"));
        auto *grid = new QGridLayout(group);
        sentence(group, grid, 0,
                 {text(u"帐号从第"), edit("EditZhangHaoFrom"), text(u"列到第"), edit("EditZhangHaoTo"),
                  text(u"列；或者帐号是被叫号码的前"), edit("EditZhInBjLeft"), text(u"位")});
        grid->setColumnStretch(7, 1);
        lay->addWidget(group);
        GroupBoxZHPos = group;

        auto *idGroup = new QGroupBox(QStringLiteral("帐号标识设置(用于判断是否为帐号话单)"), tab);
        auto *idLay = new QVBoxLayout(idGroup);
        auto *idPanel = new QWidget(idGroup);
        idPanel->setObjectName(QStringLiteral("PanelZhIdSet"));
        auto *g = new QGridLayout(idPanel);
        sentence(idPanel, g, 0,
                 {text(u"帐号标识从第"), edit("EditZhInfoIdFrom"), text(u"列到第"), edit("EditZhInfoIdTo"),
                  text(u"列")});
        CheckBoxZhDirectByPos = new QCheckBox(QStringLiteral("直接根据下面帐号设置提取帐号。"), idPanel);
        CheckBoxZhDirectByPos->setObjectName(QStringLiteral("CheckBoxZhDirectByPos"));
        g->addWidget(CheckBoxZhDirectByPos, 1, 0, 1, 5);
        lblZhInfoId = new QLabel(QStringLiteral("帐号标识串"), idPanel);
        lblZhInfoId->setObjectName(QStringLiteral("lblZhInfoId"));
        g->addWidget(lblZhInfoId, 2, 0);
        EditStrZhInfoId = addEdit(idPanel, "EditStrZhInfoId", false);
        EditStrZhInfoId->setMaximumWidth(200);
        g->addWidget(EditStrZhInfoId, 2, 1, 1, 4);
        CheckBoxBjContainZhId = new QCheckBox(QStringLiteral("被叫号码包含帐号标识串"), idPanel);
        CheckBoxBjContainZhId->setObjectName(QStringLiteral("CheckBoxBjContainZhId"));
        g->addWidget(CheckBoxBjContainZhId, 3, 0, 1, 5);
        g->setColumnStretch(5, 1);
        idLay->addWidget(idPanel);
        lay->addWidget(idGroup);
        PanelZhIdSet = idPanel;
        break;
    }
    default:
        break;
    }
    lay->addStretch(1);
    for (const auto &[name, caption] : {std::pair{"EditInfoIdFrom", u"信息标识"}, std::pair{"EditInfoIdTo", u"信息标识"},
                                        std::pair{"EditZhangHaoFrom", u"帐号"}, std::pair{"EditZhangHaoTo", u"帐号"},
                                        std::pair{"EditZhInfoIdFrom", u"帐号标识"}, std::pair{"EditZhInfoIdTo", u"帐号标识"}})
        if (QLineEdit *e = tab->findChild<QLineEdit *>(QLatin1String(name)))
            captioned(e, QString::fromUtf16(caption));
    // The input method stays off in the column edits of these pages.
    for (QLineEdit *e : tab->findChildren<QLineEdit *>())
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
    return tab;
}

QWidget *Tfrmhuadangeshi::buildSepPage()
{
    auto *tab = new QWidget;
    auto *lay = new QVBoxLayout(tab);
    auto *panel = new QWidget(tab);
    panel->setObjectName(QStringLiteral("PanelSeparatorFields"));
    auto *grid = new QGridLayout(panel);
    grid->addWidget(new QLabel(QStringLiteral("字段分隔字符串"), panel), 0, 0);
    EditSeparator = addEdit(panel, "EditSeparator", false);
    grid->addWidget(EditSeparator, 0, 1);
    const auto indexRow = [&](int r, const QString &label, const char *name, QComboBox **fmt, const char *fmtName) {
        grid->addWidget(new QLabel(label, panel), r, 0);
        grid->addWidget(captioned(addEdit(panel, name), QString(label).remove(QStringLiteral("在第"))), r, 1);
        grid->addWidget(new QLabel(QStringLiteral("个分隔符之前"), panel), r, 2);
        if (fmt) {
            *fmt = new QComboBox(panel);
            (*fmt)->setObjectName(QLatin1String(fmtName));
            grid->addWidget(*fmt, r, 3);
        }
    };
    indexRow(1, QStringLiteral("主叫号码在第"), "EditZjIndex", nullptr, nullptr);
    indexRow(2, QStringLiteral("被叫号码在第"), "EditBjIndex", nullptr, nullptr);
    indexRow(3, QStringLiteral("中继号在第"), "EditTrkIndex", nullptr, nullptr);
    indexRow(4, QStringLiteral("起始时间在第"), "EditQsDateTime", &ComboBoxQsDateTimeFmt, "ComboBoxQsDateTimeFmt");
    indexRow(5, QStringLiteral("终止时间在第"), "EditZzDateTime", &ComboBoxZzDateTimeFmt, "ComboBoxZzDateTimeFmt");
    indexRow(6, QStringLiteral("通话时长在第"), "EditDurationIndex", &ComboBoxDurFmt, "ComboBoxDurFmt");
    indexRow(7, QStringLiteral("信息标识在第"), "EditInfoIdIndex", nullptr, nullptr);
    indexRow(8, QStringLiteral("帐号在第"), "EditZhIndex", nullptr, nullptr);
    SpeedButton1 = new QPushButton(QStringLiteral("信息标识符设置"), panel);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    grid->addWidget(SpeedButton1, 7, 3);
    grid->setColumnStretch(4, 1);
    QStringList formats;
    ThdgsOfSep::GetDateTimeFormats(&formats);
    ComboBoxQsDateTimeFmt->addItems(formats);
    ComboBoxZzDateTimeFmt->addItems(formats);
    formats.clear();
    ThdgsOfSep::GetDurationFormats(&formats);
    ComboBoxDurFmt->addItems(formats);
    for (QComboBox *c : {ComboBoxQsDateTimeFmt, ComboBoxZzDateTimeFmt, ComboBoxDurFmt})
        c->setCurrentIndex(0);
    lay->addWidget(panel);
    lay->addStretch(1);
    PanelSeparatorFields = panel;
    return tab;
}

void Tfrmhuadangeshi::buildPages()
{
    PageControlHDGS->addTab(buildPosPage(PageZjTrkBj), QStringLiteral(" 主叫、中继、被叫 、信息标识 "));
    PageControlHDGS->addTab(buildPosPage(PageQssj), QStringLiteral(" 通话起始时间 "));
    PageControlHDGS->addTab(buildPosPage(PageZzsj), QStringLiteral(" 通话终止时间 "));
    PageControlHDGS->addTab(buildPosPage(PageThsc), QStringLiteral(" 通话时长 "));
    PageControlHDGS->addTab(buildPosPage(PageZhangHao), QStringLiteral(" 帐 号"));
    PageControlHDGS->addTab(buildSepPage(), QStringLiteral("按分隔符索引提取字段"));
    auto *cmd = new QWidget;
    auto *cmdLay = new QHBoxLayout(cmd);
    sbtnCallRight = new QPushButton(QStringLiteral("交换机分机等级设置"), cmd);
    sbtnCallRight->setObjectName(QStringLiteral("sbtnCallRight"));
    btnCmdOpt = new QPushButton(QStringLiteral("交换机指令设置"), cmd);
    btnCmdOpt->setObjectName(QStringLiteral("btnCmdOpt"));
    cmdLay->addWidget(sbtnCallRight);
    cmdLay->addWidget(btnCmdOpt);
    cmdLay->addStretch(1);
    PageControlHDGS->addTab(cmd, QStringLiteral("交换机指令选项"));
    PageControlHDGS->setStyleSheet(QStringLiteral(
        "QTabBar::tab { font-size: 9pt; background: #d4d0c8; color: gray; padding: 4px 8px; }"
        "QTabBar::tab:selected { background: white; color: black; }"));
    PageControlHDGS->setTabVisible(PageZzsj, false);
    PageControlHDGS->setTabVisible(PageZhangHao, false);
}

// The keyboard path: from the raw-data view to the field options, the fields of the shown page in
// their order, then the commands (hidden pages and options are skipped).
void Tfrmhuadangeshi::setKeyboardOrder()
{
    for (QPlainTextEdit *view : {MemoHDShuJu, MemoSample})
        view->setTabChangesFocus(true);
    GridPreview->setTabKeyNavigation(false);
    QList<QWidget *> chain{MemoHDShuJu, MemoSample, GridPreview, ComboBoxHdFieldExtractStyle, CheckBoxHDQSSJ,
                           CheckBoxHDZZSJ, CheckBoxBContainZH};
    for (int i = 0; i < PageControlHDGS->count(); ++i)
        for (QWidget *w : PageControlHDGS->widget(i)->findChildren<QWidget *>())
            if ((qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractButton *>(w)) &&
                w->window() == window())
                chain << w;
    chain << BtnSaveHDGeShi << BtnChooseHdgs << BtnSaveAsFile << BtnCallFile << BtnDataRecvStyle << BtnHelp << BtnClose;
    for (int i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain[i], chain[i + 1]);
}

// ---------------------------------------------------------------------------------------------
// Dependent fields

void Tfrmhuadangeshi::setEditText(const char *name, const QString &text)
{
    if (QLineEdit *e = Edit(QLatin1String(name)); e && e->text() != text)
        e->setText(text);
}

int Tfrmhuadangeshi::editValue(const char *name) const
{
    const QLineEdit *e = Edit(QLatin1String(name));
    return e ? toIntOr(e->text(), 0) : 0;
}

void Tfrmhuadangeshi::wireRules()
{
    for (QLineEdit *e : std::as_const(m_edits)) {
        connect(e, &QLineEdit::textChanged, this, [this, e] {
            editChanged(e);
            m_previewTimer->start();
        });
    }
    connect(CheckBoxHDQSSJ, &QCheckBox::toggled, this, [this] { timeBoxClicked(CheckBoxHDQSSJ, PageQssj); });
    connect(CheckBoxHDZZSJ, &QCheckBox::toggled, this, [this] { timeBoxClicked(CheckBoxHDZZSJ, PageZzsj); });
    connect(CheckBoxBContainZH, &QCheckBox::toggled, this, [this] { accountBoxClicked(); });
    connect(CheckBoxBjContainZhId, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            setEditText("EditZhInfoIdFrom", QStringLiteral("0"));
            setEditText("EditZhInfoIdTo", QStringLiteral("0"));
            CheckBoxZhDirectByPos->setChecked(false);
            EditStrZhInfoId->setEnabled(true);
        }
        clearSaved();
        m_previewTimer->start();
    });
    connect(CheckBoxZhDirectByPos, &QCheckBox::toggled, this, [this](bool on) {
        EditStrZhInfoId->setVisible(true);
        lblZhInfoId->setVisible(true);
        if (on) {
            setEditText("EditZhInfoIdFrom", QStringLiteral("0"));
            setEditText("EditZhInfoIdTo", QStringLiteral("0"));
            CheckBoxBjContainZhId->setChecked(false);
            EditStrZhInfoId->setVisible(false);
            lblZhInfoId->setVisible(false);
        }
        clearSaved();
        m_previewTimer->start();
    });
    connect(ComboBoxHdFieldExtractStyle, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { kindSelected(index); }); });
    for (QComboBox *c : {ComboBoxQsDateTimeFmt, ComboBoxZzDateTimeFmt, ComboBoxDurFmt})
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            clearSaved();
            m_previewTimer->start();
        });
}

void Tfrmhuadangeshi::editChanged(QLineEdit *edit)
{
    const QString name = edit->objectName();
    if (edit == EditStrZhInfoId || name == QLatin1String("EditMiaoMultiply"))
        return;
    clearSaved();
    if (m_ruleDepth > 2)
        return;
    ++m_ruleDepth;
    const auto zeroIfEmpty = [edit] {
        if (edit->text().trimmed().isEmpty())
            edit->setText(QStringLiteral("0"));
    };
    if (name == QLatin1String("EditbjLeftFilter")) {
        zeroIfEmpty();
        if (editValue("EditbjLeftFilter") != 0) {
            setEditText("EditInfoIdFrom", QStringLiteral("0"));
            setEditText("EditInfoIdTo", QStringLiteral("0"));
        }
    } else if (name == QLatin1String("EditInfoIdFrom") || name == QLatin1String("EditInfoIdTo")) {
        zeroIfEmpty();
        if (editValue("EditInfoIdFrom") != 0 || editValue("EditInfoIdTo") != 0)
            setEditText("EditbjLeftFilter", QStringLiteral("0"));
    } else if (name == QLatin1String("EditZhInfoIdFrom") || name == QLatin1String("EditZhInfoIdTo")) {
        zeroIfEmpty();
        if (editValue("EditZhInfoIdFrom") != 0 || editValue("EditZhInfoIdTo") != 0) {
            CheckBoxBjContainZhId->setChecked(false);
            CheckBoxZhDirectByPos->setChecked(false);
            EditStrZhInfoId->setEnabled(true);
        }
    } else if (name == QLatin1String("EditZhInBjLeft")) {
        zeroIfEmpty();
        if (editValue("EditZhInBjLeft") != 0) {
            setEditText("EditZhangHaoFrom", QStringLiteral("0"));
            setEditText("EditZhangHaoTo", QStringLiteral("0"));
        }
    } else if (name == QLatin1String("EditZhangHaoFrom") || name == QLatin1String("EditZhangHaoTo")) {
        zeroIfEmpty();
        if (editValue("EditZhangHaoFrom") != 0 || editValue("EditZhangHaoTo") != 0)
            setEditText("EditZhInBjLeft", QStringLiteral("0"));
    }
    --m_ruleDepth;
}

void Tfrmhuadangeshi::timeBoxClicked(QCheckBox *box, int tag)
{
    const bool qs = CheckBoxHDQSSJ->isChecked();
    const bool zz = CheckBoxHDZZSJ->isChecked();
    if (ComboBoxHdFieldExtractStyle->currentIndex() != ThdgsBase::SepStyle) {
        if (qs && zz) {
            PageControlHDGS->setTabVisible(PageQssj, true);
            PageControlHDGS->setTabVisible(PageZzsj, true);
            PageControlHDGS->setTabVisible(PageThsc, false);
            PanelTHShiChang->setVisible(false);
            PageControlHDGS->setCurrentIndex(tag);
        } else {
            PageControlHDGS->setTabVisible(PageQssj, qs);
            PageControlHDGS->setTabVisible(PageZzsj, zz);
            PageControlHDGS->setTabVisible(PageThsc, true);
            PanelTHShiChang->setVisible(true);
            PageControlHDGS->setCurrentIndex(PageThsc);
        }
    }
    Q_UNUSED(box);
    m_previewTimer->start();
}

void Tfrmhuadangeshi::accountBoxClicked()
{
    const bool on = CheckBoxBContainZH->isChecked();
    if (ComboBoxHdFieldExtractStyle->currentIndex() != ThdgsBase::SepStyle) {
        PageControlHDGS->setTabVisible(PageZhangHao, on);
        PageControlHDGS->setCurrentIndex(on ? PageZhangHao : PageZjTrkBj);
    }
    m_previewTimer->start();
}

void Tfrmhuadangeshi::kindSelected(int index)
{
    ShowPagesForKind(index);
    CreateFormatObject(index);  // replaces the old object only once the new one exists
    clearSaved();
    m_previewTimer->start();
}

// ---------------------------------------------------------------------------------------------
// The format object and the controls

void Tfrmhuadangeshi::CreateFormatObject(int style)
{
    std::unique_ptr<ThdgsBase> format = CreateHdgs(style);
    if (!format)
        throw Exception(QStringLiteral("Failed to create object of Thdgs.\r\n")
                        + QStringLiteral("话单格式的字段提取方式 %1 无效（只能是 0 按位置或 1 按分隔符）。").arg(style));
    // The stored format: in full when it is of this kind, else its common part, tables and commands.
    ThdgsBase common;
    common.LoadFromRegistry();
    bool loaded = false;
    if (common.HdFieldExtractStyle == style) {
        try {
            format->LoadFromRegistry();
            loaded = true;
        } catch (const std::exception &) {
        }
    }
    if (!loaded)
        format->Assign(common);
    format->HdFieldExtractStyle = style;
    m_format = std::move(format);
}

void Tfrmhuadangeshi::FreeHdgsFormat()
{
    m_format.reset();
}

void Tfrmhuadangeshi::ShowFormatInControls()
{
    if (!m_format)
        return;
    LabelHuaDanGeShi->setText(m_format->MachineName);
    LabelHuanHangChar->setText(QString::number(m_format->HuanHang));
    const int style = m_format->HdFieldExtractStyle;
    const auto num = [](int v) { return QString::number(v); };
    if (auto *pos = dynamic_cast<ThdgsOfPos *>(m_format.get()); pos && style == ThdgsBase::PosStyle) {
        CheckBoxHDQSSJ->setChecked(pos->BContainHDQSSJ);
        CheckBoxHDZZSJ->setChecked(pos->BContainHDZZSJ);
        CheckBoxBContainZH->setChecked(pos->BContainZH);
        const auto show = [&](const QStringList &names) {
            for (const QString &n : names)
                if (QLineEdit *e = Edit(n))
                    e->setText(num(pos->*posFields().value(n)));
        };
        show({"EditZhuJiaoFrom", "EditZhuJiaoTo", "EditZhongJiFrom", "EditZhongJiTo", "EditBeiJiaoFrom",
              "EditBeiJiaoTo", "EditbjLeftFilter", "EditInfoIdFrom", "EditInfoIdTo"});
        if (pos->BContainHDQSSJ)
            show({"EditqsNianFrom", "EditqsNianTo", "EditqsYueFrom", "EditqsYueTo", "EditqsRiFrom", "EditqsRiTo",
                  "EditqsShiFrom", "EditqsShiTo", "EditqsFenFrom", "EditqsFenTo", "EditqsMiaoFrom", "EditqsMiaoTo",
                  "EditQsAmPmFrom", "EditQsAmPmTo"});
        if (pos->BContainHDZZSJ)
            show({"EditzzNianFrom", "EditzzNianTo", "EditzzYueFrom", "EditzzYueTo", "EditzzRiFrom", "EditzzRiTo",
                  "EditzzShiFrom", "EditzzShiTo", "EditzzFenFrom", "EditzzFenTo", "EditzzMiaoFrom", "EditzzMiaoTo",
                  "EditzzAmPmFrom", "EditzzAmPmTo"});
        if (!(pos->BContainHDQSSJ && pos->BContainHDZZSJ))
            show({"EditShiFrom", "EditShiTo", "EditFenFrom", "EditFenTo", "EditMiaoFrom", "EditMiaoTo",
                  "EditMiaoMultiply"});
        if (pos->BContainZH) {
            const TZHOption &zh = pos->ZHOption;
            setEditText("EditZhangHaoFrom", num(zh.zhFrom));
            setEditText("EditZhangHaoTo", num(zh.zhTo));
            setEditText("EditZhInBjLeft", num(zh.zhInBjLeft));
            CheckBoxBjContainZhId->setChecked(zh.bjContainZhId);
            setEditText("EditZhInfoIdFrom", num(zh.zhInfoIdFrom));
            setEditText("EditZhInfoIdTo", num(zh.zhInfoIdTo));
            CheckBoxZhDirectByPos->setChecked(zh.zhDirectByPos);
            EditStrZhInfoId->setText(zh.strZhInfoId);
        }
    } else if (auto *sep = dynamic_cast<ThdgsOfSep *>(m_format.get()); sep && style == ThdgsBase::SepStyle) {
        EditSeparator->setText(sep->FieldSeparator);
        for (auto it = sepFields().cbegin(); it != sepFields().cend(); ++it)
            Edit(it.key())->setText(num(sep->*it.value()));
        const auto select = [](QComboBox *c, int id) { c->setCurrentIndex(id >= 0 && id < c->count() ? id : -1); };
        select(ComboBoxQsDateTimeFmt, sep->qsDateTimeFmtId);
        select(ComboBoxZzDateTimeFmt, sep->zzDateTimeFmtId);
        select(ComboBoxDurFmt, sep->durationFmtId);
    }
    ComboBoxHdFieldExtractStyle->setCurrentIndex(style);
    ShowPagesForKind(style);
}

void Tfrmhuadangeshi::ShowPagesForKind(int style)
{
    const bool pos = style == ThdgsBase::PosStyle;
    for (QCheckBox *b : {CheckBoxHDQSSJ, CheckBoxHDZZSJ, CheckBoxBContainZH})
        b->setVisible(pos);
    PageControlHDGS->setTabVisible(PageSeparator, !pos);
    const bool qs = CheckBoxHDQSSJ->isChecked();
    const bool zz = CheckBoxHDZZSJ->isChecked();
    PageControlHDGS->setTabVisible(PageZjTrkBj, pos);
    PageControlHDGS->setTabVisible(PageQssj, pos && qs);
    PageControlHDGS->setTabVisible(PageZzsj, pos && zz);
    PageControlHDGS->setTabVisible(PageZhangHao, pos && CheckBoxBContainZH->isChecked());
    PageControlHDGS->setTabVisible(PageThsc, pos && qs != zz);
    PanelTHShiChang->setVisible(!(qs && zz));
    PageControlHDGS->setTabVisible(PageCmdOpt, true);
    PageControlHDGS->setCurrentIndex(pos ? PageZjTrkBj : PageSeparator);
}

void Tfrmhuadangeshi::FlashControl(QWidget *control)
{
    if (!control)
        return;
    const QString old = control->styleSheet();
    control->setStyleSheet(QStringLiteral("background: red;"));
    QPointer<QWidget> guard(control);
    QTimer::singleShot(500, control, [guard, old] {
        if (guard)
            guard->setStyleSheet(old);
    });
}

bool Tfrmhuadangeshi::ValidatePanel(QWidget *panel)
{
    if (!panel)
        return true;
    for (int i = 0; i < PageControlHDGS->count(); ++i)
        if (PageControlHDGS->widget(i)->isAncestorOf(panel))
            PageControlHDGS->setCurrentIndex(i);
    panel->setVisible(true);
    for (QLineEdit *e : panel->findChildren<QLineEdit *>()) {
        if (e == EditStrZhInfoId)
            continue;
        if (e == EditSeparator) {
            QString error;
            if (!CheckFieldSeparator(e->text(), &error)) {
                e->setFocus();
                throw Exception(error);
            }
            continue;
        }
        e->setText(e->text().trimmed());
        if (e->text().isEmpty()) {
            FlashControl(e);
            showInfo(QStringLiteral("请检查话单格式是否已填写完毕。"));
            e->setFocus();
            return false;
        }
        if (!ColumnEditAccepted(e))
            return false;
    }
    return true;
}

bool Tfrmhuadangeshi::ColumnEditAccepted(QLineEdit *e)
{
    const QString caption = e->property(kColumnCaption).toString();
    const QString text = e->text().trimmed();
    if (caption.isEmpty() || text.isEmpty())
        return true;
    // Digits only: a number too long for 64 bits is out of range as well.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    QString refusal;
    if (!ok || value > kMaxHdColumn)
        refusal = QStringLiteral("%1的列位置 %2 超出了 0～%3 的范围。").arg(caption, text).arg(kMaxHdColumn);
    else if (value == 0 && (e->objectName() == QLatin1String("EditZjIndex") || e->objectName() == QLatin1String("EditZhuJiaoFrom")))
        refusal = NoColumnText(caption);
    if (refusal.isEmpty())
        return true;
    FlashControl(e);
    showInfo(refusal);
    e->setFocus();
    e->selectAll();
    return false;
}

bool Tfrmhuadangeshi::ValidatePosPages()
{
    const bool qs = CheckBoxHDQSSJ->isChecked();
    const bool zz = CheckBoxHDZZSJ->isChecked();
    if (!qs && !zz) {
        showInfo(QStringLiteral("起始时间和终止时间不能同时不选!"));
        return false;
    }
    if (!ValidatePanel(PanelZJ_TRK_BJ) || !ValidatePanel(PanelOutId))
        return false;
    if (qs && !ValidatePanel(PanelQSSJ))
        return false;
    if (zz && !ValidatePanel(PanelZZSJ))
        return false;
    if (qs != zz && !ValidatePanel(PanelTHShiChang))
        return false;
    if (CheckBoxBContainZH->isChecked() && (!ValidatePanel(GroupBoxZHPos) || !ValidatePanel(PanelZhIdSet)))
        return false;
    return true;
}

bool Tfrmhuadangeshi::readControls(ThdgsBase &target, bool interactive)
{
    const auto value = [&](const QString &name) {
        const QString text = Edit(name)->text();
        const int fallback = fallbackOf(name);
        if (!interactive)
            return toIntOr(text, fallback < 0 ? 0 : fallback);
        return fallback < 0 ? strictInt(text) : toIntOr(text, fallback);
    };
    if (auto *pos = dynamic_cast<ThdgsOfPos *>(&target); pos && target.HdFieldExtractStyle == ThdgsBase::PosStyle) {
        const bool qs = CheckBoxHDQSSJ->isChecked();
        const bool zz = CheckBoxHDZZSJ->isChecked();
        pos->BContainHDQSSJ = qs;
        pos->BContainHDZZSJ = zz;
        pos->BContainZH = CheckBoxBContainZH->isChecked();
        for (auto it = posFields().cbegin(); it != posFields().cend(); ++it) {
            const QString &n = it.key();
            const bool start = n.startsWith(QLatin1String("Editqs")) || n.startsWith(QLatin1String("EditQs"));
            const bool end = n.startsWith(QLatin1String("Editzz"));
            const bool duration = n == QLatin1String("EditShiFrom") || n == QLatin1String("EditShiTo") ||
                                  n == QLatin1String("EditFenFrom") || n == QLatin1String("EditFenTo") ||
                                  n == QLatin1String("EditMiaoFrom") || n == QLatin1String("EditMiaoTo") ||
                                  n == QLatin1String("EditMiaoMultiply");
            if ((start && !qs) || (end && !zz) || (duration && qs && zz))
                continue;
            pos->*it.value() = value(n);
        }
        if (pos->BContainZH) {
            for (auto it = zhFields().cbegin(); it != zhFields().cend(); ++it)
                pos->ZHOption.*it.value() = value(it.key());
            pos->ZHOption.bjContainZhId = CheckBoxBjContainZhId->isChecked();
            pos->ZHOption.zhDirectByPos = CheckBoxZhDirectByPos->isChecked();
            pos->ZHOption.strZhInfoId = EditStrZhInfoId->text();
        }
        return true;
    }
    if (auto *sep = dynamic_cast<ThdgsOfSep *>(&target); sep && target.HdFieldExtractStyle == ThdgsBase::SepStyle) {
        sep->FieldSeparator = EditSeparator->text();
        for (auto it = sepFields().cbegin(); it != sepFields().cend(); ++it)
            sep->*it.value() = toIntOr(Edit(it.key())->text(), 0);
        sep->qsDateTimeFmtId = ComboBoxQsDateTimeFmt->currentIndex();
        sep->zzDateTimeFmtId = ComboBoxZzDateTimeFmt->currentIndex();
        sep->durationFmtId = ComboBoxDurFmt->currentIndex();
        return true;
    }
    return false;
}

bool Tfrmhuadangeshi::ReadControlsIntoFormat()
{
    if (!m_format)
        return false;
    if (m_format->MachineName.isEmpty()) {
        showWarning(QStringLiteral("请给话单格式命名！"));
        return false;
    }
    try {
        return readControls(*m_format, true);
    } catch (const std::exception &e) {
        ShowAppError(e);
        return false;
    }
}

void Tfrmhuadangeshi::RestartWorkers()
{
    WaitCursor cursor;
    acquisitionServices().StopAllThreads();
    acquisitionServices().StartAllThreads();
}

// ---------------------------------------------------------------------------------------------
// Preview

void Tfrmhuadangeshi::addPreviewRow(const QStringList &cells, bool parsed)
{
    if (GridPreview->rowCount() >= kMaxPreviewRows)
        GridPreview->removeRow(0);
    const int row = GridPreview->rowCount();
    GridPreview->insertRow(row);
    for (int c = 0; c < cells.size() && c < GridPreview->columnCount(); ++c) {
        auto *item = new QTableWidgetItem(cells[c]);
        if (!parsed)
            item->setForeground(Qt::gray);
        GridPreview->setItem(row, c, item);
        // The fields (not the line, nor the last column, which stretches) are shown whole: a
        // column grows to a value wider than it, at the font the grid paints with.
        if (c > 0 && c < GridPreview->columnCount() - 1) {
            const int need = GridPreview->sizeHintForIndex(GridPreview->model()->index(row, c)).width();
            if (need > GridPreview->columnWidth(c))
                GridPreview->setColumnWidth(c, need);
        }
    }
}

void Tfrmhuadangeshi::RefreshPreview()
{
    if (!m_format || m_testRows)
        return;
    std::unique_ptr<ThdgsBase> probe = CreateHdgs(m_format->HdFieldExtractStyle);
    if (!probe)
        return;
    probe->Assign(*m_format);
    probe->HdFieldExtractStyle = m_format->HdFieldExtractStyle;
    readControls(*probe, false);
    QStringList lines = MemoSample->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString source = QStringLiteral(" 按当前设置从样例读出的字段：");
    if (lines.isEmpty()) {
        lines = MemoHDShuJu->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() > 20)
            lines = lines.mid(lines.size() - 20);
        source = QStringLiteral(" 按当前设置从收到的数据读出的字段：");
    }
    LabelPreview->setText(source);
    GridPreview->setRowCount(0);
    for (QString line : std::as_const(lines)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        TvlFetchedHd record;
        const bool parsed = ParseHdLine(probe.get(), line, record) == 0;
        if (!parsed) {
            addPreviewRow({line, kNoPreview}, false);
            continue;
        }
        const auto time = [](const VlDateTime &t) { return t.isEmpty() ? QString() : t.toStoredText(); };
        addPreviewRow({line, record.CallerNum, record.TrunkNum, record.CalledNum,
                       record.BAccount ? record.Account : QString(), time(record.StartDateTime),
                       time(record.EndDateTime), record.DurationText, record.RecordId},
                      true);
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void Tfrmhuadangeshi::SaveFormat()
{
    if (!m_format)
        return;
    const bool valid = m_format->HdFieldExtractStyle == ThdgsBase::PosStyle ? ValidatePosPages()
                                                                             : ValidatePanel(PanelSeparatorFields);
    if (!valid)
        return;
    const QString oldName = m_format->MachineName;
    if (!ExecFormatListDialog(this, m_format.get(), 0))
        return;
    if (!ReadControlsIntoFormat()) {
        showError(QStringLiteral("请检查话单格式是否已填写完毕。"));
        return;
    }
    // The checks every format passes before it becomes current, before pbx.xml is touched.
    if (QString error; !m_format->CheckFormat(&error)) {
        showError(error);
        return;
    }
    const QString name = m_format->MachineName;
    const QString folder = m_format->DataFolder();
    try {
        if (m_format->HasRecordId())
            m_format->CallTypes.CopyXmlRows(oldName, name, folder);
        else
            m_format->CallTypes.DeleteFromXml(name, folder);
        m_format->CallRights.CopyXmlRows(oldName, name, folder);
    } catch (const std::exception &e) {
        ShowAppError(e);
        return;
    }
    if (!m_format->SaveToRegistry() || !m_format->SaveToIni(name)) {
        showError(m_format->LastError());
        return;
    }
    ShowFormatInControls();
    RestartWorkers();
    m_saved = true;
    showInfo(QStringLiteral(" 话单格式保存完毕."));
}

void Tfrmhuadangeshi::LoadAndShowFormat(const std::function<bool()> &load)
{
    m_saved = false;
    try {
        if (load()) {
            ShowFormatInControls();
            m_saved = true;
        }
    } catch (const std::exception &e) {
        ShowAppError(e);
    }
    // The preview follows the format now shown, not only edits of the controls.
    RefreshPreview();
    RestartWorkers();
}

void Tfrmhuadangeshi::ChooseFormat()
{
    ThdgsBase chosen;
    chosen.LoadFromRegistry();
    if (!ExecFormatListDialog(this, &chosen, 1))
        return;
    const QString name = chosen.MachineName;
    LoadAndShowFormat([&] {
        if (!chosen.LoadFromIni(name))
            throw Exception(chosen.LastError());
        // Made current through an object of its own; the editor's object is replaced only after
        // that succeeded, so a refused entry leaves the editor as it was.
        std::unique_ptr<ThdgsBase> named = CreateHdgs(chosen.HdFieldExtractStyle);
        if (!named)
            throw Exception(QStringLiteral("Failed to create object of Thdgs.\r\n")
                            + QStringLiteral("话单格式“%1”的字段提取方式 %2 无效（只能是 0 按位置或 1 按分隔符）。")
                                  .arg(name)
                                  .arg(chosen.HdFieldExtractStyle));
        if (!named->UseNamedFormat(name))
            throw Exception(named->LastError());
        CreateFormatObject(chosen.HdFieldExtractStyle);
        return true;
    });
}

void Tfrmhuadangeshi::ExportFormat()
{
    if (!m_saved || !m_format || m_format->MachineName.isEmpty()) {
        showError(QStringLiteral("请先保存或调用话单格式."));
        return;
    }
    const QString docs = MyDocumentsFolder();
    FileRequest request{QStringLiteral("将话单格式存为文件"), kHdgFilter, docs, LabelHuaDanGeShi->text(), true};
    QString path;
    while (true) {
        path = chooseFile(request);
        if (path.isEmpty())
            return;
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".HDG");
        if (!QFileInfo::exists(path))
            break;
        showError(QStringLiteral("该文件已存在。"));
        request.folder = QFileInfo(path).absolutePath();
        request.fileName = QFileInfo(path).fileName();
    }
    if (m_format->SaveKeyToFile(path))
        showInfo(QStringLiteral(" 话单格式文件保存完毕."));
    else
        ShowStorageHint(QStringLiteral("话单格式文件“%1”未能保存：请选择可以写入的文件夹，或换一个文件名再保存。")
                            .arg(QDir::toNativeSeparators(path)),
                        m_format->LastError());
}

void Tfrmhuadangeshi::ImportFormat()
{
    const QString docs = MyDocumentsFolder();
    const QString path = chooseFile({QStringLiteral("调用话单格式文件"), kHdgFilter, docs, QString(), false});
    if (path.isEmpty())
        return;
    LoadAndShowFormat([&] {
        if (!m_format->RestoreKeyFromFile(path)) {
            ShowStorageHint(QStringLiteral("话单格式文件“%1”未能调用：它不是由“存为格式文件”保存的话单格式文件，或者已经损坏。"
                                           "当前话单格式没有改变；请选择另一个格式文件。")
                                .arg(QDir::toNativeSeparators(path)),
                            m_format->LastError());
            return false;
        }
        const bool recvChanged = m_format->RestoreChangedRecvSettings();
        ThdgsBase common;
        common.LoadFromRegistry();
        CreateFormatObject(common.HdFieldExtractStyle);
        if (recvChanged)
            showInfo(QStringLiteral("话单格式文件中带有数据接收设置，已替换原来的数据接收设置。"));
        return true;
    });
}

void Tfrmhuadangeshi::EditCallTypes()
{
    if (!m_saved || !m_format || m_format->MachineName.trimmed().isEmpty()) {
        showError(QStringLiteral("请先保存或调用话单格式。"));
        return;
    }
    bool hasId = false;
    if (auto *pos = dynamic_cast<ThdgsOfPos *>(m_format.get()))
        hasId = pos->bjLeftFilter != 0 || pos->infoIdFrom != 0 || pos->infoIdTo != 0;
    else if (auto *sep = dynamic_cast<ThdgsOfSep *>(m_format.get()))
        hasId = sep->infoIdIndex != 0;
    if (!hasId) {
        showError(QStringLiteral("话单格式设置中没有含信息标识。"));
        return;
    }
    if (ExecCallTypeDialog(this, m_format.get()))
        RestartWorkers();
}

void Tfrmhuadangeshi::EditCallRights()
{
    if (!m_format || m_format->MachineName.isEmpty()) {
        showError(QStringLiteral("请先保存或调用话单格式."));
        return;
    }
    if (ExecCallRightDialog(this, m_format.get()) == 1)
        RestartWorkers();
}

void Tfrmhuadangeshi::EditCommands()
{
    if (!m_format || m_format->MachineName.isEmpty()) {
        showError(QStringLiteral("请先保存或调用话单格式。"));
        return;
    }
    const TCmdOpt before = m_format->CmdOpt;
    if (!acquisitionServices().ShowPbxCmdOpt(this, m_format.get())) {
        showInfo(QStringLiteral("交换机指令设置窗口不可用。"));
        return;
    }
    if (before == m_format->CmdOpt)
        return;
    if (!m_format->SaveToRegistry() || !m_format->SaveToIni(m_format->MachineName)) {
        showError(m_format->LastError());
        return;
    }
    RestartWorkers();
}

void Tfrmhuadangeshi::ShowHelp()
{
    const QString topic = QStringLiteral("dazudoza.rov::/instdoc.htm#HuaDanGeShiSet");
    if (!ShowHtmlHelp(topic))
        showInfo(QStringLiteral("没有找到帮助页面：") + topic);
}

void Tfrmhuadangeshi::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        ShowHelp();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Raw-data panel

bool Tfrmhuadangeshi::LampLit() const
{
    return m_lampTimer->isActive();
}

void Tfrmhuadangeshi::RawDataArrived()
{
    if (m_lampTimer->isActive())
        return;
    m_lampTimer->start();
    ShapeDataLamp->setStyleSheet(QStringLiteral("background: lime; border: 3px solid gray;"));
}

void Tfrmhuadangeshi::RawDataLine(const QString &line)
{
    MemoHDShuJu->appendPlainText(line);
    MemoHDShuJu->moveCursor(QTextCursor::End);
    if (MemoSample->toPlainText().trimmed().isEmpty())
        m_previewTimer->start();
}

void Tfrmhuadangeshi::FileTestRows(const QList<FileTestRow> &rows)
{
    if (!m_testRows)
        return;
    for (const FileTestRow &r : rows) {
        if (r.parsed)
            addPreviewRow({r.line, r.caller, r.trunk, r.called, r.account, r.start, r.end, r.duration, r.recordId,
                           r.rating},
                          true);
        else
            addPreviewRow({r.line, kNoPreview}, false);
    }
}

void Tfrmhuadangeshi::FileTestEnded(const QString &message)
{
    btnStopTest->setEnabled(false);
    LabelPreview->setText(QStringLiteral(" 模拟测试结果：") + message);
    m_testRows = false;
}

QString Tfrmhuadangeshi::FindAt(const QString &line, int column, bool pastRight)
{
    const int style = ComboBoxHdFieldExtractStyle->currentIndex();
    if (style < 0) {
        FlashControl(ComboBoxHdFieldExtractStyle);
        showInfo(QStringLiteral("请选择字段提取方式！"));
        return {};
    }
    if (line.isEmpty())
        return QStringLiteral("该行没有字符！");
    if (pastRight)
        return QStringLiteral("请在某字符前按下鼠标左键！");
    if (style == ThdgsBase::SepStyle && EditSeparator->text().isEmpty()) {
        FlashControl(EditSeparator);
        showInfo(QStringLiteral("请指定分隔符字符串。"));
        return {};
    }
    return RawDataFinderHint(line, column, style, EditSeparator->text());
}

void Tfrmhuadangeshi::finderPress(QPlainTextEdit *view, QMouseEvent *event)
{
    view->setToolTip(QString());
    const QTextCursor cursor = view->cursorForPosition(event->pos());
    const QString line = cursor.block().text();
    const int column = cursor.positionInBlock() + 1;
    const int textRight = int(view->document()->documentMargin()) + view->fontMetrics().horizontalAdvance(line) -
                          view->horizontalScrollBar()->value();
    const QString hint = FindAt(line, column, textRight < event->pos().x());
    view->setToolTip(hint);
    const QPoint at = view->viewport()->mapToGlobal(event->pos());
    if (!hint.isEmpty() && !shellServices().ShowHint(view->viewport(), at, hint))
        QToolTip::showText(at, hint, view);
}

bool Tfrmhuadangeshi::eventFilter(QObject *watched, QEvent *event)
{
    for (QPlainTextEdit *view : {MemoHDShuJu, MemoSample}) {
        if (!view)
            continue;
        if (watched == view->viewport() && event->type() == QEvent::MouseButtonPress) {
            finderPress(view, static_cast<QMouseEvent *>(event));
        } else if (watched == view->viewport() && event->type() == QEvent::Enter) {
            view->setToolTip(QStringLiteral("请在某字符前按下鼠标左键！"));
        } else if (watched == view && event->type() == QEvent::FocusOut) {
            view->setToolTip(QString());
        } else if (watched == view && event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
            ShowHelp();
            return true;
        }
    }
    if (watched == btnDataAnalyse && event->type() == QEvent::Enter) {
        const QString capture = QDir::toNativeSeparators(folders::programPath(QStringLiteral("PbxData.dat")));
        const QString mail = vlApp ? vlApp->GetSupportMail() : QString();
        QString text = QStringLiteral("<center> <h4>提示</h4></center><br><hr color=\"red\"><br>"
                                      "    用于分析收到的数据，如果没有收到数据，请点击\"<b>数据接收及\r\n转发</b>\"按钮设置与交换机的连接。\r\n\r\n"
                                      "    收到数据后，请多收几条含有话单的数据。\r\n\r\n"
                                      "    您也可以在数据分析窗口中将收到的数据发送到我们服务器上,\r\n"
                                      "我们会把设置好的话单格式文件(*.hdg)发送到您提供的电子邮箱里,\r\n"
                                      "您收到文件后，点击\"<b>调用格式文件</b>\"按钮将文件装入即可。\r\n\r\n"
                                      "    如果您的机器不允许上网，也可以将软件安装目录下的文件\r\n\"%1\"\r\n"
                                      "作为附件发送到我们的电子邮箱里\"%2\"。\r\n\r\n"
                                      "    该项服务不收取任何费用。")
                           .arg(capture.toHtmlEscaped(), mail.toHtmlEscaped());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        const QPoint below = btnDataAnalyse->mapToGlobal(QPoint(10, btnDataAnalyse->height()));
        if (!shellServices().ShowManualHint(text, below))
            QToolTip::showText(below, text, btnDataAnalyse);
    } else if (watched == btnDataAnalyse && event->type() == QEvent::Leave) {
        shellServices().HideManualHint();
        QToolTip::hideText();
    }
    return QWidget::eventFilter(watched, event);
}

void Tfrmhuadangeshi::SelectTerminator()
{
    if (!m_format)
        return;
    if (acquisitionServices().IsFileTestRunning()) {
        showInfo(kTestRunning);
        return;
    }
    const QPoint at = btnSelectHuanHang->mapToGlobal(QPoint(0, btnSelectHuanHang->height()));
    if (!ExecTerminatorPicker(this, m_format.get(), at))
        return;
    clearSaved();
    if (!m_format->WriteHuanHang()) {
        showError(m_format->LastError());
        return;
    }
    try {
        m_format->LoadFromRegistry();
    } catch (const std::exception &) {
        // An unsaved kind switch: the object keeps its fields, the terminator is stored.
    }
    LabelHuanHangChar->setText(QString::number(m_format->HuanHang));
    RestartWorkers();
}

void Tfrmhuadangeshi::AnalyseData()
{
    const QString capture = folders::programPath(QStringLiteral("PbxData.dat"));
    if (!QFileInfo::exists(capture)) {
        showInfo(QStringLiteral("没有收到数据，请检查数据接收方式及参数设置是否正确，然后多收几条含话单的数据。"));
        return;
    }
    if (AskQuestion(QStringLiteral("确认对收到的数据进行分析吗？"), MessageBoxes::Ok | MessageBoxes::Cancel,
                    MessageBoxes::Ok) != MessageBoxes::Ok)
        return;
    QString copy;
    {
        QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/pbxXXXXXX"));
        tmp.setAutoRemove(false);
        if (!tmp.open())
            throw Exception(QStringLiteral("Failed to create a temporary file: %1").arg(tmp.errorString()));
        copy = tmp.fileName();
    }
    {
        WaitCursor cursor;
        AppendFileTail(capture, copy, 30720);
    }
    ExecPbxDataAnalyse(this, copy);
}

void Tfrmhuadangeshi::StartTestRun()
{
    if (acquisitionServices().IsFileTestRunning()) {
        showInfo(kTestRunning);
        return;
    }
    const QString path = chooseFile({QStringLiteral("调用话单数据文件"),
                                     QStringLiteral("File(*.dat)|*.dat|File(*.dat;*.txt)|*.dat;*.txt|File(*.*)|*.*"),
                                     folders::programFolder(), QString(), false});
    if (path.isEmpty())
        return;
    const bool store = CheckBoxTestStore->isChecked();
    m_testRows = !store;
    if (!store) {
        GridPreview->setRowCount(0);
        LabelPreview->setText(QStringLiteral(" 模拟测试进行中（不保存）：") + QDir::toNativeSeparators(path));
    }
    if (!acquisitionServices().StartFileTest(path, store)) {
        m_testRows = false;
        showInfo(QStringLiteral("模拟测试未能启动。"));
        return;
    }
    btnStopTest->setEnabled(true);
    if (store) {
        // The file's records go through the running pipeline; the stop button ends the feed.
        QTimer *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            if (!acquisitionServices().IsFileTestRunning()) {
                btnStopTest->setEnabled(false);
                poll->deleteLater();
            }
        });
        poll->start(200);
    }
}

void Tfrmhuadangeshi::StopTestRun()
{
    acquisitionServices().StopFileTest();
}

void Tfrmhuadangeshi::ShowCommInfo()
{
    if (!shellServices().ShowCommInfoBelow(btnViewCommInfo))
        showInfo(QStringLiteral("通讯状态窗口不可用。"));
}

// ---------------------------------------------------------------------------------------------

void ShowHuaDanGeShiForm(QWidget *owner, bool asMdiChild)
{
    QString desc;
    if (acquisitionServices().ReceptionMode(&desc) == 4) {
        showInfo(QStringLiteral("当前接收数据的方式为：") + desc + QStringLiteral("，\r\n\r\n") +
                 QStringLiteral("这时不需要设置话单格式。 "));
        return;
    }
    if (Tfrmhuadangeshi *existing = Tfrmhuadangeshi::instance()) {
        if (!asMdiChild)
            return;
        if (QWidget *w = existing->parentWidget(); w && w->inherits("QMdiSubWindow"))
            w->showMaximized();
        existing->show();
        existing->raise();
        return;
    }
    auto *editor = new Tfrmhuadangeshi(asMdiChild ? nullptr : owner, asMdiChild);
    if (QWidget *sub = editor->parentWidget(); sub && sub->inherits("QMdiSubWindow")) {
        sub->showMaximized();
        editor->show();
    } else {
        editor->showMaximized();
    }
    editor->MemoHDShuJu->setFocus();
}

} // namespace wdorn
