/*
 * Builds the window for editing a call-record format and keeps its controls consistent with one
 * another. The constructor makes the controls first, then connects the signals, and only then
 * loads the stored format, so loading already runs the same handlers as typing. Edits made by
 * addEdit are registered in m_edits, and the name lookup, the dependency rules and the value
 * snapshot all work through that map. A changed edit runs the rules, which may change further
 * edits, and starts a timer that refreshes the preview. Commands passed to guarded() have their
 * exceptions shown in a message box. The first window made is published through g_editor, and
 * ShowHuaDanGeShiForm uses it again while it lives.
 */
#include "formats/ui/frmhuadangeshi.h"
#include "formats/ui/frmhuadangeshipages.h"

#include "app/shellservices.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlappbase.h"
#include "platform/vlexception.h"
#include "app/vlfilereadwrite.h"
#include "formats/vlfetchedhd.h"
#include "formats/hdgseditrules.h"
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

using namespace editorpages;

namespace {

// A QPointer turns null by itself when the window is deleted; the destructor also clears it before
// the base classes are torn down.
QPointer<Tfrmhuadangeshi> g_editor;
// Empty at the start, and then chooseFile uses Qt's own dialogs.
Tfrmhuadangeshi::FileChooser g_fileChooser;

// One row of a fixed-column panel: a label and the from/to edits (to null: one edit).
struct PosRow {
    // Source text in UTF-8, decoded with fromUtf8. The two names become object names through
    // QLatin1String, so they must stay plain ASCII.
    const char *label;
    const char *from;
    const char *to;
};

// Hands back the edit it was given, so the call can wrap addEdit inside an addWidget call.
QLineEdit *captioned(QLineEdit *e, const QString &caption)
{
    e->setProperty(kColumnCaption, caption);
    return e;
}

// For example "Text|*.txt;*.dat|All|*.*" becomes "Text (*.txt *.dat);;All (*)": four parts, read
// as two pairs.
QString qtFilter(const QString &vclFilter)
{
    // "Text|pattern|Text|pattern" -> "Text (pattern);;..."; patterns separated by ";" become blanks.
    const QStringList parts = vclFilter.split(QLatin1Char('|'));
    QStringList out;
    // The bound asks for a complete pair, so a last text without a pattern is dropped instead of
    // reading past the list.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Taken as a plain wildcard, "*.*" wants a dot in the name; "*" also lets through files
        // without an extension.
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        out << parts[i] + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}


} // namespace

// ---------------------------------------------------------------------------------------------

Tfrmhuadangeshi *Tfrmhuadangeshi::instance()
{
    // Null before the first window and again once the published one is gone, so callers must test
    // the result.
    return g_editor;
}

// Takes the chooser over for the whole process, not for one window. An empty function brings Qt's
// dialogs back.
void Tfrmhuadangeshi::SetFileChooser(FileChooser chooser)
{
    g_fileChooser = std::move(chooser);
}

