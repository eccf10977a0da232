/*
 * Answers the "userInfo" key itself and leaves other keys to the base class.
 */
#include "app/Controllers/ZKUserInfoViewController.h"

ns::Value ZKUserInfoViewController::valueForKey(std::string_view key) const
{
    if (key == "userInfo") return userInfo_;
    return ZKProvisionalViewController::valueForKey(key);
}
