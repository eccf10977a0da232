#pragma once

struct tagXmlNode;
class XServer;

// The parser of one kind of answer from a group server. A new one is made for each request
// and kept in the request's pending record; the stanza router hands it the iq result whose
// id names that record.
//
// Runs on the thread that parses the received bytes (the main thread). It reports through the
// server's event processor and keeps no state between calls.
class GSIQProcessorDelegate {
public:
    virtual ~GSIQProcessorDelegate() = default;

    // Reads the answer `iq` (of type "result") to the request pending under `eventID` and
    // finishes that request in `server`'s event processor, or leaves it to its time-out.
    virtual void IQCallbackIqNodeUserData(int eventID, const tagXmlNode* iq, XServer* server) = 0;
};
