#pragma once
// The folder path box of the restore dialog: the current folder and every folder above it, the
// current one selected; choosing one reports its path.
#include <QComboBox>

namespace wdorn {

class TvlShellComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TvlShellComboBox(QWidget *parent = nullptr);

    void SetPath(const QString &folder);
    QString Path() const;

signals:
    void folderChosen(const QString &folder);
};

} // namespace wdorn
