#pragma once
// The vendor's start-window picture: its file name is kept per program file name in HKLM
// SoftWare\VelmoraSoft\StartGraph\<program file name>, value FileName. Two program copies with the
// same file name share the setting. Settings failures raise SettingsError to the caller.
#include <QString>
#include <QStringList>

class QWidget;

namespace wdorn {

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

} // namespace wdorn