// An installed chooser answers in place of the dialogs and its result is passed on unchanged. Qt's
// dialogs return an empty string when the user cancels, so callers have to test for that before
// using the name.
QString Tfrmhuadangeshi::chooseFile(const FileRequest &r)
{
    if (g_fileChooser)
        return g_fileChooser(this, r);
    // Without a file name the dialog just opens in the folder; with one, the name is proposed too.
    // An absolute file name wins over the folder, since QDir::filePath returns it as it is.
    const QString start = r.fileName.isEmpty() ? r.folder : QDir(r.folder).filePath(r.fileName);
    // With this option the dialog does not ask before returning the name of an existing file, so a
    // question about overwriting has to come from the caller.
    if (r.save)
        return QFileDialog::getSaveFileName(this, r.title, start, qtFilter(r.filter), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getOpenFileName(this, r.title, start, qtFilter(r.filter));
}

// The order of the steps matters: the timers come before the panels that connect to them, the
// controls before the connects that read their member pointers, and the signals before the stored
// format is loaded.
Tfrmhuadangeshi::Tfrmhuadangeshi(QWidget *owner, bool asMdiChild) : QWidget(owner), m_asMdiChild(asMdiChild)
{
    setObjectName(QStringLiteral("frmhuadangeshi"));
    setWindowTitle(QStringLiteral("设置话单格式"));
    // Closing deletes the object, so code that keeps a pointer across a close must go through
    // instance() or a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // A further window made while one is published leaves the pointer alone; the destructor makes
    // the matching test.
    if (!g_editor)
        g_editor = this;

    // The timeout gives the lamp back the idle look it gets in buildUpperPanel. The lambda reads
    // ShapeDataLamp only when it runs, so the lamp may be created after this connect. Starting the
    // timer again within the 40 ms puts the change off.
    m_lampTimer = new QTimer(this);
    m_lampTimer->setSingleShot(true);
    m_lampTimer->setInterval(40);
    connect(m_lampTimer, &QTimer::timeout, this, [this] {
        ShapeDataLamp->setStyleSheet(QStringLiteral("background: black; border: 3px solid gray;"));
    });
    // Must exist before buildUpperPanel, which connects the sample box straight to it. With
    // interval 0 it fires when control is back in the event loop, and a start while it is pending
    // only re-arms it: loading a format that changes thirty edits costs one refresh, not thirty.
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
    // Made without a parent because setWidget hands it to the scroll area, which then owns it.
    auto *lowerBody = new QWidget;
    lower->setWidget(lowerBody);
    auto *lowerLay = new QVBoxLayout(lowerBody);

    // Field options.
    auto *fieldOpt = new QGroupBox(QStringLiteral("话单字段选项(根据收到的数据判断)"), lowerBody);
    fieldOpt->setObjectName(QStringLiteral("PanelFieldOpt"));
    auto *optLay = new QHBoxLayout(fieldOpt);
    ComboBoxHdFieldExtractStyle = new QComboBox(fieldOpt);
    ComboBoxHdFieldExtractStyle->setObjectName(QStringLiteral("ComboBoxHdFieldExtractStyle"));
    // The item index is itself the extraction style: it is set from HdFieldExtractStyle, compared
    // with ThdgsBase::SepStyle and passed to CreateFormatObject. Reordering the items would
    // therefore change the meaning of stored formats.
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
    // Creates the controls of the tab pages, among them buttons that the connects below use.
    buildPages();

    // Command buttons, below the scrolled part: always in sight, whatever the window's height.
    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("PanelButtons"));
    auto *btnLay = new QHBoxLayout(buttons);
    // The reference parameter is the member itself, so the member is valid as soon as its call has
    // run. The buttons stand in the row in the order of the calls.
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

    // The receiver object is this, so the connection ends with the window. Exceptions are caught
    // within the click, before they could reach Qt's event dispatch.
    connect(BtnSaveHDGeShi, &QPushButton::clicked, this, [this] { guarded([this] { SaveFormat(); }); });
    connect(BtnChooseHdgs, &QPushButton::clicked, this, [this] { guarded([this] { ChooseFormat(); }); });
    connect(BtnSaveAsFile, &QPushButton::clicked, this, [this] { guarded([this] { ExportFormat(); }); });
    connect(BtnCallFile, &QPushButton::clicked, this, [this] { guarded([this] { ImportFormat(); }); });
    // Shared by the button of the bottom row and the one in the upper panel. When the service
    // returns false, the user is told so instead of the click having no visible effect.
    const auto recvSettings = [this] {
        guarded([this] {
            if (!acquisitionServices().ShowDataRecvAndForwardOpt(this))
                showInfo(QStringLiteral("数据接收及转发设置窗口不可用。"));
        });
    };
    connect(BtnDataRecvStyle, &QPushButton::clicked, this, recvSettings);
    connect(btnReciveStyle, &QPushButton::clicked, this, recvSettings);
    connect(BtnHelp, &QPushButton::clicked, this, [this] { ShowHelp(); });
    // Inside an MDI area the frame around the editor is the window to close; standing alone the
    // editor closes itself. The class is tested by name, so QMdiSubWindow need not be included
    // here.
    connect(BtnClose, &QPushButton::clicked, this, [this] {
        if (QWidget *sub = parentWidget(); sub && sub->inherits("QMdiSubWindow"))
            sub->close();
        else
            close();
    });
    // This button is on the fixed-column page and SpeedButton1 on the separator page; both open
    // the same editor, so the two styles share one way to the call types.
    connect(sbtnPbxCallType, &QPushButton::clicked, this, [this] { guarded([this] { EditCallTypes(); }); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { guarded([this] { EditCallTypes(); }); });
    connect(sbtnCallRight, &QPushButton::clicked, this, [this] { guarded([this] { EditCallRights(); }); });
    connect(btnCmdOpt, &QPushButton::clicked, this, [this] { guarded([this] { EditCommands(); }); });
    connect(btnSelectHuanHang, &QPushButton::clicked, this, [this] { guarded([this] { SelectTerminator(); }); });
    connect(btnDataAnalyse, &QPushButton::clicked, this, [this] { guarded([this] { AnalyseData(); }); });
    connect(btnTestHuaDanGeshi, &QPushButton::clicked, this, [this] { guarded([this] { StartTestRun(); }); });
    connect(btnStopTest, &QPushButton::clicked, this, [this] { StopTestRun(); });
    connect(btnViewCommInfo, &QPushButton::clicked, this, [this] { ShowCommInfo(); });
    // Walks m_edits, so the pages must be complete by now: an edit added later would have no rule
    // and no preview refresh. From here on, changing a control in code runs the handlers too.
    wireRules();
    setKeyboardOrder();

    // Construction steps: the start page and the duration page shown, the format loaded.
    CheckBoxHDQSSJ->setChecked(true);
    // The box was unchecked until now, so checking it ran timeBoxClicked. With only the start time
    // on, that shows the duration page and makes it current; this line goes back to the first
    // page.
    PageControlHDGS->setCurrentIndex(PageZjTrkBj);
    // A temporary object, loaded only to learn the stored extraction style, which
    // CreateFormatObject needs before m_format can exist. The lines after it read m_format and so
    // must stay behind that call.
    ThdgsBase common;
    common.LoadFromRegistry();
    CreateFormatObject(common.HdFieldExtractStyle);
    LabelHuanHangChar->setText(QString::number(m_format->HuanHang));
    // Setting the index in code does not emit activated, so kindSelected does not run and the
    // object just made is kept. That is why the pages are arranged by an explicit call next.
    ComboBoxHdFieldExtractStyle->setCurrentIndex(m_format->HdFieldExtractStyle);
    ShowPagesForKind(m_format->HdFieldExtractStyle);
    ShowFormatInControls();
    // Filling the controls runs change handlers that call clearSaved, so the flag has to be set
    // after ShowFormatInControls; set earlier it would not describe the freshly loaded state.
    m_saved = true;
    MemoHDShuJu->setFocus();

    // The service may turn the request down; the editor then becomes an ordinary window, just as
    // if no MDI child had been asked for.
    if (asMdiChild && shellServices().SetAsMdiChild(this)) {
        // shown maximised by the MDI area
    } else {
        // Makes the editor a window of its own even if it has an owner. Changing the flags also
        // hides a widget, so whoever constructs the editor has to show it.
        setWindowFlags(Qt::Window);
        resize(1000, 720);
    }
    CreateTraceInfo(this);
    // Announces the window to the acquisition side only now, when its controls and format exist.
    // The destructor takes this back with a null pointer.
    acquisitionServices().SetFormatWindow(this);
    // Fills the grid at once, without waiting for the timer that the loading has started.
    RefreshPreview();
}

// The child controls still exist while this body runs, because QWidget deletes them only
// afterwards; cleanup that needs them belongs here.
Tfrmhuadangeshi::~Tfrmhuadangeshi()
{
    FreeHdgsFormat();
    acquisitionServices().SetFormatWindow(nullptr);
    // Only the published window clears the pointer; another one going away must not hide it from
    // instance().
    if (g_editor == this)
        g_editor = nullptr;
}

// Runs a command and turns a std::exception into a message box, because Qt does not support
// exceptions leaving a slot. The rest of the command is skipped, and steps already done are not
// undone. Exceptions of other types pass through.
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
    // No test run exists yet, so there is nothing to stop.
    btnStopTest->setEnabled(false);
    button(btnReciveStyle, "btnReciveStyle", QStringLiteral("数据接收及转发"), QString());
    button(btnViewCommInfo, "btnViewCommInfo", QStringLiteral("通讯状态"), QStringLiteral("查看通讯状态"));
    row->addStretch(1);
    lay->addWidget(panelTop);
    btnSelectHuanHang->setMaximumWidth(32);
    // The button's events pass through this window's eventFilter before the button sees them.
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
    // Asks for a fixed-pitch font, so that equal column numbers of different lines stand under one
    // another and positions can be read off by eye.
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("WenQuanYi Micro Hei Mono")});
    MemoHDShuJu = new QPlainTextEdit(rawBox);
    MemoHDShuJu->setObjectName(QStringLiteral("MemoHDShuJu"));
    MemoHDShuJu->setReadOnly(true);
    // Must follow setReadOnly, which sets the interaction flags itself and leaves only selection
    // by mouse. The keyboard flag adds a caret, so a position in the line can also be reached
    // without a mouse.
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
    // QTimer has two start slots; qOverload<>() picks the one without an argument, which keeps the
    // interval of 0.
    connect(MemoSample, &QPlainTextEdit::textChanged, m_previewTimer, qOverload<>(&QTimer::start));
    // The filter is needed twice per view: mouse events of a scroll area go to its viewport, while
    // key events go to the view itself.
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
    // The widths set below go by these positions: 0 is the raw line, 5 and 6 are the date-times,
    // and 9 stretches over what is left. A column inserted here shifts them.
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
    // A full date-time is 19 characters, and 16 pixels are added for the cell margins. If the text
    // measures 133 pixels, the column becomes 149 wide.
    const int timeWidth = fm.horizontalAdvance(QStringLiteral("2026-05-01 00:00:00")) + 16;
    GridPreview->setColumnWidth(5, timeWidth);
    GridPreview->setColumnWidth(6, timeWidth);
    // These columns only grow: with a default width of 100, a title of 52 pixels needs 76 and the
    // column stays at 100, while a title of 90 needs 114 and widens it.
    for (int c : {1, 2, 3, 4, 7, 8})
        GridPreview->setColumnWidth(c, std::max(GridPreview->columnWidth(c),
                                                fm.horizontalAdvance(GridPreview->horizontalHeaderItem(c)->text()) + 24));
    lay->addWidget(GridPreview, 1);
}

