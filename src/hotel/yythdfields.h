#pragma once
// Dressing of business-hall record data sets (YinYeTingHD and its result copies).
namespace wdorn {

class TDataSet;

// Labels of an open business-hall data set; the charge shown as money, the serial number left-aligned.
void SetYytHdFields(TDataSet &dataSet);

} // namespace wdorn
