/*
 * Loads and saves the options for receiving, forwarding and keeping call records, each group under
 * its own settings key that ends in the program's base name. Loading passes the field's current
 * value as the default, so a value absent from the store leaves the field as it was. Saving
 * several values goes through a SettingsBatch that is committed as the last step. The TCP,
 * capture, daily-file, parallel-port and record-file classes load in their constructors, so
 * creating one already reads the store and may create its key. Numeric ids index fixed name
 * tables, which also fill the selection lists.
 */
#include "acquisition/recvsettings.h"

#include "acquisition/commnotify.h"

#include "app/vlcommonfunc.h"
#include "app/vlprocessfunc.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QDir>
#include <QMutex>

namespace wdorn {

namespace {

// Guards g_testBaseName, which RecvSettingsKey may read on one thread while another sets it.
QMutex g_baseLock;
QString g_testBaseName;

SettingsStore &store()
{
    return SettingsStore::hklm();
}

QString readText(const QString &key, const QString &name, const QString &def)
{
    return store().readString(key, name, def);
}
int readInt(const QString &key, const QString &name, int def)
{
    return int(store().readInteger(key, name, def));
}
// Flags are stored as integers, and any value other than 0 reads as true.
bool readFlag(const QString &key, const QString &name, bool def)
{
    return store().readInteger(key, name, def ? 1 : 0) != 0;
}

// Opened with creation: the first load leaves the (empty) key.
void openKey(const QString &key)
{
    if (!store().keyExists(key))
        store().createKey(key);
}

// The position in this list is the stored m_RecvStyleId, so reordering the texts would change the
// meaning of settings already saved; new ones belong at the end.
const QStringList &recvStyleTexts()
{
    static const QStringList t{QStringLiteral("通过RS232串口接收话单"), QStringLiteral("通过LPT并口直连接收话单"),
                               QStringLiteral("作为TCP/IP服务端接收话单"), QStringLiteral("作为TCP/IP客户端接收话单"),
                               QStringLiteral("读取交换机端生成的文件话单")};
    return t;
}
const QStringList &stopBitNames()
{
    static const QStringList t{QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
    return t;
}
const QStringList &parityNames()
{
    // The order fixes the stored parity ids 0 to 4. SetParityStyleId checks against that range and
    // falls back to 2, so both must change together with this list.
    static const QStringList t{QStringLiteral("偶"), QStringLiteral("标志"), QStringLiteral("无"),
                               QStringLiteral("奇"), QStringLiteral("空格")};
    return t;
}
const QStringList &flowNames()
{
    static const QStringList t{QStringLiteral("Xon/Xoff"), QStringLiteral("硬件"), QStringLiteral("无")};
    return t;
}
const QStringList &fileTypeNames()
{
    // Positions 0 and 1 are the stored PbxHdFileType values, and Validate has the same upper bound
    // written in; a further type needs both changed.
    static const QStringList t{QStringLiteral("华为C&C08二进制话单文件(118字节)，*.bil文件"),
                               QStringLiteral("通利9000二进制话单文件， *.dat文件")};
    return t;
}
// An id outside the list gives a null string instead of failing, so ids straight from the store
// can be passed in.
QString nameAt(const QStringList &l, int i)
{
    return i >= 0 && i < l.size() ? l.at(i) : QString();
}

} // namespace

// An explicit baseName wins, then the test override, then the executable's own name. Feature
// "RawDataOpt" with base "App" gives a key ending in "RawDataOpt\App", so programs with different
// base names keep separate settings.
QString RecvSettingsKey(const QString &feature, const QString &baseName)
{
    QString base = baseName;
    if (base.isEmpty()) {
        QMutexLocker g(&g_baseLock);
        base = g_testBaseName;
    }
    if (base.isEmpty())
        base = GetExeBaseName();
    return QStringLiteral("\\Software\\VelmoraSoft\\") + feature + QLatin1Char('\\') + base;
}

// Affects keys built from now on; objects that are already loaded keep their values. Passing an
// empty name returns to the executable's name.
void SetRecvSettingsBaseNameForTest(const QString &baseName)
{
    QMutexLocker g(&g_baseLock);
    g_testBaseName = baseName;
}

// --- reception mode

TvlDataRecvStyle::TvlDataRecvStyle() : m_StyleDesc(recvStyleTexts().first()) {}

// Only a SettingsError from opening the key is turned into an Exception naming that key; the reads
// lie outside the try block, so whatever they throw passes through unchanged. The id and its text
// are read separately, and neither is checked against the table.
void TvlDataRecvStyle::LoadFromRegistry()
{
    SetPrivilege(QStringLiteral("SeBackupPrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("JfRecvStyle"));
    try {
        openKey(key);
    } catch (const SettingsError &) {
        throw Exception(QStringLiteral("Failed to open registry key :%1").arg(key));
    }
    m_RecvStyleId = readInt(key, QStringLiteral("m_RecvStyleId"), m_RecvStyleId);
    m_StyleDesc = readText(key, QStringLiteral("m_StyleDesc"), m_StyleDesc);
}

void TvlDataRecvStyle::SaveToRegistry() const
{
    SetPrivilege(QStringLiteral("SeRestorePrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("JfRecvStyle"));
    // The batch spans both writes so that id and text are committed together. When openKey fails,
    // the throw leaves before commit is reached.
    SettingsBatch batch(store());
    try {
        openKey(key);
    } catch (const SettingsError &) {
        throw Exception(QStringLiteral("Failed to open registry key :%1").arg(key));
    }
    store().writeInteger(key, QStringLiteral("m_RecvStyleId"), m_RecvStyleId);
    store().writeString(key, QStringLiteral("m_StyleDesc"), m_StyleDesc);
    batch.commit();
}

// Returns an empty text when loading fails, and posts the reason only if reportFailure is set.
// When loading works but nothing is stored, the result is the first reception text, set by the
// TvlDataRecvStyle constructor.
QString StoredRecvStyleDesc(bool reportFailure)
{
    TvlDataRecvStyle style;
    try {
        style.LoadFromRegistry();
    } catch (const std::exception &e) {
        if (reportFailure)
            PostCommInfo(ExceptionMessage(e), 0x00FFFF);
        return {};
    }
    return style.m_StyleDesc;
}

QString RecvStyleDescription(int id)
{
    return nameAt(recvStyleTexts(), id);
}

// Replaces the contents of items. Each entry carries the id equal to its position along with the
// matching text, so a chosen item can be saved as a consistent pair.
void FillRecvStyles(TvlStrItems<TvlDataRecvStyle> &items)
{
    items.Clear();
    for (int i = 0; i < recvStyleTexts().size(); ++i) {
        TvlDataRecvStyle s;
        s.m_RecvStyleId = i;
        s.m_StyleDesc = recvStyleTexts().at(i);
        items.AddCopy(s.m_StyleDesc, s);
    }
}

// --- serial values

void TSerialPortSettings::SetStopBitValueId(int id)
{
    // An id out of range becomes 0, the name "1" in stopBitNames.
    StopBitValueId = id >= 0 && id <= 2 ? id : 0;
}
void TSerialPortSettings::SetParityStyleId(int id)
{
    // An id out of range becomes 2, which is no parity: 7 gives 2, while 4 is kept.
    ParityStyleId = id >= 0 && id <= 4 ? id : 2;
}
void TSerialPortSettings::SetFlowCtrlStyleId(int id)
{
    // An id out of range becomes 1, which is hardware flow control.
    FlowCtrlStyleId = id >= 0 && id <= 2 ? id : 1;
}

// The caller supplies the key, so one class can serve several serial ports. The three ids go
// through their setters, so a stored number outside the name tables is replaced by the fallback;
// port, baud rate and byte size are taken as stored.
void TSerialPortSettings::Load(const QString &key)
{
    SetPrivilege(QStringLiteral("SeBackupPrivilege"), true);
    openKey(key);
    ComPort = readInt(key, QStringLiteral("ComPort"), ComPort);
    DeviceName = readText(key, QStringLiteral("DeviceName"), DeviceName);
    BaudRate = readInt(key, QStringLiteral("BaudRate"), BaudRate);
    ByteSize = readInt(key, QStringLiteral("ByteSize"), ByteSize);
    SetStopBitValueId(readInt(key, QStringLiteral("StopBitValueId"), StopBitValueId));
    SetParityStyleId(readInt(key, QStringLiteral("ParityStyleId"), ParityStyleId));
    SetFlowCtrlStyleId(readInt(key, QStringLiteral("FlowCtrlStyleId"), FlowCtrlStyleId));
}

void TSerialPortSettings::Save(const QString &key) const
{
    SetPrivilege(QStringLiteral("SeRestorePrivilege"), true);
    SettingsBatch batch(store());
    store().writeInteger(key, QStringLiteral("ComPort"), ComPort);
    store().writeInteger(key, QStringLiteral("BaudRate"), BaudRate);
    store().writeInteger(key, QStringLiteral("ByteSize"), ByteSize);
    store().writeInteger(key, QStringLiteral("StopBitValueId"), StopBitValueId);
    store().writeInteger(key, QStringLiteral("ParityStyleId"), ParityStyleId);
    store().writeInteger(key, QStringLiteral("FlowCtrlStyleId"), FlowCtrlStyleId);
    // An empty name removes the value instead of storing empty text, so a device name saved
    // earlier does not come back on the next Load.
    if (!DeviceName.isEmpty())
        store().writeString(key, QStringLiteral("DeviceName"), DeviceName);
    else
        store().deleteValue(key, QStringLiteral("DeviceName"));
    batch.commit();
}

// The Fill functions on these three lines replace the whole list, whereas FillPbxHdFileTypes
// appends to what is already there.
void FillStopBitNames(QStringList &list) { list = stopBitNames(); }
void FillParityNames(QStringList &list) { list = parityNames(); }
void FillFlowCtrlNames(QStringList &list) { list = flowNames(); }
QString StopBitName(int id) { return nameAt(stopBitNames(), id); }
QString ParityName(int id) { return nameAt(parityNames(), id); }
QString FlowCtrlName(int id) { return nameAt(flowNames(), id); }

// The flag lives under the forwarding port's key but is read on its own, without loading the
// serial values. A missing value means no forwarding.
bool ReadBForwardComm()
{
    const QString key = RecvSettingsKey(kForwardSerialFeature);
    openKey(key);
    return readFlag(key, QStringLiteral("BForwardComm"), false);
}

// --- TCP

TTcpServerRecvOpt::TTcpServerRecvOpt() { TTcpServerRecvOpt::LoadSettings(); }
// Creates the key if it is missing, but writes no value: SrvPort gets stored only by SaveSettings.
void TTcpServerRecvOpt::LoadSettings()
{
    SetPrivilege(QStringLiteral("SeBackupPrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("SocketServerOpt"));
    openKey(key);
    SrvPort = readInt(key, QStringLiteral("SrvPort"), SrvPort);
}
void TTcpServerRecvOpt::SaveSettings()
{
    SetPrivilege(QStringLiteral("SeRestorePrivilege"), true);
    store().writeInteger(RecvSettingsKey(QStringLiteral("SocketServerOpt")), QStringLiteral("SrvPort"), SrvPort);
}

// The qualified call runs this class's own LoadSettings, whether or not the method is virtual.
TTcpClientRecvOpt::TTcpClientRecvOpt() { TTcpClientRecvOpt::LoadSettings(); }
void TTcpClientRecvOpt::LoadSettings()
{
    SetPrivilege(QStringLiteral("SeBackupPrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("TcpClientRecvOpt"));
    openKey(key);
    Host = readText(key, QStringLiteral("Host"), Host);
    Port = readInt(key, QStringLiteral("Port"), Port);
}
void TTcpClientRecvOpt::SaveSettings()
{
    SetPrivilege(QStringLiteral("SeRestorePrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("TcpClientRecvOpt"));
    // Host and port belong together, so both are written before the one commit.
    SettingsBatch batch(store());
    store().writeString(key, QStringLiteral("Host"), Host);
    store().writeInteger(key, QStringLiteral("Port"), Port);
    batch.commit();
}

TTcpClientFwdOpt::TTcpClientFwdOpt() { TTcpClientFwdOpt::LoadSettings(); }
void TTcpClientFwdOpt::LoadSettings()
{
    SetPrivilege(QStringLiteral("SeBackupPrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("TcpClientFwdOpt"));
    openKey(key);
    RemoteSrvPort = readInt(key, QStringLiteral("RemoteSrvPort"), RemoteSrvPort);
    RemoteSrvIp = readText(key, QStringLiteral("RemoteSrvIp"), RemoteSrvIp);
    BForwardByTcp = readFlag(key, QStringLiteral("BForwardByTcp"), BForwardByTcp);
}
void TTcpClientFwdOpt::SaveSettings()
{
    SetPrivilege(QStringLiteral("SeRestorePrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("TcpClientFwdOpt"));
    SettingsBatch batch(store());
    store().writeInteger(key, QStringLiteral("RemoteSrvPort"), RemoteSrvPort);
    store().writeString(key, QStringLiteral("RemoteSrvIp"), RemoteSrvIp);
    // Written as 1 or 0, the form readFlag expects when loading.
    store().writeInteger(key, QStringLiteral("BForwardByTcp"), BForwardByTcp ? 1 : 0);
    batch.commit();
}

// --- raw capture

TRawDataSaveOpt::TRawDataSaveOpt() { TRawDataSaveOpt::LoadSettings(); }
void TRawDataSaveOpt::LoadSettings()
{
    SetPrivilege(QStringLiteral("SeBackupPrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("RawDataOpt"));
    openKey(key);
    // Read as 64-bit values so that the checks see the stored number before it is narrowed to
    // quint32; a negative one would otherwise turn into a huge size.
    const qint64 maxSize = store().readInteger(key, QStringLiteral("MaxSize"), MaxSize);
    const qint64 leftSize = store().readInteger(key, QStringLiteral("LeftSize"), LeftSize);
    // A limit of 0 would empty the capture on every block; LeftSize >= MaxSize would copy the whole
    // file on every block once the limit is reached.
    MaxSize = quint32(qBound(qint64(1), maxSize, qint64(1000)));
    // Compared with the MaxSize already bounded above, so the order matters. A stored MaxSize of
    // 5000 becomes 1000, and a LeftSize of 2000 then becomes 500; a LeftSize of 0 is allowed.
    LeftSize = leftSize >= 0 && leftSize < qint64(MaxSize) ? quint32(leftSize) : MaxSize / 2;
}
void TRawDataSaveOpt::SaveSettings()
{
    SetPrivilege(QStringLiteral("SeRestorePrivilege"), true);
    // Keeps LeftSize below MaxSize, as loading does, and corrects the field as well as the stored
    // value: 10 and 30 become 10 and 5.
    if (MaxSize <= LeftSize)
        LeftSize = MaxSize / 2;
    const QString key = RecvSettingsKey(QStringLiteral("RawDataOpt"));
    SettingsBatch batch(store());
    store().writeInteger(key, QStringLiteral("MaxSize"), MaxSize);
    store().writeInteger(key, QStringLiteral("LeftSize"), LeftSize);
    batch.commit();
}

// --- daily files

TvlHdSaveOpt::TvlHdSaveOpt() { LoadSettings(); }
void TvlHdSaveOpt::LoadSettings()
{
    SetPrivilege(QStringLiteral("SeBackupPrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("HdFileSaveOpt"));
    openKey(key);
    m_BSaveHd = readFlag(key, QStringLiteral("m_BSaveHd"), m_BSaveHd);
    m_SaveFilePath = readText(key, QStringLiteral("m_SaveFilePath"), m_SaveFilePath);
}
void TvlHdSaveOpt::SaveSettings()
{
    SetPrivilege(QStringLiteral("SeBackupPrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("HdFileSaveOpt"));
    SettingsBatch batch(store());
    store().writeInteger(key, QStringLiteral("m_BSaveHd"), m_BSaveHd ? 1 : 0);
    store().writeString(key, QStringLiteral("m_SaveFilePath"), m_SaveFilePath);
    batch.commit();
}
// Does nothing while saving is switched off. A blank path is replaced by the program folder in the
// field only; it reaches the store with the next SaveSettings. mkpath also creates missing parent
// folders and accepts a folder that already exists.
void TvlHdSaveOpt::EnsureSaveFolder()
{
    if (!m_BSaveHd)
        return;
    if (m_SaveFilePath.trimmed().isEmpty())
        m_SaveFilePath = folders::programFolder() + QLatin1Char('/');
    QDir().mkpath(m_SaveFilePath);
}

// --- parallel port

TLptOpt::TLptOpt() { TLptOpt::LoadSettings(); }
// Both numbers are taken from the store as they stand, and an absent one leaves the field's
// default.
void TLptOpt::LoadSettings()
{
    SetPrivilege(QStringLiteral("SeRestorePrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("LptDirectOpt"));
    openKey(key);
    PortBase = readInt(key, QStringLiteral("PortBase"), PortBase);
    Irql = readInt(key, QStringLiteral("Irql"), Irql);
}
void TLptOpt::SaveSettings()
{
    SetPrivilege(QStringLiteral("SeRestorePrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("LptDirectOpt"));
    SettingsBatch batch(store());
    store().writeInteger(key, QStringLiteral("PortBase"), PortBase);
    store().writeInteger(key, QStringLiteral("Irql"), Irql);
    batch.commit();
}

// --- record files

TPbxHdFileOpt::TPbxHdFileOpt()
{
    TPbxHdFileOpt::LoadSettings();
    // The history file's path is worked out on each construction and is not a stored setting, so
    // LoadSettings and SaveSettings leave it alone.
    m_HisFileName = folders::userDataFolder() + QStringLiteral("/PbxHdFileRead.his");
}
void TPbxHdFileOpt::LoadSettings()
{
    SetPrivilege(QStringLiteral("SeRestorePrivilege"), true);
    const QString key = RecvSettingsKey(QStringLiteral("PbxHdFileOpt"));
    openKey(key);
    PbxHdFilePath = readText(key, QStringLiteral("PbxHdFilePath"), PbxHdFilePath);
    PbxHdFileType = readInt(key, QStringLiteral("PbxHdFileType"), PbxHdFileType);
    ReadInterval = readInt(key, QStringLiteral("ReadInterval"), ReadInterval);
}
void TPbxHdFileOpt::SaveSettings()
{
    const QString key = RecvSettingsKey(QStringLiteral("PbxHdFileOpt"));
    SettingsBatch batch(store());
    store().writeString(key, QStringLiteral("PbxHdFilePath"), PbxHdFilePath);
    store().writeInteger(key, QStringLiteral("PbxHdFileType"), PbxHdFileType);
    store().writeInteger(key, QStringLiteral("ReadInterval"), ReadInterval);
    batch.commit();
}
// Changes the fields only; the store follows with SaveSettings. An unknown type such as 5 becomes
// 0, and ReadInterval is held within 1 to 60, so 0 gives 1 and 90 gives 60.
void TPbxHdFileOpt::Validate()
{
    if (PbxHdFileType < 0 || PbxHdFileType > 1)
        PbxHdFileType = 0;
    ReadInterval = qBound(1, ReadInterval, 60);
}

// Appends, so a caller that refills a list has to clear it first or the names appear twice.
void FillPbxHdFileTypes(QStringList &list) { list << fileTypeNames(); }
QString PbxHdFileTypeName(int kind) { return nameAt(fileTypeNames(), kind); }

} // namespace wdorn
