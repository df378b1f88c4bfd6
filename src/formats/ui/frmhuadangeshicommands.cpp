// The record-format editor's operations: the edited format and its controls, the checks before saving,
// the preview, the commands and the raw-data panel.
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

const QString kHdgFilter = QStringLiteral("话单格式(*.HDG)|*.HDG");
const QString kTestRunning = QStringLiteral("正在处理文件数据，请稍候...");
// Upper bound on the grid's rows: addPreviewRow drops the oldest row once the bound is reached, so
// a test run over a long file leaves its last 1000 lines on view.
constexpr int kMaxPreviewRows = 1000;

} // namespace

// ---------------------------------------------------------------------------------------------
// The format object and the controls

void Tfrmhuadangeshi::CreateFormatObject(int style)
{
    // The new object is built in a local and moved into m_format only as the last step, so an
    // exception on the way leaves the edited format as it was. A successful call destroys the old
    // object, and pointers taken from Format() before it must not be used afterwards.
    std::unique_ptr<ThdgsBase> format = CreateHdgs(style);
    if (!format)
        throw Exception(QStringLiteral("Failed to create object of Thdgs.\r\n")
                        + QStringLiteral("话单格式的字段提取方式 %1 无效（只能是 0 按位置或 1 按分隔符）。").arg(style));
    // The stored format: in full when it is of this kind, else its common part, tables and commands.
    ThdgsBase common;
    common.LoadFromRegistry();
    bool loaded = false;
    // The full load is tried only when the stored kind equals the wanted one. With kind 0 stored
    // and style 1 asked for, the new object starts from the common part alone.
    if (common.HdFieldExtractStyle == style) {
        // A failing load is not reported: loaded stays false and the common part is assigned below
        // instead.
        try {
            format->LoadFromRegistry();
            loaded = true;
        } catch (const std::exception &) {
        }
    }
    if (!loaded)
        format->Assign(common);
    // Set after both paths, because the common part may carry the other kind, and
    // ShowFormatInControls and SaveFormat branch on this field.
    format->HdFieldExtractStyle = style;
    m_format = std::move(format);
}

void Tfrmhuadangeshi::FreeHdgsFormat()
{
    // Afterwards m_format is null, a state that the methods testing it treat as having nothing to
    // show, preview or save.
    m_format.reset();
}

void Tfrmhuadangeshi::ShowFormatInControls()
{
    if (!m_format)
        return;
    LabelHuaDanGeShi->setText(m_format->MachineName);
    LabelHuanHangChar->setText(QString::number(m_format->HuanHang));
    const int style = m_format->HdFieldExtractStyle;
    const HdgsEditorValues v = HdgsEditRules::ValuesOf(*m_format);
    // A name with no edit, or with no value in v, is skipped, and that edit keeps its present
    // text.
    const auto show = [&](const QStringList &names) {
        for (const QString &n : names)
            if (QLineEdit *e = Edit(n); e && v.edits.contains(n))
                e->setText(v.edits.value(n));
    };
    if (style == ThdgsBase::PosStyle) {
        CheckBoxHDQSSJ->setChecked(v.startTime);
        CheckBoxHDZZSJ->setChecked(v.endTime);
        CheckBoxBContainZH->setChecked(v.account);
        show(HdgsEditRules::PosEditNames());
        // Without an account the account columns are not filled here, and their page is hidden by
        // ShowPagesForKind below.
        if (v.account) {
            // In this order: each switch clears the id columns, which are shown after it.
            show(HdgsEditRules::AccountEditNames().mid(0, 3));
            CheckBoxBjContainZhId->setChecked(v.bjContainZhId);
            show(HdgsEditRules::AccountEditNames().mid(3));
            CheckBoxZhDirectByPos->setChecked(v.zhDirectByPos);
            EditStrZhInfoId->setText(v.strZhInfoId);
        }
    } else if (style == ThdgsBase::SepStyle) {
        EditSeparator->setText(v.separator);
        show(HdgsEditRules::SepEditNames());
        // An id outside the list selects nothing: with 5 entries, ids 0 to 4 select an entry,
        // while 5 or a negative id gives index -1.
        const auto select = [](QComboBox *c, int id) { c->setCurrentIndex(id >= 0 && id < c->count() ? id : -1); };
        select(ComboBoxQsDateTimeFmt, v.qsDateTimeFmtId);
        select(ComboBoxZzDateTimeFmt, v.zzDateTimeFmtId);
        select(ComboBoxDurFmt, v.durationFmtId);
    }
    ComboBoxHdFieldExtractStyle->setCurrentIndex(style);
    // Must come after the check boxes are set, because the visible pages are worked out from their
    // state and not from the format.
    ShowPagesForKind(style);
}

