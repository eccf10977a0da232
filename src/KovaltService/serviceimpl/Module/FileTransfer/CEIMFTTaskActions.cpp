#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"

int reSend(CEIMFTTask& task) { return SharedSeam<FTTaskActions>::get()->reSend(task); }

std::optional<std::string> extraFilePathName(const CEIMFTTask& task)
{
    return SharedSeam<FTTaskActions>::get()->extraFilePathName(task);
}

void updateVoiceTaskPlayStatus(CEIMFTTask_Voice& task, std::int16_t playStatus)
{
    SharedSeam<FTTaskActions>::get()->updateVoiceTaskPlayStatus(task, playStatus);
}

// Provisional actions, until the transfer code installs its own.
std::shared_ptr<FTTaskActions> FTTaskActions::makeProvisional() { return std::make_shared<FTTaskActions>(); }
int FTTaskActions::reSend(CEIMFTTask&) { return 0; }
std::optional<std::string> FTTaskActions::extraFilePathName(const CEIMFTTask&) { return std::nullopt; }
void FTTaskActions::updateVoiceTaskPlayStatus(CEIMFTTask_Voice&, std::int16_t) {}
