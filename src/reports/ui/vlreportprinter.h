#pragma once
// The printer side of the report manager: the printer selected for printing, the report's paper
// written into a QPrinter (the device mode of the original) and the printer's unprintable margins.
#include "reports/vlreportmgr.h"

#include <QString>

class QPrinter;

namespace wdorn {

// The printer selected for printing: the system's default until the operator picks another in the
// page-setup or print dialog. Empty when no printer is installed.
QString selectedPrinterName();
void setSelectedPrinterName(const QString &name);
bool selectedPrinterIsColour();

// Reloads the current report's paper and writes it into the printer: a custom page size named after
// the report (cut to 31 characters), the orientation, copies, collation and the colour mode.
void FillDevMode(QPrinter &printer, const QString &deviceName);

// Unprintable margins of the printer in hundredths of a millimetre (truncated).
PrinterMinMargins GetPrinterMinMargins(QPrinter &printer);

// Makes the report manager read the margins of the selected printer. Idempotent.
void installPrinterMarginProvider();

} // namespace wdorn
