#pragma once

#include "platform/foundation/Object.h"

struct tagXmlNode;
class XServer;

// Reads the iq sets a group server pushes. Only shared-file changes ("tavor:gs:ft") are acted
// on; they go straight to the group service's delegate as event type 23. No reply is sent.
// Runs on the parsing thread; keeps no state.
class GSIQProcessor : public ns::Object {
public:
    static constexpr int kSharedFileChangeType = 23;

    const char* className() const override { return "GSIQProcessor"; }

    void processIQNodeuserData(const tagXmlNode* iq, XServer* server);
    // Reads a pushed file change (the push's query) and hands it to the service's delegate:
    // without an error child a GSGroupSharedFileAction with status 0; with one, no record,
    // status 1 and the last condition recognised among the error's children (0 when none).
    void fileHandleWithNode(const tagXmlNode* query);
};
