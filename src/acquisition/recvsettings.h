#pragma once
// Reception, forwarding and saving settings, in the settings store (HKLM). Every key is
// "\Software\VelmoraSoft\" + feature key + "\" + the program base name. Each class except the
// reception-mode record loads in its constructor; a value of another type raises SettingsError
// ("Invalid data type for '%s'"); a missing value keeps the default.
#include "app/vltemplate.h"

#include <QString>
#include <QStringList>

namespace wdorn {

class SettingsStore;

// "\Software\VelmoraSoft\<feature>\<base name>"; the base name defaults to GetExeBaseName().
QString RecvSettingsKey(const QString &feature, const QString &baseName = QString());
// Tests: use this base name in place of the program's (empty: the program's again).
void SetRecvSettingsBaseNameForTest(const QString &baseName);

// Reception mode.
class TvlDataRecvStyle {
public:
    TvlDataRecvStyle();
    // Raise "Failed to open registry key :%s" when the key can be neither opened nor created.
    void LoadFromRegistry();
    void SaveToRegistry() const;

    int m_RecvStyleId = 0;
    QString m_StyleDesc;
};
QString RecvStyleDescription(int id);  // "" out of range
// The stored mode's description for the status blocks; "" when it cannot be read (the failure is
// shown in the message window when reportFailure).
QString StoredRecvStyleDesc(bool reportFailure);
void FillRecvStyles(TvlStrItems<TvlDataRecvStyle> &items);

// Serial-port values shared by the receiving port (HuaDanGeShi\SerialComm) and the forwarding
// port (ForwardComm\SerialComm). DeviceName, when set, names the device node in place of COM<n>.
struct TSerialPortSettings {
    int ComPort = 1;
    QString DeviceName;
    int BaudRate = 9600;
    int ByteSize = 8;
    int StopBitValueId = 0;
    int ParityStyleId = 2;
    int FlowCtrlStyleId = 1;

    void Load(const QString &key);       // out-of-range ids become their defaults
    void Save(const QString &key) const;
    void SetStopBitValueId(int id);
    void SetParityStyleId(int id);
    void SetFlowCtrlStyleId(int id);
};
inline const QString kRecvSerialFeature = QStringLiteral("HuaDanGeShi\\SerialComm");
inline const QString kForwardSerialFeature = QStringLiteral("ForwardComm\\SerialComm");
void FillStopBitNames(QStringList &list);
void FillParityNames(QStringList &list);
void FillFlowCtrlNames(QStringList &list);
QString StopBitName(int id);
QString ParityName(int id);
QString FlowCtrlName(int id);
// BForwardComm of the forwarding port, read fresh.
bool ReadBForwardComm();

class TTcpServerRecvOpt {
public:
    TTcpServerRecvOpt();
    virtual ~TTcpServerRecvOpt() = default;
    virtual void LoadSettings();
    virtual void SaveSettings();
    int SrvPort = 5000;
};

class TTcpClientRecvOpt {
public:
    TTcpClientRecvOpt();
    virtual ~TTcpClientRecvOpt() = default;
    virtual void LoadSettings();
    virtual void SaveSettings();
    QString Host;
    int Port = 5000;
};

class TTcpClientFwdOpt {
public:
    TTcpClientFwdOpt();
    virtual ~TTcpClientFwdOpt() = default;
    virtual void LoadSettings();
    virtual void SaveSettings();
    int RemoteSrvPort = 5000;
    QString RemoteSrvIp;
    bool BForwardByTcp = false;
};

// Raw capture limits in MB. Loaded values are clamped (1 <= MaxSize <= 1000, LeftSize < MaxSize) so
// that the capture is never cut to nothing nor copied whole on every block; the save applies the
// limit rule: MaxSize <= LeftSize -> LeftSize := MaxSize / 2.
class TRawDataSaveOpt {
public:
    TRawDataSaveOpt();
    virtual ~TRawDataSaveOpt() = default;
    virtual void LoadSettings();
    virtual void SaveSettings();
    quint32 MaxSize = 20;
    quint32 LeftSize = 10;
};

// Daily record files.
class TvlHdSaveOpt {
public:
    TvlHdSaveOpt();
    virtual ~TvlHdSaveOpt() = default;
    void LoadSettings();
    void SaveSettings();
    // With saving on: a blank folder becomes the program folder; the folder and its parents are
    // created.
    void EnsureSaveFolder();
    bool m_BSaveHd = false;
    QString m_SaveFilePath;
};

class TLptOpt {
public:
    TLptOpt();
    virtual ~TLptOpt() = default;
    virtual void LoadSettings();
    virtual void SaveSettings();
    int PortBase = 888;
    int Irql = 7;
};

class TPbxHdFileOpt {
public:
    TPbxHdFileOpt();
    virtual ~TPbxHdFileOpt() = default;
    virtual void LoadSettings();
    virtual void SaveSettings();
    void Validate();  // kind outside 0..1 -> 0; ReadInterval within 1..60
    QString PbxHdFilePath;
    int PbxHdFileType = 0;
    int ReadInterval = 10;
    QString m_HisFileName;  // <user data folder>/PbxHdFileRead.his, not stored
};
void FillPbxHdFileTypes(QStringList &list);
QString PbxHdFileTypeName(int kind);

} // namespace wdorn
