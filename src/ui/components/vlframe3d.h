#pragma once
// Bevel and frame helpers shared by the own controls.
#include "ui/components/syscolors.h"
#include <QRect>

class QPainter;

namespace wdorn {

enum TBevelCut { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };

// Draws `width` nested one-pixel frames from the outside in: left and top sides in topColor, right and
// bottom sides in bottomColor (drawn second, so they own the top-right and bottom-left corners).
// The rectangle shrinks by width on every side.
void Frame3D(QPainter &p, QRect &r, COLORREF topColor, COLORREF bottomColor, int width);

// A one-pixel frame just inside r (FrameRect).
void FrameRect(QPainter &p, const QRect &r, COLORREF color);

} // namespace wdorn
