// Pushed "tavor:msg" sets: notice deliveries.
#include "EIMOperat/CNetDataProcess.h"

void CNetDataProcess::RecvIQ_ProTavorMsgUserData(tagXmlNode*, CEIMLoginInfo*) {}