// Makes an edit owned by panel and registers it under its name. With digits it takes only digits,
// starts at "0" and is checked when left; without, it is a free text that starts empty. Edits of
// the pages have to come from here, or Edit(), the rules and controlValues() will not know them.
QLineEdit *Tfrmhuadangeshi::addEdit(QWidget *panel, const char *name, bool digits)
{
    auto *e = new QLineEdit(panel);
    e->setObjectName(QLatin1String(name));
    e->setMaximumWidth(70);
    if (digits) {
        // An empty edit passes too, and the length is not limited, so readers must cope with both.
        // The validator limits what the user types or pastes; setText from code is not held to it.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
        e->setText(QStringLiteral("0"));
        // A column the format can never use is refused as the edit is left.
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            // An edit no longer on screen, such as one on a page that has just been hidden, is not
            // checked.
            if (e->isVisible())
                ColumnEditAccepted(e);
        });
    }
    // Lower case in the key makes the lookup independent of case, as the names mix "Editqs" and
    // "EditQs". Names must be unique in that form: a second insert under the same key replaces the
    // first.
    m_edits.insert(QString::fromLatin1(name).toLower(), e);
    return e;
}

// Null for an unknown name, which callers have to test.
QLineEdit *Tfrmhuadangeshi::Edit(const QString &name) const
{
    return m_edits.value(name.toLower());
}

