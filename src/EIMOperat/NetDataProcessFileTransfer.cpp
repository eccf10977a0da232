// Pushed "tavor:ft" sets: file-transfer notices.
#include "EIMOperat/CNetDataProcess.h"

void CNetDataProcess::ProTavor_FRUserData(tagXmlNode*, CEIMLoginInfo*) {}
