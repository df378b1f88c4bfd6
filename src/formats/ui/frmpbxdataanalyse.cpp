/*
 * Shows a captured exchange data file byte by byte and hands a copy of it to the support service's
 * upload page. The constructor builds the window, runs m_analyse over the file and fills the list
 * before the window is shown. The send button then leads through SendData, which checks the input,
 * writes a copy into the documents folder, checks the network and opens the address made by
 * UploadUrl. ExecPbxDataAnalyse is the modal entry point and also covers the case where
 * construction fails. Two process-wide hooks can replace the opener and the network check.
 */
#include "formats/ui/frmpbxdataanalyse.h"

#include "app/vlappbase.h"
#include "formats/ui/formatmessages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Both hooks are shared by every window in the process. An empty function means the default:
// QDesktopServices for the opener, networkUp for the check.
TfrmPbxDataAnalyse::UrlOpener g_opener;
TfrmPbxDataAnalyse::NetworkCheck g_networkCheck;

// Replaces whatever path the configured host carries, because UploadUrl passes it to setPath.
const QString kUploadPath = QStringLiteral("/dornhelp/uploadhdgs/upload.asp");

// The notice beside the dump; one %1 for the support e-mail address.
const QString kNotice = QStringLiteral(
    "<p>左侧是从交换机收到的最后一段原始数据，逐字节列出：序号、字符、十进制值和十六进制值。</p>"
    "<p>从中可以看出交换机每行话单的结束字符（换行符）以及各字段所在的列。</p>"
    "<p>如果需要我们帮助设置话单格式，请填写交换机的名称和型号及您的 Email 地址，然后点击"
    "“发送邮件”，在打开的网页上传这些数据；我们会把设置好的话单格式文件（*.HDG）发到您的邮箱。</p>"
    "<p>数据中含有通话号码，只在您同意时发送。不能上网时，也可以把“我的文档”中的文件 "
    "pbxUploadData.dat 作为附件发到 %1。</p>");

bool networkUp()
{
    // One interface is enough, but it must be up, running, not loopback and have at least one
    // address. An adapter that is enabled without an address does not count.
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty())
            return true;
    }
    return false;
}

} // namespace

void TfrmPbxDataAnalyse::SetUrlOpener(UrlOpener opener)
{
    g_opener = std::move(opener);
}

void TfrmPbxDataAnalyse::SetNetworkCheck(NetworkCheck check)
{
    g_networkCheck = std::move(check);
}

