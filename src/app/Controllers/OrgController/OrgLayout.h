#pragma once

// The sizes, fonts and row styles of the directory screens (the organisation tree, its
// breadcrumb header, the department list of the organisation tab and the picker's contact
// rows), declared once.

inline constexpr double kDeptViewHeight = 44;     // a department row and a breadcrumb slot
inline constexpr double kContactViewHeight = 70;  // a contact row
inline constexpr int kMaxLevel = 5;               // breadcrumb slots of the header
inline constexpr double kDeptFontSize = 16;
inline constexpr double kContactCountFontSize = 13;
inline constexpr double kContactCountTextWidth = 55;
inline constexpr double kContactNameFontSize = 14;
inline constexpr double kContactTitleFontSize = 13;
// The width of the directory's master column, which the rows and the header fill.
inline constexpr double kOrgColumnWidth = 328;

// The look of a row, handed down by the screen that owns it.
enum OrgRowStyle : unsigned {
    kOrgStyleTree = 10,       // the organisation tree: arrows, counts, signatures, avatar opens the card
    kOrgStylePicker = 11,     // the contact picker: presence, tinted when selected
    kOrgStylePickerBare = 12, // the contact picker of rooms: no presence, tinted when selected
    kOrgStylePopover = 13,    // the organisation tab's department list: dark rows
};