// Builds one of the fixed-column pages and sets the members that belong to it. The page has no
// parent until addTab takes it, and a page number without a case gives a page with nothing but the
// stretch.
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
            // Row "年" in the panel "通话起始时间" gets the caption "通话起始时间的年", while "主叫号码" in
            // "主叫、中继、被叫" stays as it is. Both edits of a row share the caption. They stand in grid
            // columns 2 and 4.
            grid->addWidget(captioned(addEdit(box, row.from), caption), r, 2);
            if (row.to) {
                grid->addWidget(new QLabel(QStringLiteral("列到第"), box), r, 3);
                grid->addWidget(captioned(addEdit(box, row.to), caption), r, 4);
                grid->addWidget(new QLabel(QStringLiteral("列"), box), r, 5);
            }
            ++r;
        }
        // Column 6 is empty and takes the spare width, which keeps the edits together at the left.
        grid->setColumnStretch(6, 1);
        lay->addWidget(box);
        // The reference sets the caller's member, and the return value lets a page add rows of its
        // own to the same box, as the duration page does.
        out = box;
        return box;
    };
    // One row of alternating texts and column edits, "text [edit] text [edit] text", from column 0;
    // the column after the last.
    struct Part {
        const char16_t *text;  // null: an edit
        const char *edit;
    };
    // Edits made here get no caption; the list at the end of the method gives captions to the
    // column edits among them, by name.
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
    // These two helpers fill exactly one of the two pointers of a Part, and sentence() tells texts
    // from edits by whether text is null.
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
        // The sentence has seven parts and fills columns 0 to 6, so 7 is the first free column and
        // 8 takes the spare width. A part added to the sentence moves both numbers.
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
        // The cast holds because panel() gives its box a QGridLayout. Three rows were passed in,
        // numbered 0 to 2, so the added row is 3.
        auto *grid = static_cast<QGridLayout *>(box->layout());
        grid->addWidget(new QLabel(QStringLiteral("秒数乘以"), box), 3, 0);
        QLineEdit *mul = addEdit(box, "EditMiaoMultiply");
        // addEdit starts a number at 0, which as a factor would turn every count of seconds into
        // 0; 1 leaves them unchanged.
        mul->setText(QStringLiteral("1"));
        // Column 2 puts the factor under the "from" edits of the rows above.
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
        // Seven parts fill columns 0 to 6, so 7 is the empty one that stretches.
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
        // The sentence above has five parts in columns 0 to 4. This box spans all five, and the
        // next row does so with a label in one column and an edit over four.
        g->addWidget(CheckBoxZhDirectByPos, 1, 0, 1, 5);
        lblZhInfoId = new QLabel(QStringLiteral("帐号标识串"), idPanel);
        lblZhInfoId->setObjectName(QStringLiteral("lblZhInfoId"));
        g->addWidget(lblZhInfoId, 2, 0);
        EditStrZhInfoId = addEdit(idPanel, "EditStrZhInfoId", false);
        // Replaces the 70 pixels set by addEdit, which are meant for column numbers.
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
    // The same list is used for whichever page was built. A name that is not on it gives null from
    // findChild and is skipped, so no test of the page number is needed.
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

