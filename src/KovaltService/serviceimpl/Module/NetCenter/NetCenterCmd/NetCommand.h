#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"

class CEIMProcess;
class MGT_CProcess;

// One request of the service layer to the XMPP engine, run by the net center's excuteCmd:
// the net center sets the engine (and the management client) just before it calls excute().
// The command makes at most one engine request and answers only whether the engine accepted
// it (0 or more) or refused it (negative); the answer comes later as an engine event.
//
// The concrete commands (NetCmd_...) are generated from one table in NetCommands.h.
//
// Threads: a command is created, filled and executed by one thread, once.
// Ownership: the engine and the management client are not owned (the net center keeps both
// for the process); the observer is held weakly.
class NetCommand : public ns::Object {
public:
    // excute() of a command that runs before the net center gave it an engine: refused as the
    // engine refuses a request while it is not connected.
    static constexpr int kNoEngine = -20;

    const char* className() const override { return "NetCommand"; }

    CEIMProcess* eimProcess() const { return eimProcess_; }
    void seteimProcess(CEIMProcess* process) { eimProcess_ = process; }
    std::shared_ptr<MGT_CProcess> mgtProcess() const { return mgtProcess_.lock(); }
    void setmgtProcess(const std::shared_ptr<MGT_CProcess>& process) { mgtProcess_ = process; }

    // The optional completion target. Nothing reads these: a command never reports by itself.
    void setObserverselectorname(const std::shared_ptr<ns::Object>& observer, std::string selector,
                                 std::string notificationName);
    std::shared_ptr<ns::Object> observer() const { return observer_.lock(); }
    const std::string& selector() const { return selector_; }
    const std::string& notificationName() const { return notificationName_; }

    // Makes the command's engine request; returns the engine's result unchanged. The base
    // makes none and returns 0.
    [[nodiscard]] virtual int excute();

private:
    CEIMProcess* eimProcess_ = nullptr;
    std::weak_ptr<MGT_CProcess> mgtProcess_;
    std::weak_ptr<ns::Object> observer_;
    std::string selector_;
    std::string notificationName_;
};
