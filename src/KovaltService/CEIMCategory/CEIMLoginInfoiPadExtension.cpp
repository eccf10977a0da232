#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"

namespace {

constexpr const char* kAutoLoginKey = "autoLoginEIMServer";
constexpr const char* kGracefulKey = "gracefulLoginMode";

bool flag(const CEIMLoginInfo& info, const char* key)
{
    const ns::Value v = info.associatedValue(key);
    return v.isBool() && v.boolValue();
}

}  // namespace

bool autoLoginEIMServer(const CEIMLoginInfo& info) { return flag(info, kAutoLoginKey); }
void setautoLoginEIMServer(CEIMLoginInfo& info, bool value) { info.setAssociatedValue(kAutoLoginKey, ns::Value(value)); }
bool gracefulLoginMode(const CEIMLoginInfo& info) { return flag(info, kGracefulKey); }
void setgracefulLoginMode(CEIMLoginInfo& info, bool value) { info.setAssociatedValue(kGracefulKey, ns::Value(value)); }
