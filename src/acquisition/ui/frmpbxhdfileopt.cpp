/*
 * Edits where the exchange's own record files lie and of which type they are, and can reset the
 * history of what has been read from them. The picker and the type list write into m_opt at once,
 * and SaveSettings validates and stores that object. Resetting acts immediately, independent of
 * SaveSettings: it deletes the history file, pausing the reading thread around the deletion if it
 * was running.
 */
#include "acquisition/ui/frmpbxhdfileopt.h"

#include "acquisition/jfthread.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlcommonfunc.h"
#include "platform/messagebox.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace wdorn {

TfrmPbxHdFileOpt *frmPbxHdFileOpt = nullptr;

TfrmPbxHdFileOpt::TfrmPbxHdFileOpt(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmPbxHdFileOpt"));
    // Validated before the path and type are shown, so the controls start from checked values.
    m_opt.Validate();
    auto *top = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    EditFilePath = new QLineEdit(this);
    EditFilePath->setObjectName(QStringLiteral("EditFilePath"));
    // Routes the key presses of the path box through eventFilter below.
    EditFilePath->installEventFilter(this);
    btnChooseFilePath = new QPushButton(QStringLiteral("..."), this);
    btnChooseFilePath->setObjectName(QStringLiteral("btnChooseFilePath"));
    ComboBoxPbxType = new QComboBox(this);
    ComboBoxPbxType->setObjectName(QStringLiteral("ComboBoxPbxType"));
    QStringList kinds;
    FillPbxHdFileTypes(kinds);
    ComboBoxPbxType->addItems(kinds);
    grid->addWidget(new QLabel(QStringLiteral("交换机端话单文件路径"), this), 0, 0);
    grid->addWidget(EditFilePath, 0, 1);
    grid->addWidget(btnChooseFilePath, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("交换机端话单文件类型"), this), 1, 0);
    grid->addWidget(ComboBoxPbxType, 1, 1, 1, 2);
    top->addLayout(grid);
    btnResetPbxHdFileReadHis = new QPushButton(QStringLiteral("重置话单文件读取历史信息"), this);
    btnResetPbxHdFileReadHis->setObjectName(QStringLiteral("btnResetPbxHdFileReadHis"));
    auto *row = new QHBoxLayout;
    row->addWidget(btnResetPbxHdFileReadHis);
    row->addStretch(1);
    top->addLayout(row);
    top->addStretch(1);

    EditFilePath->setText(m_opt.PbxHdFilePath);
    // The type is the position in the list from FillPbxHdFileTypes. It is set before the signal is
    // connected, so filling the form does not write back into m_opt.
    ComboBoxPbxType->setCurrentIndex(m_opt.PbxHdFileType);
    connect(btnChooseFilePath, &QPushButton::clicked, this, [this] { btnChooseFilePathClick(); });
    connect(ComboBoxPbxType, &QComboBox::currentIndexChanged, this, [this](int i) {
        // An index of -1 means no selection and must not replace the stored type.
        if (i >= 0)
            m_opt.PbxHdFileType = i;
    });
    connect(btnResetPbxHdFileReadHis, &QPushButton::clicked, this, [this] { btnResetPbxHdFileReadHisClick(); });
    frmPbxHdFileOpt = this;
}

TfrmPbxHdFileOpt::~TfrmPbxHdFileOpt()
{
    if (frmPbxHdFileOpt == this)
        frmPbxHdFileOpt = nullptr;
}

bool TfrmPbxHdFileOpt::eventFilter(QObject *watched, QEvent *event)
{
    // Typing in the path box opens the picker instead (after the key has been dropped); keys that
    // move the focus, close the dialog or only move the caret keep their own meaning.
    if (watched == EditFilePath && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        // Backspace and Delete are tested by key code because they yield no printable text. A
        // plain letter counts as editing; Tab, Escape and the arrows do not, nor does Ctrl+C
        // because of its modifier.
        const bool edits = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete
            || (!key->text().isEmpty() && key->text().at(0).isPrint()
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)));
        if (!edits)
            return QWidget::eventFilter(watched, event);
        // The zero timer opens the picker from the event loop, once this key event has been dealt
        // with, and not inside the filter. With this form as context, the call is dropped if the
        // form is destroyed first.
        QTimer::singleShot(0, this, [this] { btnChooseFilePathClick(); });
        // Returning true swallows the key, so the character never reaches the box.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmPbxHdFileOpt::btnChooseFilePathClick()
{
    // A copy, so a cancelled picker changes neither the setting nor the box.
    QString path = m_opt.PbxHdFilePath;
    if (BrowseForFolder(this, QStringLiteral("请选择交换机端话单文件路径"), path)) {
        m_opt.PbxHdFilePath = path;
        EditFilePath->setText(path);
    }
}

void TfrmPbxHdFileOpt::SaveSettings()
{
    m_opt.Validate();
    m_opt.SaveSettings();
}

void TfrmPbxHdFileOpt::btnResetPbxHdFileReadHisClick()
{
    MessageBoxes *boxes = MessageBoxes::instance();
    const QString caption = QStringLiteral("提示");
    // Cancel is the default button, so pressing Enter by reflex does not reset anything.
    const int answer = boxes->show(MessageBoxes::Question, caption,
                                   QStringLiteral("重置话单文件读取历史信息后，系统会") +
                                       QStringLiteral("重新读取已经读取过的交换机端话单文件内容。如果不是必须的，请不要重置。\r\n\r\n确认要重置吗？"),
                                   MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Cancel);
    if (answer != MessageBoxes::Ok)
        return;
    // Without a history file there is nothing to delete; the thread is left alone and the
    // completion message still appears.
    if (QFileInfo::exists(m_opt.m_HisFileName)) {
        // Remembered before stopping, so that a thread that was not running is not started by the
        // reset.
        const bool running = IsThreadClassRunning(JfWorkerClassName(JfWorkerSlot::PbxHdFile));
        if (running)
            StopPbxHdFileThread();
        QString failure;
        // The failure is kept as text and not passed on, so that execution reaches the restart
        // below even when the deletion fails.
        try {
            ShellDeleteFile(m_opt.m_HisFileName);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // Restarted before any message is shown; otherwise reading would stand still until the
        // user closed the box.
        if (running)
            StartPbxHdFileThread();
        if (!failure.isEmpty()) {
            boxes->show(MessageBoxes::Warning, QStringLiteral("Prompt"), failure, MessageBoxes::Ok, MessageBoxes::Ok);
            return;
        }
    }
    boxes->show(MessageBoxes::Information, caption, QStringLiteral("话单文件读取历史信息重置完毕。"), MessageBoxes::Ok,
                MessageBoxes::Ok);
}

} // namespace wdorn
