#pragma once
// The splash window shown while the program starts: the installation's own start picture when one
// is set and exists, otherwise the product title and version on a teal gradient.
#include <QWidget>

class QLabel;

namespace wdorn {

class TfrmStartWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 521;
    static constexpr int kHeight = 321;
    // The model labels put in front of the version with run options 4 and 5 (each ends with a blank).
    static inline const QString kModelLabel4 = QStringLiteral("专业版 ");
    static inline const QString kModelLabel5 = QStringLiteral("酒店版 ");

    explicit TfrmStartWindow(QWidget *parent = nullptr);
    ~TfrmStartWindow() override;

    QLabel *LabelTitle() const { return m_title; }
    QLabel *LabelVersion() const { return m_version; }
    QLabel *Image1() const { return m_image; }
    // The version text: short version, option 4's label and then option 5's put in front.
    static QString VersionText(const QString &shortVersion, bool opt4, bool opt5);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_version;
    QLabel *m_image;
};

// Creates the splash once, shows it and paints it at once.
void ShowStartWindow();
// Destroys the splash (nothing without one).
void FreeStartWindow();
TfrmStartWindow *StartWindow();

} // namespace wdorn
