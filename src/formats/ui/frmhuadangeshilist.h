#pragma once
// The library of named record formats: names a format before it is saved (mode 0, "保存话单格式")
// or picks a stored one (mode 1, "调用话单格式"); deletes library entries with their pbx.xml rows.
// Its only result is the name written into MachineName of the format it was given.
#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace wdorn {

class ThdgsBase;

class TfrmHuaDanGeShiList : public QDialog {
    Q_OBJECT
public:
    TfrmHuaDanGeShiList(QWidget *owner, int mode, ThdgsBase *format);

    // Index of the first name (sorted, case-insensitive) whose upper-cased form contains the
    // upper-cased text; -1 for none or an empty text.
    int FindFormatIndex(const QString &text) const;
    QStringList Names() const { return m_names; }

    QLineEdit *EditNewHdgsName = nullptr;
    QLineEdit *EditFind = nullptr;
    QListWidget *ListViewHDGS = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnDelete = nullptr;
    QPushButton *BtnCancel = nullptr;

private:
    void loadNames();
    void okClick();
    void deleteClick();
    QString selectedName() const;

    ThdgsBase *m_format;
    int m_mode;
    QStringList m_names;
    QStackedWidget *m_pages = nullptr;
};

// Shows the dialog modally; true unless it was cancelled (or closed by its close box).
bool ExecFormatListDialog(QWidget *owner, ThdgsBase *format, int mode);

} // namespace wdorn
