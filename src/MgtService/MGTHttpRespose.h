#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// What every management operation hands its caller beside the transport code: `code`, the
// reply envelope's code (0 without an envelope; the transport code for the app counters), and
// `outParam`, the operation's result or null. `code` is atomic; `outParam` belongs to whoever
// holds the response.
class MGTHttpRespose : public ns::Object {
public:
    MGTHttpRespose() = default;
    MGTHttpRespose(std::int32_t code, ns::Value outParam)
    {
        setcode(code);
        setoutParam(std::move(outParam));
    }
    static std::shared_ptr<MGTHttpRespose> objectWithCodeoutParam(std::int32_t code, ns::Value outParam)
    {
        return std::make_shared<MGTHttpRespose>(code, std::move(outParam));
    }

#define MGTHttpRespose_FIELDS(F)                                                               \
    F(std::int32_t, code, 0, ns::Copy)                                                         \
    F(ns::Value, outParam, {}, ns::Share)
    NS_FIELDS(MGTHttpRespose, ns::Object, MGTHttpRespose_FIELDS)
};
