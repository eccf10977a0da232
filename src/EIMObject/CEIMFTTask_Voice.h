/*
 * Adds play state and length to the transfer record it inherits.
 */
#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMFTTask.h"

// A voice-clip transfer.
class CEIMFTTask_Voice : public CEIMFTTask {
public:
    // Starts FileType as kFTFileVoice, for which faceForFileType gives 4.
    CEIMFTTask_Voice();

// TotalTime has 16 bits, so it holds at most 32767 seconds, about nine hours.
#define CEIMFTTask_Voice_FIELDS(F)                                  \
    F(std::int16_t, PlayStatus, 0, ns::Copy) /* 0 not yet played */ \
    F(std::int16_t, TotalTime, 0, ns::Copy) /* seconds */

    NS_FIELDS(CEIMFTTask_Voice, CEIMFTTask, CEIMFTTask_Voice_FIELDS)
};
