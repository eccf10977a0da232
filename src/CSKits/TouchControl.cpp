/*
 * Passes each tracking step to the delegate if one is set; begin and continue answer true
 * regardless, and an end without a touch goes unreported.
 */
#include "CSKits/TouchControl.h"

bool TouchControl::beginTrackingWithTouch(const ui::Touch& touch, const ui::Event*)
{
    if (delegate_) delegate_->touchBeginLocation(touch);
    return true;
}

bool TouchControl::continueTrackingWithTouch(const ui::Touch& touch, const ui::Event*)
{
    if (delegate_) delegate_->touchContinueLocation(touch);
    return true;
}

void TouchControl::endTrackingWithTouch(const ui::Touch* touch, const ui::Event*)
{
    if (delegate_ && touch) delegate_->touchEndLocation(*touch);
}
