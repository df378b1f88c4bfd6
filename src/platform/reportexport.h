#pragma once
// Exports of a prepared report: plain text, RTF (our own small writer), spreadsheet (xlsx through
// libxlsxwriter), HTML (UTF-8) and PDF (QPdfWriter replaying the pages). Every writer works from the
// pages' model, so the files show the same pages as the preview. Files are written to a temporary
// file and renamed into place.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

namespace wdorn {

class Report;

// In the order of the save dialog's filter (1-based filter index = int(format) + 1).
enum class ReportExportFormat { Text = 0, Rtf = 1, Spreadsheet = 2, Html = 3, Pdf = 4 };

// "文本文件(*.txt);;Word 文件(*.doc);;Excel 文件(*.xlsx);;Html  文件(*.html);;Pdf   文件(*.pdf)"
QString reportExportFilter();
QString reportExportFilterName(ReportExportFormat format);
// 1-based index into the filter, as the save dialog counts; out of range gives Text.
ReportExportFormat reportExportFormatForFilterIndex(int index);
// The format of a filter as a file dialog hands it back, found by its pattern ("(*.pdf)"): dialogs
// may change the caption's blanks. Empty when no format has that pattern.
std::optional<ReportExportFormat> reportExportFormatForFilter(const QString &filterName);
// The file name suffix of a format ("pdf").
QString reportExportSuffix(ReportExportFormat format);

QByteArray reportToText(const Report &report);
QByteArray reportToHtml(const Report &report);
QByteArray reportToRtf(const Report &report);

struct ReportPageText;

// A printed text's place in the spreadsheet: one sheet row per printed line, pages and bands in
// order. The columns are those of the report's rows (the texts of its detail bands and their
// children, one column per span); every other text goes to the column whose span holds its
// aligned edge, so a total or a group sum lies in the column of the values it sums however its
// box is drawn. A text that falls in no row column, or finds its column taken on its line, gets a
// column of its own at its left edge.
struct ReportSheetCell {
    int row = 0;
    int column = 0;
    const ReportPageText *text = nullptr;
};
struct ReportSheetLayout {
    QVector<ReportSheetCell> cells;   // texts with something to show
    QVector<double> columnLefts;      // mm on the page, one per column
};
ReportSheetLayout reportSheetLayout(const Report &report);

// Writes the file; false with *error set on failure (the old file, if any, is left as it was).
bool exportReport(const Report &report, ReportExportFormat format, const QString &fileName, QString *error = nullptr);
bool reportHasSpreadsheetExport();   // false when built without libxlsxwriter

} // namespace wdorn
