#pragma once

#include <memory>
#include <string>

class CEIMLoginInfo;

// Two flags the service attaches to a login record object. They are not fields of the record:
// a copy of the record does not carry them and the record does not store them.
//   autoLoginEIMServer: log this account in automatically (bit 4 of the stored option value).
//   gracefulLoginMode: passed to the engine's login start; cleared after a successful login.
bool autoLoginEIMServer(const CEIMLoginInfo& info);
void setautoLoginEIMServer(CEIMLoginInfo& info, bool value);
bool gracefulLoginMode(const CEIMLoginInfo& info);
void setgracefulLoginMode(CEIMLoginInfo& info, bool value);

// Sets autoLoginEIMServer on the record and has the login module store it with the history.
void updateATLoginESMode(const std::shared_ptr<CEIMLoginInfo>& info, bool autoLogin);
// Sets the record's securityCode and has the login module store it for its login name.
void updateSecurityCode(const std::shared_ptr<CEIMLoginInfo>& info, const std::string& code);
