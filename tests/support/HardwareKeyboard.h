#pragma once

#include "platform/ui/SoftKeyboard.h"

namespace kvtest {

// A hardware keyboard attached (as the desktop window attaches it) or not, for the life of the
// object; the setting it found is put back at the end. Main thread only.
class HardwareKeyboard {
public:
    explicit HardwareKeyboard(bool attached) : before_(ui::SoftKeyboard::shared().isHardwareKeyboardAttached())
    {
        ui::SoftKeyboard::shared().setHardwareKeyboardAttached(attached);
    }
    ~HardwareKeyboard() { ui::SoftKeyboard::shared().setHardwareKeyboardAttached(before_); }
    HardwareKeyboard(const HardwareKeyboard&) = delete;
    HardwareKeyboard& operator=(const HardwareKeyboard&) = delete;

private:
    bool before_;
};

}  // namespace kvtest
