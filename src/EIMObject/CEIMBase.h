#pragma once

#include "platform/foundation/Object.h"

// Root of the IM model. Every model class declares its fields with NS_FIELDS (platform
// Object.h) and so follows one copy protocol: copy() makes a new object of the most-derived
// class with that class's defaults, then copies level by level from the root down, each
// level's fields in declaration order; scalars always, strings and objects only when the
// source holds one (a null leaves the copy's default), lists through their own copy, and
// back-references shared.
class CEIMBase : public ns::Object {
    NS_OBJECT(CEIMBase, ns::Object)
};