void Tfrmhuadangeshi::ShowPagesForKind(int style)
{
    // Any style other than PosStyle is laid out as the separator kind. The page states are read
    // from the check boxes, so this has to run again after one of them changes.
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
    // The duration page is offered only when exactly one of start and end time is switched on.
    // Both on or both off hides it, and ValidatePosPages checks the duration panel under the same
    // condition.
    PageControlHDGS->setTabVisible(PageThsc, pos && qs != zz);
    PanelTHShiChang->setVisible(!(qs && zz));
    PageControlHDGS->setTabVisible(PageCmdOpt, true);
    // Moves to the first page of the kind after the visibility changes, so that the user is not
    // left on a page that was just hidden.
    PageControlHDGS->setCurrentIndex(pos ? PageZjTrkBj : PageSeparator);
}

void Tfrmhuadangeshi::FlashControl(QWidget *control)
{
    if (!control)
        return;
    const QString old = control->styleSheet();
    control->setStyleSheet(QStringLiteral("background: red;"));
    QPointer<QWidget> guard(control);
    // The control is the timer's context object, so destroying it within the half second cancels
    // the restore. The old style sheet is captured by value because this call has long returned by
    // then.
    QTimer::singleShot(500, control, [guard, old] {
        if (guard)
            guard->setStyleSheet(old);
    });
}

