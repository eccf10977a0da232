#pragma once

#include "EIMOperat/IqResultUpdateVCardPhote.h"

// Answer handler of the own-photo removal (event 97): answered exactly as the photo update is
// (a result completes it done without a record; an error fails it; other types are ignored).
// Parsing thread.
class IqResultDeleteVCardPhote final : public IqResultUpdateVCardPhote {};
