#pragma once
// What the record-format editor's two source files share: its tab pages and the property that
// names a column edit's caption.

namespace wdorn::editorpages {

// Tab pages of PageControlHDGS; the index counts every page, shown or not.
enum Page { PageZjTrkBj = 0, PageQssj, PageZzsj, PageThsc, PageZhangHao, PageSeparator, PageCmdOpt };

// The property of a column edit that holds the caption its refusals name.
inline constexpr char kColumnCaption[] = "columnCaption";

} // namespace wdorn::editorpages
