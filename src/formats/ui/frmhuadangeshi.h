#pragma once
// The record-format editor: the work window in which the administrator describes how the exchange
// prints its call-record lines. It edits one format object of either kind, shows the values the
// format reads from sample or received lines at once, stores the format as the current one and in
// the named library, exports and imports it, and opens the call-type, call-right and command
// dialogs. Its upper panel shows the raw lines from the running receivers, finds columns and
// separators, picks the terminator, analyses the captured data and runs a test on a file.
#include "app/acquisitionservices.h"
#include "formats/hdgseditrules.h"
#include "formats/vlhdgsclasses.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTimer;

namespace wdorn {

class Tfrmhuadangeshi : public QWidget, public FormatWindow {
    Q_OBJECT
public:
    // Raises "Failed to create object of Thdgs." when the stored format's kind is neither 0 nor 1.
    Tfrmhuadangeshi(QWidget *owner, bool asMdiChild);
    ~Tfrmhuadangeshi() override;

    static Tfrmhuadangeshi *instance();

    // A file the editor asks for: the dialog's title, filter, folder and proposed name; save asks
    // for a new file. The default chooser shows the file dialog; "" when cancelled.
    struct FileRequest {
        QString title;
        QString filter;
        QString folder;
        QString fileName;
        bool save = false;
    };
    using FileChooser = std::function<QString(QWidget *owner, const FileRequest &request)>;
    static void SetFileChooser(FileChooser chooser);  // empty restores the file dialog

    // Editor operations.
    void CreateFormatObject(int style);
    void FreeHdgsFormat();
    void ShowFormatInControls();
    void ShowPagesForKind(int style);
    bool ValidatePosPages();
    bool ValidatePanel(QWidget *panel);
    // Refuses (with the field's caption, and the focus back in it) a column edit whose number no
    // line can have, or a caller column of 0. True when the edit holds no column or an accepted one.
    bool ColumnEditAccepted(QLineEdit *edit);
    bool ReadControlsIntoFormat();
    void FlashControl(QWidget *control);
    void RestartWorkers();
    // Runs load, which replaces the edited format (false: it reported its own failure), shows the
    // result and restarts the workers either way.
    void LoadAndShowFormat(const std::function<bool()> &load);
    ThdgsBase *Format() const { return m_format.get(); }
    bool Saved() const { return m_saved; }

    // Commands.
    void SaveFormat();
    void ChooseFormat();
    void ExportFormat();
    void ImportFormat();
    void EditCallTypes();
    void EditCallRights();
    void EditCommands();
    void SelectTerminator();
    void AnalyseData();
    void StartTestRun();
    void StopTestRun();
    void ShowCommInfo();
    void ShowHelp();

    // Raw-data panel.
    void RawDataArrived() override;
    void RawDataLine(const QString &line) override;
    void FileTestRows(const QList<FileTestRow> &rows) override;
    void FileTestEnded(const QString &message) override;
    // The finder at a character of the raw-data view (or the sample box): the hint it shows ("" for
    // none) at column (1-based) of the line; pastRight: the press lay right of the line's text.
    QString FindAt(const QString &line, int column, bool pastRight);
    bool LampLit() const;
    // Re-parses the preview now (it follows every change on its own).
    void RefreshPreview();

    // Upper panel.
    QFrame *ShapeDataLamp = nullptr;
    QLabel *LabelHuanHangChar = nullptr;
    QPushButton *btnSelectHuanHang = nullptr;
    QPushButton *btnDataAnalyse = nullptr;
    QPushButton *btnTestHuaDanGeshi = nullptr;
    QPushButton *btnStopTest = nullptr;
    QCheckBox *CheckBoxTestStore = nullptr;
    QPushButton *btnReciveStyle = nullptr;
    QPushButton *btnViewCommInfo = nullptr;
    QPlainTextEdit *MemoHDShuJu = nullptr;
    // Preview: sample lines typed or pasted, and the values read from them (or the test run's rows).
    QPlainTextEdit *MemoSample = nullptr;
    QLabel *LabelPreview = nullptr;
    QTableWidget *GridPreview = nullptr;

