#include "ui/vltrayicon.h"

#include "platform/vlexception.h"
#include "ui/dmimagelist.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace wdorn {

namespace {
int g_availability = -1;
}

bool TvlTrayIcon::IsAvailable()
{
    if (g_availability >= 0)
        return g_availability == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TvlTrayIcon::SetAvailabilityOverride(int available)
{
    g_availability = available;
}

TvlTrayIcon::TvlTrayIcon(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("TvlTrayIcon"));
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
}

TvlTrayIcon::~TvlTrayIcon()
{
    RemoveIcon();
    delete m_tray;
    delete m_menu;
}

void TvlTrayIcon::SetImages(const ImageList *images)
{
    m_images = images;
}

void TvlTrayIcon::SetIconIndex(int index)
{
    if (!m_images)
        throw Exception(QStringLiteral("TvlTrayIcon::TrayImages is not assigned "));
    m_iconIndex = index;
    m_icon = m_images->icon(index);
    if (m_tray)
        m_tray->setIcon(m_icon);
}

void TvlTrayIcon::ShowIcon(const QString &title, const QString &text)
{
    m_tip = title.left(kTipMax);
    m_balloonText = text.left(kBalloonTextMax);
    m_balloonTitle = title.left(kBalloonTitleMax);
    m_shown = true;
    if (!IsAvailable())
        return;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(m_menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                emit restoreRequested();
        });
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] { m_balloonPending = false; });
    }
    m_tray->setIcon(m_icon);
    m_tray->setToolTip(m_tip);
    m_tray->show();
    if (m_balloonPending && !m_balloonText.isEmpty()) {
        m_tray->showMessage(m_balloonTitle, m_balloonText, QSystemTrayIcon::Information, kBalloonMs);
        m_balloonPending = false;
    }
}

void TvlTrayIcon::RemoveIcon()
{
    m_shown = false;
    if (m_tray)
        m_tray->hide();
}

} // namespace wdorn