QUrl TfrmPbxDataAnalyse::UploadUrl(const QString &host, const QString &pbxName, const QString &email,
                                   const QString &phone, const QString &dataFile)
{
    // A blank host falls back to localhost, so the result still has a host part. fromUserInput
    // also accepts a bare host name and adds the scheme itself.
    QUrl url = QUrl::fromUserInput(host.trimmed().isEmpty() ? QStringLiteral("localhost") : host.trimmed());
    url.setPath(kUploadPath);
    QStringList items;
    // Values are encoded before they are joined, so a separator inside a value cannot split the
    // query: the name "A&B" becomes PbxName=A%26B.
    const auto item = [&](const char *key, const QString &value) {
        items << QString::fromLatin1(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    item("PbxName", pbxName);
    item("UserEmail", email);
    item("PhoneNum", phone);
    item("PbxDataFile", QFileInfo(dataFile).fileName());
    // The items are already percent-encoded, and StrictMode takes them as they stand instead of
    // trying to correct them.
    url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

// Takes over filePath: once construction succeeds, the destructor deletes the file. If AnalyseFile
// raises, the destructor does not run and the caller has to remove the file.
TfrmPbxDataAnalyse::TfrmPbxDataAnalyse(QWidget *owner, const QString &filePath) : QDialog(owner), m_filePath(filePath)
{
    setObjectName(QStringLiteral("frmPbxDataAnalyse"));
    setWindowTitle(QStringLiteral("交换机数据分析"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    resize(735, 537);

    auto *lay = new QVBoxLayout(this);
    auto *split = new QSplitter(this);
    DataListBox = new QListWidget(split);
    DataListBox->setObjectName(QStringLiteral("DataListBox"));
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(13);
    DataListBox->setFont(mono);
    DataListBox->setMinimumWidth(364);
    RichEditMessage = new QTextBrowser(split);
    RichEditMessage->setObjectName(QStringLiteral("RichEditMessage"));
    RichEditMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lay->addWidget(split, 1);

    auto *info = new QGroupBox(QStringLiteral("相关信息"), this);
    auto *grid = new QGridLayout(info);
    // edit is a reference to the member pointer, so each call both creates the field and stores it
    // in the member that SendData reads later.
    const auto row = [&](int r, const QString &label, QLineEdit *&edit, const char *name) {
        grid->addWidget(new QLabel(label, info), r, 0);
        edit = new QLineEdit(info);
        edit->setObjectName(QLatin1String(name));
        edit->setFixedWidth(420);
        grid->addWidget(edit, r, 1);
    };
    row(0, QStringLiteral("交换机名称和型号*"), EditPbxNameAndType, "EditPbxNameAndType");
    row(1, QStringLiteral("您的Email地址*"), EditEmail, "EditEmail");
    row(2, QStringLiteral("您的联系电话"), EditPhone, "EditPhone");
    auto *buttons = new QVBoxLayout;
    btnSendMail = new QPushButton(QStringLiteral("发送邮件"), info);
    btnSendMail->setObjectName(QStringLiteral("btnSendMail"));
    btnClose = new QPushButton(QStringLiteral("关闭"), info);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnSendMail);
    buttons->addWidget(btnClose);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 2, 3, 1);
    grid->setColumnStretch(1, 1);
    lay->addWidget(info);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // SendData may raise when the copy is missing. The exception is reported here because it must
    // not travel through Qt's event loop.
    connect(btnSendMail, &QPushButton::clicked, this, [this] {
        try {
            SendData();
        } catch (const std::exception &e) {
            ShowAppError(e);
        }
    });

    // The null button text leaves out the cancel button, so the analysis cannot be broken off. The
    // dialog appears only if the work is expected to last longer than 500 ms.
    QProgressDialog progress(QStringLiteral("正在进行数据分析，请稍后..."), QString(), 0, 100, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    const QString message = m_analyse.AnalyseFile(filePath, [&progress](qint64 done, qint64 length) {
        // Limits the repaints to multiples of 1024 and the final count. Of the counts reported for
        // a 2500-byte file, 1024, 2048 and 2500 pass.
        if (done % 1024 == 0 || done == length) {
            progress.setMaximum(int(length));
            progress.setValue(int(done));
        }
    });
    progress.reset();
    DataListBox->addItems(m_analyse.Lines);
    // A returned message does not stop the window: the lines gathered so far are already in the
    // list.
    if (!message.isEmpty())
        showInfo(message);
    // The address is escaped because it is inserted into HTML. Without an application object the
    // place stays empty.
    RichEditMessage->setHtml(kNotice.arg((vlApp ? vlApp->GetSupportMail() : QString()).toHtmlEscaped()));
}

TfrmPbxDataAnalyse::~TfrmPbxDataAnalyse()
{
    if (!m_filePath.isEmpty() && QFileInfo::exists(m_filePath))
        QFile::remove(m_filePath);
}

// The two required fields are checked first, and a blank one gets a balloon and ends the attempt.
// The phone number is optional. Raises an Exception if the copy cannot be found afterwards.
void TfrmPbxDataAnalyse::SendData()
{
    if (EditPbxNameAndType->text().trimmed().isEmpty()) {
        ShowBalloonAt(EditPbxNameAndType, QStringLiteral("请输入交换机的名称和型号."));
        return;
    }
    if (EditEmail->text().trimmed().isEmpty()) {
        ShowBalloonAt(EditEmail, QStringLiteral("请输入您的Email地址,方便我们给您回复."));
        return;
    }
    const QString docs = MyDocumentsFolder();
    QDir().mkpath(docs);
    const QString copy = QDir(docs).filePath(QStringLiteral("pbxUploadData.dat"));
    // QFile::copy does not overwrite an existing file, so the copy from an earlier attempt has to
    // go first.
    QFile::remove(copy);
    QFile::copy(m_filePath, copy);
    if (!QFileInfo::exists(copy))
        throw Exception(QStringLiteral("要发送的交换机数据文件\" ") + QDir::toNativeSeparators(copy) +
                        QStringLiteral("\" 不存在."));
    // This test comes after the copy is written, because the offline message refers the user to
    // that file as a mail attachment.
    if (!(g_networkCheck ? g_networkCheck() : networkUp())) {
        showInfo(QStringLiteral("没有可用的网络连接，无法打开上传网页。\r\n可以把文件 ") + QDir::toNativeSeparators(copy) +
                 QStringLiteral(" 作为附件用邮件发送。"));
        return;
    }
    const QUrl url = UploadUrl(vlApp ? vlApp->GetWebSite() : QString(), EditPbxNameAndType->text(), EditEmail->text(),
                               EditPhone->text(), copy);
    hide();
    const bool opened = g_opener ? g_opener(url) : QDesktopServices::openUrl(url);
    show();
    if (!opened)
        showInfo(QStringLiteral("无法打开上传网页：") + url.toString());
}

// Runs the window modally. A failure to analyse the file ends up in the handler below instead of
// in a half-built window.
void ExecPbxDataAnalyse(QWidget *owner, const QString &filePath)
{
    try {
        TfrmPbxDataAnalyse dialog(owner, filePath);
        dialog.exec();
    } catch (const std::exception &e) {
        // An exception from the constructor means ~TfrmPbxDataAnalyse never ran, so the file is
        // removed here. If the destructor did run, removing it again has no effect.
        QFile::remove(filePath);
        ShowAppError(e);
    }
}

} // namespace wdorn
