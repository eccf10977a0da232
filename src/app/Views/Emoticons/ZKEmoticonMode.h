#pragma once

#include "platform/graphics/Geometry.h"

// The two sizes of the emoticon panels: the normal panel under the input bar and the big one
// that stands in for the keyboard while the broadcast composer exists. Every emoticon view reads
// the column that the app-wide big-keyboard switch selects at the moment it is built, laid out
// or posts; only the panel's own bubble offset and grid-area frame belong to the panel class.
struct ZKEmoticonMode {
    gfx::Rect gridAreaFrame;       // in the panel's container (width 0: the container's width)
    gfx::Rect pagedGridFrame;      // in the grid area
    gfx::Rect scrollFrame;         // in the paged grid (width/height 0: the paged grid's own)
    double cellSize;               // s, an emoticon's cell
    double gridWidth;              // W, the page's width for the column gaps
    double rowSpacing;             // r, between rows
    double emoticonSize;           // e, the emoticon bounds (0, 0, e, e)
    gfx::Rect bubblePictureFrame;  // the picture in the preview bubble, per emoticon
    gfx::Rect bubbleLabelFrame;    // the phrase under it
    double bubbleOffsetX;          // from the emoticon's x to the bubble's
    double separatorLength;        // the three lines along the grid area's top
    const char* highlightNotification;
    const char* pickNotification;
    const char* deleteNotification;
};

inline constexpr ZKEmoticonMode kZKEmoticonNormalMode{
    {0, 0, 0, 218},  {0, 1, 625, 218},   {0, 20, 625, 218},   28.8, 625, 18, 24,
    {25, 21, 30, 30}, {0, 50, 80, 20}, -26, 625,
    "EmoticonDidHighlighted", "EmoticonDidPicked", "backspaceDidPicked",
};

inline constexpr ZKEmoticonMode kZKEmoticonBigMode{
    {0, 0, 1024, 352}, {0, 1, 1024, 352}, {0, 40, 0, 0},       40, 1024, 26, 48,
    {17, 15, 46, 46},  {0, 61, 80, 20},  -20, 1024,
    "CSEmoticonDidHighlighted", "CSEmoticonDidPicked", "CSbackspaceDidPicked",
};

// The bubble's picture frame before any emoticon is shown, in the normal size.
inline constexpr gfx::Rect kZKEmoticonPreviewInitialPictureFrame{28, 20, 24, 24};

// Posted by the broadcast composer when it goes: every paged grid rebuilds its pages.
inline constexpr const char* kZKBigKeyboardDidDismiss = "BigKeyboardDidDismiss";

// The column the big-keyboard switch selects now.
const ZKEmoticonMode& currentEmoticonMode();