bool Tfrmhuadangeshi::ValidatePanel(QWidget *panel)
{
    // A null panel passes. Otherwise the check stops at the first bad edit and reports it in one
    // of two ways: false after a message, or an exception for a bad separator, which callers have
    // to let through or catch.
    if (!panel)
        return true;
    // Brings the page holding the panel to the front first, since an edit on a hidden page could
    // be neither seen flashing nor given the focus. After a full pass the page checked last stays
    // in front.
    for (int i = 0; i < PageControlHDGS->count(); ++i)
        if (PageControlHDGS->widget(i)->isAncestorOf(panel))
            PageControlHDGS->setCurrentIndex(i);
    panel->setVisible(true);
    for (QLineEdit *e : panel->findChildren<QLineEdit *>()) {
        // The one edit that may stay empty; it is also exempt from the column number check.
        if (e == EditStrZhInfoId)
            continue;
        if (e == EditSeparator) {
            QString error;
            // The separator is checked exactly as typed. Trimming it like the column edits would
            // turn a separator made of one blank into an empty one.
            if (!CheckFieldSeparator(e->text(), &error)) {
                e->setFocus();
                throw Exception(error);
            }
            continue;
        }
        // The trimmed text is written back, so " 12 " becomes "12", and an edit holding only
        // blanks counts as empty.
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
    // The caption travels with the edit as a dynamic property, so the message can name the field
    // the way the user sees it. An empty refusal means that the text is accepted.
    const QString caption = e->property(kColumnCaption).toString();
    const QString refusal = HdgsEditRules::ColumnRefusal(e->objectName(), caption, e->text());
    if (refusal.isEmpty())
        return true;
    FlashControl(e);
    showInfo(refusal);
    e->setFocus();
    // The rejected text is selected so that the next keystroke replaces it.
    e->selectAll();
    return false;
}

bool Tfrmhuadangeshi::ValidatePosPages()
{
    const bool qs = CheckBoxHDQSSJ->isChecked();
    const bool zz = CheckBoxHDZZSJ->isChecked();
    // The combination of the two time switches is judged before any panel, because it decides
    // which panels are needed at all.
    if (const QString refusal = HdgsEditRules::TimeSwitchRefusal(qs, zz); !refusal.isEmpty()) {
        showInfo(refusal);
        return false;
    }
    if (!ValidatePanel(PanelZJ_TRK_BJ) || !ValidatePanel(PanelOutId))
        return false;
    // Panels of switched-off options are skipped, so empty or outdated edits on a hidden page
    // cannot block saving. With start on and end off, for example, the start and duration panels
    // are checked and the end panel is not.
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

bool Tfrmhuadangeshi::ReadControlsIntoFormat()
{
    if (!m_format)
        return false;
    // The name lives in the format object, not in the controls read here, so in SaveFormat the
    // name dialog has to run before this call.
    if (m_format->MachineName.isEmpty()) {
        showWarning(QStringLiteral("请给话单格式命名！"));
        return false;
    }
    try {
        // A refusal and an exception both end as false, but only the exception is shown here.
        // SaveFormat adds its own message in either case.
        return HdgsEditRules::ReadValues(*m_format, controlValues(), true);
    } catch (const std::exception &e) {
        ShowAppError(e);
        return false;
    }
}

void Tfrmhuadangeshi::RestartWorkers()
{
    // The wait cursor lasts for the whole scope. All threads are stopped before any is started, so
    // old and new workers do not run side by side with different settings.
    WaitCursor cursor;
    acquisitionServices().StopAllThreads();
    acquisitionServices().StartAllThreads();
}

// ---------------------------------------------------------------------------------------------
// Preview

void Tfrmhuadangeshi::addPreviewRow(const QStringList &cells, bool parsed)
{
    // The oldest row goes before the new index is taken: at 1000 rows, row 0 is removed, 999
    // remain and the new row gets index 999.
    if (GridPreview->rowCount() >= kMaxPreviewRows)
        GridPreview->removeRow(0);
    const int row = GridPreview->rowCount();
    GridPreview->insertRow(row);
    // Cells beyond the last column are dropped, and a short row leaves its remaining columns
    // empty, as with a test line that gave no record and brings only two cells.
    for (int c = 0; c < cells.size() && c < GridPreview->columnCount(); ++c) {
        auto *item = new QTableWidgetItem(cells[c]);
        if (!parsed)
            item->setForeground(Qt::gray);
        // The grid takes ownership of the item. It must be in place before the width is measured
        // below, which asks the grid for the size of this very cell.
        GridPreview->setItem(row, c, item);
        // The fields (not the line, nor the last column, which stretches) are shown whole: a
        // column grows to a value wider than it, at the font the grid paints with.
        if (c > 0 && c < GridPreview->columnCount() - 1) {
            const int need = GridPreview->sizeHintForIndex(GridPreview->model()->index(row, c)).width();
            // Columns only grow. Clearing the rows does not narrow them again, so the layout does
            // not jump from one refresh to the next.
            if (need > GridPreview->columnWidth(c))
                GridPreview->setColumnWidth(c, need);
        }
    }
}

void Tfrmhuadangeshi::RefreshPreview()
{
    // While m_testRows is set the grid belongs to the test run, and a refresh would wipe its rows.
    if (!m_format || m_testRows)
        return;
    // The current control values are tried out on a separate probe object, so half-typed edits do
    // not reach m_format. Without a probe the label and the old rows stay as they are.
    const std::unique_ptr<ThdgsBase> probe = HdgsEditRules::PreviewFormat(*m_format, controlValues());
    if (!probe)
        return;
    QString source;
    // Both views are handed over; which of them supplied the lines comes back in source and is
    // shown above the grid.
    const QStringList lines =
        HdgsEditRules::PreviewLines(MemoSample->toPlainText(), MemoHDShuJu->toPlainText(), &source);
    LabelPreview->setText(source);
    GridPreview->setRowCount(0);
    for (const HdgsPreviewRow &row : HdgsEditRules::Preview(*probe, lines))
        addPreviewRow(row.cells, row.parsed);
}

// ---------------------------------------------------------------------------------------------
// Commands

void Tfrmhuadangeshi::SaveFormat()
{
    // Saving runs in a fixed order: check the controls, ask for the name, read the controls into
    // the object, check the object, then write the call tables, the registry and the library
    // entry. Each refusal returns at once, so nothing is written by this method until all checks
    // have passed.
    if (!m_format)
        return;
    const bool valid = m_format->HdFieldExtractStyle == ThdgsBase::PosStyle ? ValidatePosPages()
                                                                             : ValidatePanel(PanelSeparatorFields);
    if (!valid)
        return;
    // Taken before the dialog, which can give the object another name. The table rows are copied
    // from the old name to the new one below.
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
        // Call types are keyed by the record id. A format without one has no use for them, so the
        // rows under its name are removed rather than copied.
        if (m_format->HasRecordId())
            m_format->CallTypes.CopyXmlRows(oldName, name, folder);
        else
            m_format->CallTypes.DeleteFromXml(name, folder);
        m_format->CallRights.CopyXmlRows(oldName, name, folder);
    } catch (const std::exception &e) {
        ShowAppError(e);
        return;
    }
    // The library entry is written only after the registry succeeded, and LastError then belongs
    // to the step that failed.
    if (!m_format->SaveToRegistry() || !m_format->SaveToIni(name)) {
        showError(m_format->LastError());
        return;
    }
    ShowFormatInControls();
    RestartWorkers();
    // Set after the controls were refilled, so that the flag ends up true whatever the change
    // signals of the refill did to it.
    m_saved = true;
    showInfo(QStringLiteral(" 话单格式保存完毕."));
}

void Tfrmhuadangeshi::LoadAndShowFormat(const std::function<bool()> &load)
{
    // Cleared first, so that a load that fails or throws leaves the format unsaved. Export and the
    // call-type dialog then stay refused until a save or another load succeeds.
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
    // Also needed after a failure, because a load can have changed the stored settings before the
    // step that failed.
    RestartWorkers();
}

void Tfrmhuadangeshi::ChooseFormat()
{
    // A separate object holds the dialog's selection, so cancelling does not touch the edited
    // format.
    ThdgsBase chosen;
    chosen.LoadFromRegistry();
    if (!ExecFormatListDialog(this, &chosen, 1))
        return;
    const QString name = chosen.MachineName;
    // Capturing by reference works because LoadAndShowFormat runs the function before it returns,
    // while chosen and name still exist.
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
        // Reads back the format that UseNamedFormat has just made current, this time into the
        // editor's own object.
        CreateFormatObject(chosen.HdFieldExtractStyle);
        return true;
    });
}

