#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KovaltService/ServiceSeam.h"

class CEIMFTTask;
class CEIMFTTask_Voice;

// The actions of a transfer task that the messaging service calls. They belong to the
// transfer code, which installs its FTTaskActions at start-up; until then the provisional
// actions change nothing and answer 0 or nil.

// Sends a failed upload again: 1 when the local file is gone, 0 otherwise.
int reSend(CEIMFTTask& task);
// The local path of the task's file for the current account; nil when there is none.
std::optional<std::string> extraFilePathName(const CEIMFTTask& task);
// Stores a voice clip's play status in the database and in the object.
void updateVoiceTaskPlayStatus(CEIMFTTask_Voice& task, std::int16_t playStatus);

// The seam behind the three functions above.
class FTTaskActions {
public:
    virtual ~FTTaskActions() = default;
    static std::shared_ptr<FTTaskActions> makeProvisional();

    virtual int reSend(CEIMFTTask& task);
    virtual std::optional<std::string> extraFilePathName(const CEIMFTTask& task);
    virtual void updateVoiceTaskPlayStatus(CEIMFTTask_Voice& task, std::int16_t playStatus);
};
