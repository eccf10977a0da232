#pragma once

#include "KovaltService/serviceimpl/Module/FileTransfer/FTTaskUnit.h"

// The unit of a picture or voice clip: a plain task in the centre's first-in first-out upload
// or download queue.
class AIFTTask : public FTTaskUnit<QTask> {
public:
    using FTTaskUnit::FTTaskUnit;
    const char* className() const override { return "AIFTTask"; }
};