void Tfrmhuadangeshi::ExportFormat()
{
    // The export writes from the format object without reading the controls, so unsaved edits
    // would be absent from the file.
    if (!m_saved || !m_format || m_format->MachineName.isEmpty()) {
        showError(QStringLiteral("请先保存或调用话单格式."));
        return;
    }
    const QString docs = MyDocumentsFolder();
    FileRequest request{QStringLiteral("将话单格式存为文件"), kHdgFilter, docs, LabelHuaDanGeShi->text(), true};
    QString path;
    // Asks until the user cancels or gives a name not yet in use; an existing file is not
    // overwritten. The extension is added before the test, so typing "A" is checked as "A.HDG".
    // The next round starts from the rejected folder and name.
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
            // The failure has been shown already. Returning false instead of throwing keeps
            // LoadAndShowFormat from showing a second message.
            return false;
        }
        // Must be asked of the object that did the restore, before CreateFormatObject below
        // destroys it.
        const bool recvChanged = m_format->RestoreChangedRecvSettings();
        // The file may hold the other kind of format, so the kind is read back from storage before
        // the matching object is created.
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
    // Zero means that a column or index is not set. For the position kind one non-zero value among
    // the three is enough; for the separator kind the index decides. The object's fields are
    // examined here, not the text in the controls.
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
    // The window edits the commands inside the format object, so a copy taken beforehand is the
    // only way to see a change. Unchanged commands cause neither a write nor a restart of the
    // workers.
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
    // Data arriving while the lamp is lit is ignored and does not extend the lit period, since the
    // timer is not started again.
    if (m_lampTimer->isActive())
        return;
    m_lampTimer->start();
    ShapeDataLamp->setStyleSheet(QStringLiteral("background: lime; border: 3px solid gray;"));
}

void Tfrmhuadangeshi::RawDataLine(const QString &line)
{
    MemoHDShuJu->appendPlainText(line);
    MemoHDShuJu->moveCursor(QTextCursor::End);
    // Raw lines matter to the preview only while the sample box is blank. Starting the timer again
    // restarts its interval, so a burst of lines does not cause a parse for each one.
    if (MemoSample->toPlainText().trimmed().isEmpty())
        m_previewTimer->start();
}

void Tfrmhuadangeshi::FileTestRows(const QList<FileTestRow> &rows)
{
    // Rows are taken only during a test run that does not store. Rows that arrive after the run
    // has ended are dropped and cannot mix with the normal preview.
    if (!m_testRows)
        return;
    for (const FileTestRow &r : rows) {
        if (r.parsed)
            addPreviewRow({r.line, r.caller, r.trunk, r.called, r.account, r.start, r.end, r.duration, r.recordId,
                           r.rating},
                          true);
        else
            addPreviewRow({r.line, HdgsEditRules::NoRecordText()}, false);
    }
}

void Tfrmhuadangeshi::FileTestEnded(const QString &message)
{
    btnStopTest->setEnabled(false);
    LabelPreview->setText(QStringLiteral(" 模拟测试结果：") + message);
    // From here RefreshPreview works again. The test rows stay in the grid until the next refresh
    // replaces them.
    m_testRows = false;
}