    // Field options and pages.
    QComboBox *ComboBoxHdFieldExtractStyle = nullptr;
    QCheckBox *CheckBoxHDQSSJ = nullptr;
    QCheckBox *CheckBoxHDZZSJ = nullptr;
    QCheckBox *CheckBoxBContainZH = nullptr;
    QLabel *LabelHuaDanGeShi = nullptr;
    QTabWidget *PageControlHDGS = nullptr;
    QWidget *PanelZJ_TRK_BJ = nullptr;
    QWidget *PanelOutId = nullptr;
    QWidget *PanelQSSJ = nullptr;
    QWidget *PanelZZSJ = nullptr;
    QWidget *PanelTHShiChang = nullptr;
    QWidget *GroupBoxZHPos = nullptr;
    QWidget *PanelZhIdSet = nullptr;
    QWidget *PanelSeparatorFields = nullptr;
    QCheckBox *CheckBoxZhDirectByPos = nullptr;
    QCheckBox *CheckBoxBjContainZhId = nullptr;
    QLabel *lblZhInfoId = nullptr;
    QLineEdit *EditStrZhInfoId = nullptr;
    QLineEdit *EditSeparator = nullptr;
    QComboBox *ComboBoxQsDateTimeFmt = nullptr;
    QComboBox *ComboBoxZzDateTimeFmt = nullptr;
    QComboBox *ComboBoxDurFmt = nullptr;
    // Every column or index edit by its control name (EditZhuJiaoFrom, EditZjIndex, ...).
    QLineEdit *Edit(const QString &name) const;

    // Buttons.
    QPushButton *BtnSaveHDGeShi = nullptr;
    QPushButton *BtnChooseHdgs = nullptr;
    QPushButton *BtnSaveAsFile = nullptr;
    QPushButton *BtnCallFile = nullptr;
    QPushButton *BtnDataRecvStyle = nullptr;
    QPushButton *BtnHelp = nullptr;
    QPushButton *BtnClose = nullptr;
    QPushButton *sbtnPbxCallType = nullptr;
    QPushButton *SpeedButton1 = nullptr;
    QPushButton *sbtnCallRight = nullptr;
    QPushButton *btnCmdOpt = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildUpperPanel(QWidget *host);
    void buildPages();
    QWidget *buildPosPage(int page);
    QWidget *buildSepPage();
    QLineEdit *addEdit(QWidget *panel, const char *name, bool digits = true);
    void wireRules();
    void setKeyboardOrder();
    void editChanged(QLineEdit *edit);
    void timeBoxClicked(QCheckBox *box, int tag);
    void accountBoxClicked();
    void kindSelected(int index);
    void applyEffects(const HdgsEditEffects &effects);
    HdgsEditorValues controlValues() const;
    void finderPress(QPlainTextEdit *view, QMouseEvent *event);
    void clearSaved() { m_saved = false; }
    void addPreviewRow(const QStringList &cells, bool parsed);
    // Runs a command; an escaping exception is shown by the application's exception display.
    void guarded(const std::function<void()> &command);
    QString chooseFile(const FileRequest &request);

    std::unique_ptr<ThdgsBase> m_format;
    bool m_saved = false;
    bool m_asMdiChild = false;
    bool m_showing = false;     // ShowFormatInControls runs: rules keep quiet
    int m_ruleDepth = 0;
    QTimer *m_lampTimer = nullptr;
    QTimer *m_previewTimer = nullptr;
    bool m_testRows = false;    // the preview holds the test run's rows
    QHash<QString, QLineEdit *> m_edits;  // lower-case control names
};

// Opens the editor (the main menu's command): refused in reception mode 4 with its message; one
// instance; as an MDI child when asMdiChild and the main window can hold one, else a window.
void ShowHuaDanGeShiForm(QWidget *owner, bool asMdiChild);

} // namespace wdorn
