#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"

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

void updateATLoginESMode(const std::shared_ptr<CEIMLoginInfo>& info, bool autoLogin)
{
    if (!info) return;
    setautoLoginEIMServer(*info, autoLogin);
    Login::sharedLogin()->updateAutoLoginEIMServerFlagForLoginInfo(info);
}

void updateSecurityCode(const std::shared_ptr<CEIMLoginInfo>& info, const std::string& code)
{
    if (!info) return;
    info->setsecurityCode(code);
    Login::sharedLogin()->updateSecurityCodeforLoginInfo(code, info);
}