// Builds the page for separated fields, where each number says which separator the field stands
// before. RawDataFinderHint counts the same way: in "a,b,c" with "," the character b, at column 3,
// lies before separator 2.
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
        // Taking "在第" out of "主叫号码在第" leaves "主叫号码" as the caption.
        grid->addWidget(captioned(addEdit(panel, name), QString(label).remove(QStringLiteral("在第"))), r, 1);
        grid->addWidget(new QLabel(QStringLiteral("个分隔符之前"), panel), r, 2);
        // Only the two date-times and the duration have a choice of format. The other rows pass
        // null and leave grid column 3 free.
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
    // Row 7 is the row of the information id, whose column 3 is free because it has no format box.
    grid->addWidget(SpeedButton1, 7, 3);
    grid->setColumnStretch(4, 1);
    QStringList formats;
    // The position in the list is the format id: controlValues() hands the current index on as
    // such, so the items must keep the order in which they are delivered.
    ThdgsOfSep::GetDateTimeFormats(&formats);
    ComboBoxQsDateTimeFmt->addItems(formats);
    ComboBoxZzDateTimeFmt->addItems(formats);
    // The list is used a second time; emptied first, it cannot carry date-time formats over into
    // the duration box.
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

// The tabs must be added in the order of the Page constants, because those are used directly as
// tab indexes in setTabVisible and setCurrentIndex. The tab widget becomes the owner of each page
// as it is added.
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
    // The boxes for the end time and the account start unchecked, so their pages start hidden. A
    // hidden tab keeps its index, unlike a removed one, so the Page constants stay right.
    PageControlHDGS->setTabVisible(PageZzsj, false);
    PageControlHDGS->setTabVisible(PageZhangHao, false);
}