QString Tfrmhuadangeshi::FindAt(const QString &line, int column, bool pastRight)
{
    // The kind comes from the combo box, so the finder follows what is selected on screen.
    // Problems with the settings are shown in a message and return an empty hint, while problems
    // with the press itself are returned as the hint.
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
    // The cursor counts positions from 0 and the format's columns count from 1, so a press before
    // the first character gives column 1.
    const int column = cursor.positionInBlock() + 1;
    // The cursor snaps to the nearest character, so a press far right of the text looks like one
    // at its end. The text's right edge is computed to tell them apart: margin 4, text 200 wide
    // and scrolled by 50 gives 154, so a press at x 160 lies past the text.
    const int textRight = int(view->document()->documentMargin()) + view->fontMetrics().horizontalAdvance(line) -
                          view->horizontalScrollBar()->value();
    const QString hint = FindAt(line, column, textRight < event->pos().x());
    view->setToolTip(hint);
    const QPoint at = view->viewport()->mapToGlobal(event->pos());
    // Qt's tooltip is the fallback for when the shell does not show the hint itself.
    if (!hint.isEmpty() && !shellServices().ShowHint(view->viewport(), at, hint))
        QToolTip::showText(at, hint, view);
}

bool Tfrmhuadangeshi::eventFilter(QObject *watched, QEvent *event)
{
    for (QPlainTextEdit *view : {MemoHDShuJu, MemoSample}) {
        if (!view)
            continue;
        // A text edit receives mouse and enter events on its viewport, but focus and key events on
        // itself, hence the two different comparisons. The press is not consumed, so the caret
        // still moves to the character.
        if (watched == view->viewport() && event->type() == QEvent::MouseButtonPress) {
            finderPress(view, static_cast<QMouseEvent *>(event));
        } else if (watched == view->viewport() && event->type() == QEvent::Enter) {
            view->setToolTip(QStringLiteral("请在某字符前按下鼠标左键！"));
        } else if (watched == view && event->type() == QEvent::FocusOut) {
            view->setToolTip(QString());
        } else if (watched == view && event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
            ShowHelp();
            // Consumed here, otherwise the key could travel on to keyPressEvent of the window and
            // open the help a second time.
            return true;
        }
    }
    if (watched == btnDataAnalyse && event->type() == QEvent::Enter) {
        const QString capture = QDir::toNativeSeparators(folders::programPath(QStringLiteral("PbxData.dat")));
        const QString mail = vlApp ? vlApp->GetSupportMail() : QString();
        // The path and mail address are escaped because the text is rich text. Both go in through
        // one arg call, so a "%2" occurring in the path is not taken for the second placeholder.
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
        // Rich text treats plain line breaks as blanks, so they are turned into tags.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        const QPoint below = btnDataAnalyse->mapToGlobal(QPoint(10, btnDataAnalyse->height()));
        if (!shellServices().ShowManualHint(text, below))
            QToolTip::showText(below, text, btnDataAnalyse);
    } else if (watched == btnDataAnalyse && event->type() == QEvent::Leave) {
        // Either of the two hints may be on screen, so both are closed.
        shellServices().HideManualHint();
        QToolTip::hideText();
    }
    return QWidget::eventFilter(watched, event);
}

void Tfrmhuadangeshi::SelectTerminator()
{
    if (!m_format)
        return;
    // Choosing a terminator ends in a restart of the workers, which must not happen in the middle
    // of a file test.
    if (acquisitionServices().IsFileTestRunning()) {
        showInfo(kTestRunning);
        return;
    }
    const QPoint at = btnSelectHuanHang->mapToGlobal(QPoint(0, btnSelectHuanHang->height()));
    if (!ExecTerminatorPicker(this, m_format.get(), at))
        return;
    // The terminator is stored on its own, without the rest of the format, so the format counts as
    // unsaved from here even when the write succeeds.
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
        // The temporary object only reserves a unique name. The file has to outlive it, because
        // the data is written by path after this block has closed the handle.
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
    // Set before the start, so that rows delivered right away are accepted; a failed start takes
    // it back. A storing run leaves the grid to the normal preview.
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
        // Here the end of the run is found by asking every 200 ms. The timer removes itself with
        // deleteLater, since deleting it directly inside its own signal would destroy it while it
        // is still in use.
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
    // Only asks for the stop. The button is disabled later, by FileTestEnded or by the polling
    // timer.
    acquisitionServices().StopFileTest();
}

void Tfrmhuadangeshi::ShowCommInfo()
{
    if (!shellServices().ShowCommInfoBelow(btnViewCommInfo))
        showInfo(QStringLiteral("通讯状态窗口不可用。"));
}

} // namespace wdorn
