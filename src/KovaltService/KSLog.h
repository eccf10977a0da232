#pragma once

#include <string_view>

#include "platform/foundation/SystemLog.h"

// Writes one diagnostic line of the service layer to the system log, as "[KovaltService] text".
// Never pass a password, a hash or a message body.
inline void KSLogService(std::string_view text) { ns::logInfo("[KovaltService] {}", text); }