// The keyboard path: from the raw-data view to the field options, the fields of the shown page in
// their order, then the commands (hidden pages and options are skipped).
void Tfrmhuadangeshi::setKeyboardOrder()
{
    // An editable text view takes the Tab key as a character, which would end the keyboard path
    // there. Tab characters can still be pasted into the sample.
    for (QPlainTextEdit *view : {MemoHDShuJu, MemoSample})
        view->setTabChangesFocus(true);
    // Otherwise Tab would go from cell to cell and not leave the grid.
    GridPreview->setTabKeyNavigation(false);
    QList<QWidget *> chain{MemoHDShuJu, MemoSample, GridPreview, ComboBoxHdFieldExtractStyle, CheckBoxHDQSSJ,
                           CheckBoxHDZZSJ, CheckBoxBContainZH};
    // findChildren lists children in the order of their creation, so the path follows the order in
    // which the pages were built. Widgets in another window are left out because setTabOrder joins
    // only widgets of the same window.
    for (int i = 0; i < PageControlHDGS->count(); ++i)
        for (QWidget *w : PageControlHDGS->widget(i)->findChildren<QWidget *>())
            if ((qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractButton *>(w)) &&
                w->window() == window())
                chain << w;
    chain << BtnSaveHDGeShi << BtnChooseHdgs << BtnSaveAsFile << BtnCallFile << BtnDataRecvStyle << BtnHelp << BtnClose;
    // Joined from front to back, each call placing the second widget right after the first; in
    // another order, later calls could tear earlier pairs apart.
    for (int i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain[i], chain[i + 1]);
}

// ---------------------------------------------------------------------------------------------
// Dependent fields

void Tfrmhuadangeshi::applyEffects(const HdgsEditEffects &effects)
{
    // Unknown names are skipped. Equal texts are not set again, since setText would drop the
    // selection and the undo history. A text that does change emits textChanged and comes back
    // through editChanged, so rules can follow from rules.
    for (const auto &[name, text] : effects.texts) {
        if (QLineEdit *e = Edit(name); e && e->text() != text)
            e->setText(text);
    }
    // Clearing a box that is on emits toggled and runs that box's own rule from inside this call.
    // A box that is already off emits nothing, which ends such a chain.
    if (effects.clearBjContainZhId)
        CheckBoxBjContainZhId->setChecked(false);
    if (effects.clearZhDirectByPos)
        CheckBoxZhDirectByPos->setChecked(false);
    if (effects.enableStrZhInfoId)
        EditStrZhInfoId->setEnabled(true);
}

