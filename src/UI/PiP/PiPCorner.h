#pragma once

// The screen corner the picture-in-picture panel sits in.
enum class PiPCorner {
    BottomLeft,
    BottomRight,
    TopLeft,
    TopRight,
};

inline bool isLeft(PiPCorner corner)
{
    return corner == PiPCorner::BottomLeft || corner == PiPCorner::TopLeft;
}
inline bool isTop(PiPCorner corner)
{
    return corner == PiPCorner::TopLeft || corner == PiPCorner::TopRight;
}
