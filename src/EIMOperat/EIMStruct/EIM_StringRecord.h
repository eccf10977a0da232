#pragma once

#include <memory>
#include <string>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"

// A request or result record that is a single text, for example the comma-separated JIDs of a
// colleague presence poll (event 99), a partner company id (events 106 and 108), the path of an
// uploaded photo (event 96), a room JID (events 59-65), the waiting offline-message count
// (event 76, decimal text as the server wrote it). Copies its field (EIMOBJECT's convention).
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h).
class EIM_StringRecord : public EIMOBJECT {
public:
#define EIM_StringRecord_FIELDS(F) F(std::string, Text, {}, ns::Copy)

    NS_FIELDS(EIM_StringRecord, EIMOBJECT, EIM_StringRecord_FIELDS)

    // A new record holding `text`.
    static std::shared_ptr<EIM_StringRecord> make(std::string text);
};
