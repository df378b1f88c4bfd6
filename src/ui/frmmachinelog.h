/*
 * The constructor loads the log into a read-only memo once; no method here refreshes it
 * afterwards.
 */
#pragma once
// The operation-log viewer.
#include <QDialog>

class QPlainTextEdit;

namespace wdorn {

class TfrmMachineLog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMachineLog(QWidget *owner = nullptr);
    QPlainTextEdit *Memo() const { return m_memo; }

private:
    QPlainTextEdit *m_memo;
};

} // namespace wdorn
