#pragma once
// The page-setup dialog of the report preview: paper (the report's own paper is listed under the
// report's title and preselected), width and length, orientation, four margins and the printer, with
// a sample page. Dialog values are hundredths of a millimetre; the take-over keeps whole millimetres.
#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

namespace wdorn {

class PageSetupSample;

class PageSetupDialog : public QDialog {
    Q_OBJECT
public:
    // Starts from the report manager's current paper; `printerName` is preselected.
    explicit PageSetupDialog(QWidget *owner, const QString &printerName);

    // Paper and margins as the dialog returns them, in hundredths of a millimetre.
    int paperWidth() const;
    int paperLength() const;
    int marginLeft() const;
    int marginTop() const;
    int marginRight() const;
    int marginBottom() const;
    bool landscape() const;
    QString printerName() const;

    QComboBox *paperCombo() const { return m_paper; }
    QComboBox *printerCombo() const { return m_printer; }
    QDoubleSpinBox *widthEdit() const { return m_width; }
    QDoubleSpinBox *lengthEdit() const { return m_length; }
    QDoubleSpinBox *marginEdit(int side) const { return m_margins[side]; }   // 0 left, 1 top, 2 right, 3 bottom
    QRadioButton *portraitButton() const { return m_portrait; }
    QRadioButton *landscapeButton() const { return m_landscape; }

private:
    void paperChosen(int index);
    void orientationChanged();
    void updateSample();

    QComboBox *m_paper;
    QComboBox *m_printer;
    QDoubleSpinBox *m_width;
    QDoubleSpinBox *m_length;
    QDoubleSpinBox *m_margins[4];
    QRadioButton *m_portrait;
    QRadioButton *m_landscape;
    PageSetupSample *m_sample;
};

class TvlPageSetup {
public:
    // Runs the dialog for the current report; true when the operator confirmed and the paper was
    // taken over and saved.
    bool Execute(QWidget *owner, const QString &deviceName);

    // Takes a confirmed dialog's values over into the report manager: whole millimetres by integer
    // division of the hundredths, paper-size code 256, orientation 1 or 2; selects the printer and
    // saves the paper (margins raised to the printer's, sizes clamped).
    static void TakeOver(const PageSetupDialog &dialog);
};

} // namespace wdorn
