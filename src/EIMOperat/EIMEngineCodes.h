#pragma once

#include <cstdint>

#include "EIMOperat/EIMEvents.h"  // the event numbers

// The engine's numbers, declared once: states, connect types, return codes of the request and
// control methods, statuses and error codes of the events, and the maximum delays.

// Engine state (CGlbParam::EIMStatus).
enum : int {
    kEIMStatusClosed = 0,      // no session; the engine's threads end when they see it
    kEIMStatusOpen = 1,        // opened, not logged in (also after a failed login or a resume)
    kEIMStatusPaused = 2,      // connection dropped, parts paused
    kEIMStatusConnecting = 3,  // TCP connect under way
    kEIMStatusLoggingIn = 4,   // login exchange under way
    kEIMStatusLoggedIn = 5,
};

// Transport (CGlbParam::ConnectType).
enum : int {
    kConnectTypeHttp = 0,
    kConnectTypeHttps = 1,
    kConnectTypeTcp = 2,
};

// Whether transport `connectType` is the HTTP long-poll one, plain or over TLS.
constexpr bool isHttpConnectType(int connectType)
{
    return connectType == kConnectTypeHttp || connectType == kConnectTypeHttps;
}

// Return codes of the facade's methods and of the request methods (0 or more: accepted).
enum : int {
    kEIMAccepted = 0,
    kEIMMissingArgument = -1,   // a missing argument or part; a refused link test
    kEIMConnectNotStarted = -2, // the TCP connect could not start
    kEIMException = -10,        // an exception was caught inside the call
    kEIMWrongState = -20,       // the engine state does not allow the call
    kEIMUnencryptedRefused = -30, // plain HTTP while unencrypted transport is not allowed
    kEIMQueueFull = -40,        // the send queue holds its limit: nothing was recorded or sent
};

// Status of an event.
enum : int {
    kEventStatusDone = 0,
    kEventStatusFailed = 1,
    kEventStatusTimedOut = 2,
    kEventStatusNoContent = 3,  // answered without the expected content
};

// Error codes carried by events (other values: the server's own error code).
enum : int {
    kEventErrorNone = 0,
    kEventErrorUnusable = -1,            // an error answer without a usable code
    kEventErrorPaused = 1,               // failed by a pause, close or lost connection
    kEventErrorNoStreamId = 2,           // stream head without an id
    kEventErrorNotAuthorized = 3,
    kEventErrorServiceUnavailable = 4,
    kEventErrorServiceBusy = 5,
    kEventErrorServiceError = 6,
    kEventErrorRedirect = 7,             // go to other servers; the addresses come with it
    kEventErrorNotWritten = 10,          // the stanza could not be written
    kEventErrorConnectFailed = 11,       // no connection could be made: refused, unreachable, no such host
    kEventErrorNoStreamHead = 100,       // no stream head in time
};


// Maximum delays, in seconds, of pending requests.
enum : int {
    kMaxDelayPublic = 20,        // CGlbParam::PUB_EVENT_MAXDELAY after an open
    kMaxDelayDirectory = 30,     // CGlbParam::DEPT_EVENT_MAXDELAY after an open
    kMaxDelayUdef = 20,
    kMaxDelayVCard = 30,
    kMaxDelayStreamHead = 10,    // stream head, STARTTLS, web token
    kMaxDelayChatMessage = 5,    // chat and room messages
    kMaxDelayRecordDefault = 90, // a GUIEventInfo built without a delay
};

// Send-queue element kinds (CBufElement::_BufferType).
enum : int {
    kBufferTypeSUCMsg = 1,    // single-chat message: completed as sent once written
    kBufferTypeMUCMsg = 2,    // room message: waits for the server's echo
    kBufferTypeBroadcast = 3, // kept across a pause
    kBufferTypeOther = 4,     // dropped with its pending request on a pause
};

// Iq id numbers of writes that have no pending request.
enum : int {
    kIqIdNone = -1,              // TCP end of stream, close-push status over TCP
    kIqIdHttpTerminate = -100,   // HTTP end of session
    kIqIdHttpClosePush = -200,   // close-push status over HTTP
};
