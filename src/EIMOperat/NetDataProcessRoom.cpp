// Inbound room messages and room members' presence.
#include "EIMOperat/CNetDataProcess.h"

void CNetDataProcess::ProcessMUCMessageUserData(tagXmlNode*, CEIMLoginInfo*) {}
void CNetDataProcess::ProcessMUCPresenceUserData(tagXmlNode*, CEIMLoginInfo*) {}
