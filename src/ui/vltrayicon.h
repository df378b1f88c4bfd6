#pragma once
// The program's icon in the notification area: a tip, one balloon at start, a left click restores
// the main window, a right click pops up the tray menu. Where the desktop has no notification area
// (offscreen, many Linux desktops) nothing is shown and the main window minimises normally.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace wdorn {

class ImageList;

class TvlTrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int kTipMax = 127;
    static constexpr int kBalloonTextMax = 255;
    static constexpr int kBalloonTitleMax = 63;
    static constexpr int kBalloonMs = 5000;

    explicit TvlTrayIcon(QObject *owner = nullptr);
    ~TvlTrayIcon() override;

    // Whether this desktop has a notification area (tests may force it).
    static bool IsAvailable();
    static void SetAvailabilityOverride(int available);  // -1 none, 0 no, 1 yes

    void SetImages(const ImageList *images);
    // Raises "TvlTrayIcon::TrayImages is not assigned " without an image list.
    void SetIconIndex(int index);
    void SetMenuImages(const ImageList *images) { m_menuImages = images; }
    // Tip := title (127), balloon text := text (255), balloon title := title (63); shows the icon
    // with the balloon (only the first time: a closed balloon is not shown again).
    void ShowIcon(const QString &title, const QString &text);
    void RemoveIcon();

    QMenu *PopupMenu() const { return m_menu; }
    QString Tip() const { return m_tip; }
    QString BalloonTitle() const { return m_balloonTitle; }
    QString BalloonText() const { return m_balloonText; }
    bool BalloonPending() const { return m_balloonPending; }
    int IconIndex() const { return m_iconIndex; }
    bool IsShown() const { return m_shown; }

signals:
    // A left click on the icon: the owner restores its main window.
    void restoreRequested();

private:
    const ImageList *m_images = nullptr;
    const ImageList *m_menuImages = nullptr;
    int m_iconIndex = -1;
    QIcon m_icon;
    QString m_tip;
    QString m_balloonTitle;
    QString m_balloonText;
    bool m_balloonPending = true;
    bool m_shown = false;
    QMenu *m_menu;
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace wdorn
