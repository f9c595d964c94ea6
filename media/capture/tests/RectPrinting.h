#pragma once
// How a failed check prints a rectangle: "(left, top, right, bottom)".

#include "core/ImageResize.h"

#include <ostream>

inline std::ostream& operator<<(std::ostream& out, const ZEV_Rect& r)
{
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
