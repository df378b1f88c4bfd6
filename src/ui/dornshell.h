#pragma once
// The shell's side of the neighbour services: the splash, the main window, the live screen and the
// feedback windows that the framework, the pipeline and the billing code reach through
// app/shellservices.h. The main routine installs one DornShellServices before the start-up runs.
#include "app/shellservices.h"

#include <QPointer>
#include <memory>

namespace wdorn {

class TfrmDornMain;
class TvlManualHintWnd;

class DornShellServices : public ShellServices {
public:
    DornShellServices();
    ~DornShellServices() override;

    void ShowStartWindow() override;
    void FreeStartWindow() override;
    void CreateImageListModule() override;
    void DestroyImageListModule() override;
    QPixmap MenuImage16(int index) const override;
    void CreateMainWindow() override;
    QWidget *MainWindow() const override;
    void ShowMainWindow() override;
    void RaiseMainWindow() override;
    void DestroyMainWindow() override;
    void ShowControlPanel() override;
    void ShowHuaDanLiuShui(bool asMdiChild) override;
    bool SetAsMdiChild(QWidget *form) override;
    bool ShowCommInfoBelow(QWidget *control) override;
    void MdiChildChanged() override;
    void ShowTrayMsgHint(const QString &title, const QString &text, int ms) override;
    void ShowBalloonHint(QWidget *control, const QString &title, const QString &text, bool beep) override;
    bool ShowManualHint(const QString &text, const QPoint &point) override;
    void HideManualHint() override;
    bool ShowHint(QWidget *widget, const QPoint &point, const QString &text) override;
    TvlManualHintWnd *ManualHint() const { return m_manualHint.get(); }

    // The record-format status text for the main window's panel 5 (any thread).
    static void PostHdgsStatus(const QString &text);

private:
    QPointer<TfrmDornMain> m_main;
    std::unique_ptr<TvlManualHintWnd> m_manualHint;
};

// Installs a DornShellServices for the life of the returned object (main routine).
class ShellInstallation {
public:
    ShellInstallation();
    ~ShellInstallation();
    DornShellServices &services() { return m_services; }

private:
    DornShellServices m_services;
};

} // namespace wdorn
