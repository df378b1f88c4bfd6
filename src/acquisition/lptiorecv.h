#pragma once
// Receiver of reception mode 1: the exchange writes its call records to the parallel port. Each byte
// read goes to the raw capture saver and the line extractor. It sends no commands.
#include "acquisition/jfthread.h"
#include "acquisition/lptport.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/recvsettings.h"

#include <memory>

namespace wdorn {

class THdExtractThread;

class TLptIoRecv : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TLptIoRecv", "TLptIoRecv"};

    // Loads the port settings and takes the port of CreateLptPort(). Neither the extractor nor the
    // raw-capture saver is owned; the saver must outlive the receiver.
    explicit TLptIoRecv(THdExtractThread *extractor, TRawDataSaveThread *saver = nullptr);
    TLptIoRecv(THdExtractThread *extractor, std::unique_ptr<IvlLptPort> port, TRawDataSaveThread *saver = nullptr);
    ~TLptIoRecv() override;

    // The driver name of the configured base address and interrupt.
    QString DeviceName() const { return LptDeviceName(m_Opt.PortBase, m_Opt.Irql); }

protected:
    void Execute() override;

private:
    void readLoop();

    TLptOpt m_Opt;
    THdExtractThread *m_Extractor = nullptr;
    RawCaptureHold m_capture;
    std::unique_ptr<IvlLptPort> m_Port;
};

extern TLptIoRecv *LptIoRecv;

// Registers the mode-1 starter with the worker registry. The starter refuses with
// "通过并口接收数据只能在 XP下使用。" when no usable parallel port exists.
void RegisterLptIoRecvStarter();

} // namespace wdorn
