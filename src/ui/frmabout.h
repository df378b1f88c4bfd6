#pragma once
// The About box: the program's own page, or the reseller's page when a reseller is recorded.
#include <QDialog>

class QLabel;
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

} // namespace wdorn
