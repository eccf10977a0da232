#pragma once

#include "platform/graphics/Color.h"

// The shell's named colours.

// White at alpha 0.88.
gfx::Color KVTranslucentWhiteColor();
// #A6A6A6.
gfx::Color KVDarkGrayColor();
// #D1D1D1 (the information panel's background).
gfx::Color KVLightGrayColor();
// (213, 217, 222) opaque: the tint that greys an offline contact's avatar.
gfx::Color KVAvatarMaskColor();