// Takes a snapshot of what the controls show, without converting or checking it: numbers stay
// texts and may be empty, and a combo box without a choice gives -1.
HdgsEditorValues Tfrmhuadangeshi::controlValues() const
{
    HdgsEditorValues v;
    v.style = ComboBoxHdFieldExtractStyle->currentIndex();
    v.startTime = CheckBoxHDQSSJ->isChecked();
    v.endTime = CheckBoxHDZZSJ->isChecked();
    v.account = CheckBoxBContainZH->isChecked();
    v.bjContainZhId = CheckBoxBjContainZhId->isChecked();
    v.zhDirectByPos = CheckBoxZhDirectByPos->isChecked();
    v.strZhInfoId = EditStrZhInfoId->text();
    v.separator = EditSeparator->text();
    v.qsDateTimeFmtId = ComboBoxQsDateTimeFmt->currentIndex();
    v.zzDateTimeFmtId = ComboBoxZzDateTimeFmt->currentIndex();
    v.durationFmtId = ComboBoxDurFmt->currentIndex();
    // The keys here are the object names as written, not the lower-case keys of m_edits. The
    // separator and the account id text were made by addEdit as well, so they appear in this list
    // besides their own fields.
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it)
        v.edits.insert(it.value()->objectName(), it.value()->text());
    return v;
}

// toggled and textChanged also come from changes made in code, so loading a format arranges the
// pages and refreshes the preview the same way a user's input does.
void Tfrmhuadangeshi::wireRules()
{
    for (QLineEdit *e : std::as_const(m_edits)) {
        // The timer is started outside editChanged because that method returns early for some
        // edits, such as the factor of the seconds, and the preview has to follow those too.
        connect(e, &QLineEdit::textChanged, this, [this, e] {
            editChanged(e);
            m_previewTimer->start();
        });
    }
    connect(CheckBoxHDQSSJ, &QCheckBox::toggled, this, [this] { timeBoxClicked(CheckBoxHDQSSJ, PageQssj); });
    connect(CheckBoxHDZZSJ, &QCheckBox::toggled, this, [this] { timeBoxClicked(CheckBoxHDZZSJ, PageZzsj); });
    connect(CheckBoxBContainZH, &QCheckBox::toggled, this, [this] { accountBoxClicked(); });
    connect(CheckBoxBjContainZhId, &QCheckBox::toggled, this, [this](bool on) {
        applyEffects(HdgsEditRules::BjContainZhIdToggled(on));
        clearSaved();
        m_previewTimer->start();
    });
    // Runs for changes from code as well, so the visibility of the id text also follows a loaded
    // format or a rule that clears this box.
    connect(CheckBoxZhDirectByPos, &QCheckBox::toggled, this, [this](bool on) {
        applyEffects(HdgsEditRules::ZhDirectByPosToggled(on));
        // The account id's own text is asked for only when the account is not found by position.
        EditStrZhInfoId->setVisible(!on);
        lblZhInfoId->setVisible(!on);
        clearSaved();
        m_previewTimer->start();
    });
    // activated comes only from a choice by the user. kindSelected replaces the format object,
    // which must not happen when code merely sets the box to show a loaded format.
    connect(ComboBoxHdFieldExtractStyle, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { kindSelected(index); }); });
    // Here currentIndexChanged is enough, since a new format id leaves the format object in place.
    for (QComboBox *c : {ComboBoxQsDateTimeFmt, ComboBoxZzDateTimeFmt, ComboBoxDurFmt})
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            clearSaved();
            m_previewTimer->start();
        });
}

// Runs the rules that make other edits follow this one. The rules see only names and texts and
// return the changes as effects, which applyEffects then carries out.
void Tfrmhuadangeshi::editChanged(QLineEdit *edit)
{
    const QString name = edit->objectName();
    if (edit == EditStrZhInfoId || name == QLatin1String("EditMiaoMultiply"))
        return;
    clearSaved();
    // A rule's setText comes back here before the outer call has ended. Counting from 0, the rules
    // run at depths 0, 1 and 2, and a fourth nested change stops at this line. Two edits that keep
    // changing each other therefore cannot recurse forever.
    if (m_ruleDepth > 2)
        return;
    ++m_ruleDepth;
    // Lets the rules read other edits by name while they work; a name without an edit reads as an
    // empty text.
    applyEffects(HdgsEditRules::EditChanged(name, [this](const QString &n) {
        const QLineEdit *e = Edit(n);
        return e ? e->text() : QString();
    }));
    --m_ruleDepth;
}

