#pragma once

#include "KovaltService/serviceimpl/Module/FileTransfer/FTTaskUnit.h"

// The unit of an ordinary file: a task inside the package of its peer, room or group, in the
// centre's preemptive file queue. Its packageid is set by the centre.
class FileFTTask : public FTTaskUnit<QPackageTask> {
public:
    using FTTaskUnit::FTTaskUnit;
    const char* className() const override { return "FileFTTask"; }
};
