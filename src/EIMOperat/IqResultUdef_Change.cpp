/*
 * Completes the pending request without reading anything from the answer.
 */
#include "EIMOperat/IqResultUdef_Change.h"

void IqResultUdef_Change::OnResult(int iqId, tagXmlNode* /*iq*/, CEIMLoginInfo* /*userData*/)
{
    complete(iqId, nullptr);
}
