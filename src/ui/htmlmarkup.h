#pragma once
// Reading the hint markup: entities and line ends, cutting the text into runs and tags, tag names and
// kinds, attributes, and the tag searches of tables. Pure functions on strings.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

namespace wdorn {

// One entry of the tag table: the kind and the style name the tag pushes (empty: element tag).
struct _Struct_TagProp {
    int Kind = 0;
    QString Value;
};

enum HtmlTagKind {
    tkNone = 0, tkBold = 1, tkItalic = 2, tkUnderline = 3, tkStrikeOut = 4, tkFont = 5, tkRule = 6,
    tkBreak = 7, tkTab = 8, tkLeft = 9, tkCenter = 10, tkRight = 11, tkJustify = 12, tkBaseline = 13,
    tkTop = 14, tkVCenter = 15, tkBottom = 16, tkBitmap = 17, tkIcon = 18, tkImageStrip = 19,
    tkString = 20, tkSheetRule = 21, tkSpan = 22, tkLink = 23
};

// The 13 entities in the order they are replaced.
const QList<QPair<QString, QString>> &htmlEntityTable();
// The 40 tag names.
const QHash<QString, _Struct_TagProp> &htmlTagTable();

// Entities (without case, in table order), carriage returns removed, line feeds to "<br>", tabs
// to "<t>". White space is kept as it is.
QString Preprocess(const QString &text);

// Reads the next piece from p: the text run before the next tag (an escaped "<" included) and the
// tag text, lower-cased (empty when there is none). p moves past both.
void readPiece(const QString &text, int &p, QString &run, QString &tag);

struct HtmlTag {
    QString name;          // without a leading "/"
    QString attributes;    // the rest, leading blanks removed
    bool closing = false;
    bool equalsAfterName = false;   // "br=3": an "=" straight after the name
    _Struct_TagProp prop;           // kind 0 when the name is not in the tag table
};
HtmlTag splitTag(const QString &tagText);

// Reads the next attribute of an attribute text from q; false when there is none left.
bool readAttribute(QStringView attributes, int &q, QString &name, QString &value);

// Position of the next tag text (such as "<table") at or after from, compared without case and
// skipping occurrences preceded by "<"; -1 when there is none.
int FindTag(QStringView text, QStringView tag, int from);
// The next occurrence of a tag at or after a position that only grows, searched again only when the
// position has passed the last one found, so that a scan over a text stays linear.
struct HtmlTagCursor {
    QStringView text;
    QStringView tag;
    int pos = -2;   // -2: not searched yet, -1: none left
    int at(int p);
};

// Matching ends (positions of "</table", "</tr", "</td"), or the text's length when there is none.
// A caller that finds the rows or cells of one text in order may pass its cursor of "<table" tags.
int findTableEnd(QStringView text, int tableStart);
int findRowEnd(QStringView text, int rowStart, HtmlTagCursor *tables = nullptr);
int findCellEnd(QStringView text, int cellStart, HtmlTagCursor *tables = nullptr);
// The tag text (lower-cased, without "<" and ">") of the tag that starts text.
QString leadingTagText(QStringView text);

} // namespace wdorn
