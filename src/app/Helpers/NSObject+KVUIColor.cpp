/*
 * Builds the shell's shared colours anew on each call, from a white level, hex values or 0-255
 * channels divided by 255.
 */
#include "app/Helpers/NSObject+KVUIColor.h"

#include "platform/ui/categories/UIColorAdditions.h"

gfx::Color KVTranslucentWhiteColor() { return gfx::Color::white(1, 0.88); }

gfx::Color KVDarkGrayColor() { return UIColorAdditions::colorWithHex(0xA6A6A6); }

gfx::Color KVLightGrayColor() { return UIColorAdditions::colorWithHex(0xD1D1D1); }

gfx::Color KVAvatarMaskColor() { return gfx::Color::rgb(213 / 255.0, 217 / 255.0, 222 / 255.0, 1.0); }