void Tfrmhuadangeshi::timeBoxClicked(QCheckBox *box, int tag)
{
    // Both boxes are read whichever was clicked, because the pages depend on the pair. Start on
    // and end off shows the start and duration pages; both on shows the two time pages and no
    // duration page; both off leaves only the duration page of the three.
    const bool qs = CheckBoxHDQSSJ->isChecked();
    const bool zz = CheckBoxHDZZSJ->isChecked();
    // In the separator style the fixed-column pages are not used, so the tabs stay as they are and
    // only the preview is refreshed.
    if (ComboBoxHdFieldExtractStyle->currentIndex() != ThdgsBase::SepStyle) {
        if (qs && zz) {
            PageControlHDGS->setTabVisible(PageQssj, true);
            PageControlHDGS->setTabVisible(PageZzsj, true);
            PageControlHDGS->setTabVisible(PageThsc, false);
            PanelTHShiChang->setVisible(false);
            // Comes after the tabs are shown and hidden, since hiding the current tab makes Qt
            // choose another. tag is the page of the box that was clicked.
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
        // The visibility is set first, so that a page being opened is already there. Switching the
        // account off goes back to the first page, as the account page has just disappeared.
        PageControlHDGS->setTabVisible(PageZhangHao, on);
        PageControlHDGS->setCurrentIndex(on ? PageZhangHao : PageZjTrkBj);
    }
    m_previewTimer->start();
}

// index is the position in the style box and so the extraction style itself. The wiring calls this
// through guarded(), so a failure to create the object ends in a message box.
void Tfrmhuadangeshi::kindSelected(int index)
{
    ShowPagesForKind(index);
    CreateFormatObject(index);  // replaces the old object only once the new one exists
    clearSaved();
    m_previewTimer->start();
}

// ---------------------------------------------------------------------------------------------

void ShowHuaDanGeShiForm(QWidget *owner, bool asMdiChild)
{
    QString desc;
    // In this mode no editor opens, not even one that already exists; the user gets the mode's
    // description and a note that no record format is needed.
    if (acquisitionServices().ReceptionMode(&desc) == 4) {
        showInfo(QStringLiteral("当前接收数据的方式为：") + desc + QStringLiteral("，\r\n\r\n") +
                 QStringLiteral("这时不需要设置话单格式。 "));
        return;
    }
    // Reusing the open window keeps its unsaved entries and avoids two editors working on the same
    // stored format.
    if (Tfrmhuadangeshi *existing = Tfrmhuadangeshi::instance()) {
        if (!asMdiChild)
            return;
        // Inside an MDI area the size belongs to the frame, so the frame is maximised and not the
        // editor.
        if (QWidget *w = existing->parentWidget(); w && w->inherits("QMdiSubWindow"))
            w->showMaximized();
        existing->show();
        existing->raise();
        return;
    }
    // As an MDI child it gets no owner, because the MDI area supplies the parent during
    // construction. Nothing here has to delete it, since closing does.
    auto *editor = new Tfrmhuadangeshi(asMdiChild ? nullptr : owner, asMdiChild);
    // The parent is tested instead of asMdiChild, because the constructor falls back to a window
    // of its own when the MDI area does not take the editor.
    if (QWidget *sub = editor->parentWidget(); sub && sub->inherits("QMdiSubWindow")) {
        sub->showMaximized();
        editor->show();
    } else {
        // The size set in the constructor is then the one the window returns to when it is
        // restored.
        editor->showMaximized();
    }
    // Set again after showing, as activating the window may have moved the focus to another
    // control.
    editor->MemoHDShuJu->setFocus();
}

} // namespace wdorn
