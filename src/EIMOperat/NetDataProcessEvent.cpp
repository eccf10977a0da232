// Pushed "tavor:event" sets: group and management-application events.
#include "EIMOperat/CNetDataProcess.h"

void CNetDataProcess::ProTavorEventUserData(tagXmlNode*, CEIMLoginInfo*) {}
