// Pushed "tavor:sync" sets: directory change notices.
#include "EIMOperat/CNetDataProcess.h"

void CNetDataProcess::ProTavorSyncUserData(tagXmlNode*, CEIMLoginInfo*) {}
