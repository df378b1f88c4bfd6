#pragma once
// The help menu's small windows: the About box (the program's own page, or the reseller's page
// when a reseller is recorded), the OEM settings dialog (start picture and reseller record) and the
// operation-log viewer.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTableWidget;

namespace wdorn {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *owner = nullptr);
    // The page shown: "TabSheetAbout" or "TabSheetOem".
    QString PageName() const;
    QTableWidget *Grid() const { return m_grid; }
    QLabel *Field(const QString &name) const;
    // A click on a value cell of the grid (web site row 2, e-mail row 3).
    void GridCellClicked(int row, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStackedWidget *m_pages;
    QTableWidget *m_grid;
};

void ShowAbout(QWidget *owner);

class TfrmOemSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOemSet(QWidget *owner = nullptr);
    QLineEdit *Edit(const QString &name) const;
    void btnSelectGraphClick();
    void btnCancelClick();   // forgets the start picture, keeps the record as it was
    void btnCloseClick();    // saves the record
    QLabel *Preview() const { return m_image; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showGraph();
    QLabel *m_image;
    QRect m_allowed;  // where the client area may lie: the work area less the title bar
};

class TfrmMachineLog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMachineLog(QWidget *owner = nullptr);
    QPlainTextEdit *Memo() const { return m_memo; }

private:
    QPlainTextEdit *m_memo;
};

} // namespace wdorn
