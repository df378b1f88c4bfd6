/*
 * Builds the form for the raw capture limits and the daily record files, working on two settings
 * members, m_raw and m_hd. The check box and the folder picker write into m_hd as soon as they are
 * used, while the two size boxes are read back only in SaveSettings. Nothing is stored until
 * SaveSettings runs, so its caller must invoke it before the form is freed.
 */
#include "acquisition/ui/frmdatasaveopt.h"

#include "app/ui/vlcommonfuncui.h"
#include "ui/components/vlgroupbox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace wdorn {

TfrmDataSaveOpt *frmDataSaveOpt = nullptr;

namespace {

// Capping the range at 1000 here means the value read back on saving needs no check of its own.
QSpinBox *sizeBox(QWidget *parent, const char *name)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, 1000);
    return s;
}

} // namespace

TfrmDataSaveOpt::TfrmDataSaveOpt(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmDataSaveOpt"));
    // Runs before the label is filled further down, so the path shown is the one left after the
    // folder was made sure.
    m_hd.EnsureSaveFolder();
    auto *top = new QVBoxLayout(this);

    auto *raw = new TvlGroupBox(QStringLiteral("原始数据保存选项"), this);
    auto *grid = new QGridLayout(raw);
    EditRawDataSize = sizeBox(raw, "EditRawDataSize");
    EditRawDataLeftSize = sizeBox(raw, "EditRawDataLeftSize");
    grid->addWidget(new QLabel(QStringLiteral("备份文件最大尺寸为："), raw), 0, 0);
    grid->addWidget(EditRawDataSize, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("MB"), raw), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("大于最大尺寸时保留最新的数据为："), raw), 1, 0);
    grid->addWidget(EditRawDataLeftSize, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("MB"), raw), 1, 2);
    grid->setColumnStretch(3, 1);
    top->addWidget(raw);

    auto *hd = new TvlGroupBox(QStringLiteral("已处理话单保存选项"), this);
    auto *hdLay = new QVBoxLayout(hd);
    auto *row = new QHBoxLayout;
    CheckBoxSaveHdFile = new QCheckBox(QStringLiteral("将已处理话单存为文件"), hd);
    CheckBoxSaveHdFile->setObjectName(QStringLiteral("CheckBoxSaveHdFile"));
    btnChooseFileSavingPath = new QPushButton(QStringLiteral("指定保存目录"), hd);
    btnChooseFileSavingPath->setObjectName(QStringLiteral("btnChooseFileSavingPath"));
    row->addWidget(CheckBoxSaveHdFile);
    row->addWidget(btnChooseFileSavingPath);
    row->addStretch(1);
    hdLay->addLayout(row);
    StaticTextHdSaveFilePath = new QLabel(hd);
    StaticTextHdSaveFilePath->setObjectName(QStringLiteral("StaticTextHdSaveFilePath"));
    StaticTextHdSaveFilePath->setFrameShape(QFrame::Panel);
    StaticTextHdSaveFilePath->setFrameShadow(QFrame::Sunken);
    hdLay->addWidget(StaticTextHdSaveFilePath);
    auto *note = new QLabel(QStringLiteral("注：当选择将已处理话单存为文件后，系统会以话单的起始日期为文件名保存当天的话单。"), hd);
    note->setWordWrap(true);
    hdLay->addWidget(note);
    top->addWidget(hd);
    top->addStretch(1);

    // The limit is applied while the value is still unsigned: 4000000000 becomes 1000, whereas
    // converting it to int first would give a negative number that the spin box raises to 0.
    EditRawDataSize->setValue(int(qMin<quint32>(m_raw.MaxSize, 1000)));
    EditRawDataLeftSize->setValue(int(qMin<quint32>(m_raw.LeftSize, 1000)));
    CheckBoxSaveHdFile->setChecked(m_hd.m_BSaveHd);
    StaticTextHdSaveFilePath->setText(m_hd.m_SaveFilePath);
    connect(CheckBoxSaveHdFile, &QCheckBox::toggled, this, [this](bool on) { m_hd.m_BSaveHd = on; });
    connect(btnChooseFileSavingPath, &QPushButton::clicked, this, [this] { btnChooseFileSavingPathClick(); });
    frmDataSaveOpt = this;
}

TfrmDataSaveOpt::~TfrmDataSaveOpt()
{
    // Cleared only when it still points here, so destroying an old form leaves the pointer to a
    // newer one intact.
    if (frmDataSaveOpt == this)
        frmDataSaveOpt = nullptr;
}

void TfrmDataSaveOpt::btnChooseFileSavingPathClick()
{
    // The picker works on a copy, so cancelling it leaves both the setting and the label as they
    // were.
    QString path = m_hd.m_SaveFilePath;
    if (BrowseForFolder(this, QStringLiteral("请选择话单保存目录"), path)) {
        m_hd.m_SaveFilePath = path;
        StaticTextHdSaveFilePath->setText(path);
    }
}

void TfrmDataSaveOpt::SaveSettings()
{
    m_raw.MaxSize = quint32(EditRawDataSize->value());
    m_raw.LeftSize = quint32(EditRawDataLeftSize->value());
    m_raw.SaveSettings();
    // Made sure again because the folder may have been changed since the form was opened.
    m_hd.EnsureSaveFolder();
    m_hd.SaveSettings();
}

} // namespace wdorn
