#pragma once

#include "platform/foundation/Object.h"

struct tagXmlNode;
class XServer;

// Reads the messages a group server sends: group messages (pushed, fetched from history, or
// the echo of the user's own send) and message errors. Runs on the parsing thread; keeps no
// state.
class GSMessageProcessor : public ns::Object {
public:
    static constexpr int kPushedMessageType = 5;

    const char* className() const override { return "GSMessageProcessor"; }

    // type "group": a GSGroupMessage; another member's message or a history one is posted as
    // event type 5, the user's own live message finishes the pending send whose extendID is
    // its `resp`. type "result": an error child fails the request its id names (the text after
    // the last "_"; an id without "_" is logged and dropped). Other types are ignored.
    void processMessageUserData(const tagXmlNode* message, XServer* server);
};
