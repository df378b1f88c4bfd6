#pragma once
// The raw-data dump "交换机数据分析": every byte of a copy of the captured exchange data with its
// number, character, decimal and hexadecimal value, a notice, and the action that hands the copy
// to the support service's upload page. The window owns the copy and deletes it when it goes.
#include "formats/vlpbxdataanalyse.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;

namespace wdorn {

class TfrmPbxDataAnalyse : public QDialog {
    Q_OBJECT
public:
    // Dumps the file; raises Exception "<path> is not exist!" for a missing file.
    TfrmPbxDataAnalyse(QWidget *owner, const QString &filePath);
    ~TfrmPbxDataAnalyse() override;

    // The upload page's address: the support host, the fixed path and the four keys, every value
    // percent-encoded, the data file by its name only.
    static QUrl UploadUrl(const QString &host, const QString &pbxName, const QString &email, const QString &phone,
                          const QString &dataFile);
    // Where the upload page opens (default: the desktop browser); tests record it.
    using UrlOpener = std::function<bool(const QUrl &)>;
    static void SetUrlOpener(UrlOpener opener);
    // Whether a network other than loopback is up (replaceable for tests).
    using NetworkCheck = std::function<bool()>;
    static void SetNetworkCheck(NetworkCheck check);

    void SendData();
    QString FilePath() const { return m_filePath; }

    QListWidget *DataListBox = nullptr;
    QTextBrowser *RichEditMessage = nullptr;
    QLineEdit *EditPbxNameAndType = nullptr;
    QLineEdit *EditEmail = nullptr;
    QLineEdit *EditPhone = nullptr;
    QPushButton *btnSendMail = nullptr;
    QPushButton *btnClose = nullptr;

private:
    QString m_filePath;
    TvlPbxDataAnalyse m_analyse;
};

// Shows the dump of the file modally (the window then deletes the file). A missing file is reported.
void ExecPbxDataAnalyse(QWidget *owner, const QString &filePath);

} // namespace wdorn
