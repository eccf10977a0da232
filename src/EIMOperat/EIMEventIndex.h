#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// How an event reaches the delegate.
enum class EIMEventPath {
    kPending,           // through the pending-request table (answer or time-out)
    kDirect,            // reported at once by the code that handles the stanza
    kPendingAndDirect,  // both, depending on who raises it
};

// Which maximum delay a pending event gets.
enum class EIMEventDelay {
    kNone,       // direct only
    kPublic,     // CGlbParam::PUB_EVENT_MAXDELAY (20 s after an open)
    kDirectory,  // CGlbParam::DEPT_EVENT_MAXDELAY (30 s after an open)
    kFive,       // 5 s (chat and room messages)
    kTen,        // 10 s (web token)
    kLogin,      // login steps: 10 s for the stream head and STARTTLS, public for the others
};

// One row of the index of every event number the engine reports.
struct EIMEventIndexEntry {
    std::int16_t number;
    EIMEventPath path;
    EIMEventDelay delay;
    std::string_view resultRecord;  // class name of the successful result; empty for none
};

// The whole index, in increasing event number. Numbers absent from it are never reported.
std::span<const EIMEventIndexEntry> EIMEventIndex();

// The row of `number`, or nullptr when the engine never reports that number.
const EIMEventIndexEntry* EIMEventIndexFind(std::int16_t number);

// The maximum delay in seconds of a pending event of `number` given the public and directory
// delays in force; 0 for direct-only events and unknown numbers. Login events (1) give the
// public delay (their 10 s steps name kMaxDelayStreamHead themselves).
int EIMEventMaxDelay(std::int16_t number, int publicDelay, int directoryDelay);
