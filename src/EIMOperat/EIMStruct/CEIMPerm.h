#pragma once

#include "EIMObject/CEIMBase.h"

// The user's permissions from the "tavor:perm" answer (event 6): five flags, all off after
// construction. A copy carries every field.
//
// Ownership across threads: built by the answer's parser on an engine thread, handed over
// whole and not changed after the hand-over; holders read it, or change their own copy().
class CEIMPerm : public CEIMBase {
public:
#define CEIMPerm_FIELDS(F)                                                                     \
    F(bool, SMS_Allowed, false, ns::Copy) /* sms "allowed" */                                  \
    F(bool, SMS_Multi, false, ns::Copy) /* sms "multi" */                                      \
    F(bool, Telex_Allowed, false, ns::Copy) /* telex "allowed" */                              \
    F(bool, Union_Allowed, false, ns::Copy) /* union "allowed" */                              \
    F(bool, GroupCreateAllowed, false, ns::Copy) /* group_owner "allowed" */

    NS_FIELDS(CEIMPerm, CEIMBase, CEIMPerm_FIELDS)
};
