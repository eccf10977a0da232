#include "EIMOperat/IqResultOrg_GetDept.h"

void IqResultOrg_GetDept::IQCallbackIqNodeUserData(int /*iqId*/, tagXmlNode* /*node*/, CEIMLoginInfo* /*userData*/) {}
