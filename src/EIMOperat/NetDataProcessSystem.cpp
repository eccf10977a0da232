// Pushed system messages and the server's service-stop order.
#include "EIMOperat/CNetDataProcess.h"

void CNetDataProcess::ProTavorStop_serviceUserData(tagXmlNode*, CEIMLoginInfo*) {}
void CNetDataProcess::ProTavorSysMsgUserData(tagXmlNode*, CEIMLoginInfo*) {}
