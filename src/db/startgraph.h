#pragma once
// The vendor's branding: the start-window picture and the vendor's contact record.
// The picture's file name is kept per program file name in HKLM
// SoftWare\VelmoraSoft\StartGraph\<program file name>, value FileName. Two program copies with the
// same file name share the setting. Settings failures raise SettingsError to the caller.
// The contact record is the single row of table SoftVender.
#include <QString>
#include <QStringList>

class QSqlRecord;
class QWidget;

namespace wdorn {

class TvlSqlParams;

class TvlStartGraph {
public:
    static inline const QString kKeyBase = QStringLiteral("SoftWare\\VelmoraSoft\\StartGraph\\");
    static inline const QString kValueName = QStringLiteral("FileName");

    // programPath defaults to the running program file; only its file name is used.
    explicit TvlStartGraph(const QString &programPath = {});
    virtual ~TvlStartGraph() = default;

    QString KeyPath() const { return m_keyPath; }
    QString FileName() const { return m_fileName; }

    // The stored value ("" when none); the key is created when missing.
    QString ReadFileName() const;
    // The file name read last is set and a file exists there.
    bool HasFile() const;
    // Lets the user pick a picture (file dialog "指定启动界面图形文件") and stores it; false on
    // cancel. Defined by the widget library (app/ui/startgraphchooser.cpp).
    bool ChooseFile(QWidget *owner);
    // Stores a chosen picture path in the object and the settings.
    void StoreFileName(const QString &path);
    // Deletes the stored value; the object keeps the name it read.
    void Clear();

    // What the file dialog shows: its title, its filters (first one selected) and initial folder
    // (the stored picture's folder, else the pictures folder, else the home folder).
    static QString DialogTitle();
    static QStringList DialogFilters();
    QString InitialFolder() const;

private:
    QString m_keyPath;
    QString m_fileName;
};

class TSoftVender {
public:
    QString CompanyName;
    QString Area;
    QString Address;
    QString PostCode;
    QString PhoneNum;
    QString FaxNum;
    QString WebSite;
    QString Email;
    QString ContactPerson;

    // Reads the record (Load) through the connection module.
    TSoftVender();
    // An empty record, not read.
    struct Empty {};
    explicit TSoftVender(Empty) {}
    virtual ~TSoftVender() = default;

    // The first row of SoftVender (the table is made from its script when missing); empty fields
    // when the table has no row. Database errors raise the executor's exceptions.
    void Load();
    // Replaces every row by this record, in one transaction: a failed insert keeps the old rows.
    void Save() const;
    // Each field from the column of its name, without surrounding blanks (missing column: "").
    void ReadFields(const QSqlRecord &record);
    // Each field as the parameter :<column>, without surrounding blanks.
    void WriteFields(TvlSqlParams &params) const;

    static const QStringList &FieldNames();
    static inline const QString kTable = QStringLiteral("SoftVender");

private:
    QString *field(int index);
    const QString *field(int index) const;
};

} // namespace wdorn
