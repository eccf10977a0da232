#pragma once

#include "platform/foundation/Object.h"

// The group chat service as the net center sees it. The application never creates one, so the
// net center's reference stays null and its reset is an explicit no-op at the call site.
class GroupService : public ns::Object {
public:
    const char* className() const override { return "GroupService"; }
    virtual void reset() {}
};
