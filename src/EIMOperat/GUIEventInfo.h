#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMOperat/EIMEngineCodes.h"

namespace ns {
class Object;
}

// One pending request of the pending-request table (CEventProcess). A plain value: the table
// keeps its entries under its lock and hands out copies.
struct GUIEventInfo {
    int sys_iqID = 0;                  // iq id number: the key
    int sys_EventType = 0;             // event number reported for it
    double sys_tHappendTime = 0;       // when recorded or written (dispatch clock seconds); reset by Resume
    bool sys_bQueued = false;          // its stanza waits in the send queue: not late while logged in
    bool sys_bHasReply = false;        // the answer is in
    int sys_iMaxDelayTime = kMaxDelayRecordDefault;  // seconds until it times out
    bool sys_bDelInParam = true;       // kept with the record; nothing acts on it
    bool sys_bDelOutParam = true;      // kept with the record; nothing acts on it
    std::shared_ptr<ns::Object> in_pParam;   // request record
    std::uint8_t out_bExecStatus = 0;  // status to report
    int out_iErrorCode = 0;            // error code to report
    std::shared_ptr<ns::Object> out_pParam;  // result record
    std::string tmp_pParam;            // extra match key (room message response token); empty for none
};
