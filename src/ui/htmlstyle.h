#pragma once
// Styles of the hint markup renderer: the style record, the built-in style sheet and its rule table,
// declarations, lengths, colours and the background effect names. Pure functions on strings and a
// style record; lengths that depend on the current font or resolution read them from a
// HtmlLengthContext.
#include "ui/components/syscolors.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <functional>

namespace wdorn {

// The style of a piece of text, also the unit of the style stack.
struct _Struct_DrawStyle {
    QString Name;
    int FontSize = 12;            // cell height in pixels
    int FontWeight = 400;
    int Italic = 0, Underline = 0, StrikeOut = 0, Overline = 0;
    QString FontFace = QStringLiteral("Verdana");
    COLORREF TextColor = 0x808000;
    COLORREF BkColor = 0xFFFFFF;
    COLORREF BorderColorLight = 0, BorderColorDark = 0;
    COLORREF BkMidColor = 0xFFFFFF, BkEndColor = 0xFFFFFF;
    int BkMode = 1;               // 1 transparent, 2 opaque
    int BkEffect = -1;            // -1 none, 0 ... 15 background types
    QString BkImage;
    int TextAlign = 0;            // 0 left, 1 center, 2 right, 3 justify
    int VertAlign = 3;            // 0 top, 1 middle, 2 bottom, 3 baseline
    int BorderStyle = 0;          // 0 none, 1 solid, 2 dashed, 3 dotted, 6 double
    int BorderWidth = 2;
    int BorderCollapse = 0;
    int Width = 0, Height = 0;
    int TextTransform = 0;        // 1 upper, 2 lower, 3 capitalise
    int Margin = 2;               // in tables: cell padding
    int Padding = 0;              // in tables: cell spacing
    int LinkKind = 0;             // 1 href, 2 msg
    QString LinkTarget;
};

// What lengths in ex, em and absolute units are measured against.
struct HtmlLengthContext {
    int dpi = 96;
    int fontHeight = 0;                 // text-metric height of the current font
    std::function<int()> exHeight;      // height of the extent of "x" in the current font
};

// strtol with base 0 (leading blanks, one sign, "0x" hex, leading "0" octal), saturated to int;
// *used receives the number of characters read (0 when there is no number).
int strToIntAuto(QStringView s, int *used = nullptr);
// The decimal number at the start of s (leading blanks and one sign allowed), 0 when none.
int leadingDecimal(QStringView s);

// Lengths are limited to +-MaxHtmlLength pixels.
constexpr int MaxHtmlLength = 1000000;
int ParseLength(QStringView v, int base, bool fontSizeMode, const HtmlLengthContext &ctx);
// The 169 colour names: CSS/SVG names without the "grey" spellings, and the system colour names.
const QHash<QString, COLORREF> &htmlColorTable();
COLORREF LookupColor(const QString &name, COLORREF def);
COLORREF ParseColor(QStringView v, COLORREF previous);
int ParseEffect(QStringView v, int previous, const HtmlLengthContext &ctx);

// Keyword readers shared by declarations and cell attributes; `current` is returned for unknown words.
int textAlignKeyword(QStringView v, int current);
int verticalAlignKeyword(QStringView v, int current);
int borderStyleKeyword(QStringView v, int current);
int fontWeightKeyword(QStringView v);
// Border width and style changes with their normalisation.
void setBorderWidth(_Struct_DrawStyle &s, int width);
void setBorderStyle(_Struct_DrawStyle &s, int style);

// The rule table: selector -> declarations.
class HtmlStyleSheet {
public:
    HtmlStyleSheet();   // the built-in sheet
    // Parses text into the rule table; an empty text gives the built-in sheet.
    void ParseStyleSheet(const QString &text = QString());
    void ApplyRule(const QString &selector, _Struct_DrawStyle &style, const HtmlLengthContext &ctx) const;
    bool hasRule(const QString &selector) const { return m_rules.contains(selector.toLower()); }
    QString rule(const QString &selector) const { return m_rules.value(selector.toLower()); }
    int ruleCount() const { return int(m_rules.size()); }

    static void ParseDeclarations(const QString &text, _Struct_DrawStyle &style, const HtmlLengthContext &ctx);
    static QString builtInText();

private:
    QHash<QString, QString> m_rules;
};

// Reads the value of a declaration from position p of text (p at the character after the name):
// blanks, then ":" with the blanks and ";" after it, then a double-quoted value or the text up to the
// next ";" or the end. Returns the value and moves p past it; no ":" gives an empty value.
QString readDeclarationValue(QStringView text, int &p);

} // namespace wdorn
