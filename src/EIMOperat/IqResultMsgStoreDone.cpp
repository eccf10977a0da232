/*
 * Completes the pending request without a record, whatever the result holds.
 */
#include "EIMOperat/IqResultMsgStoreDone.h"

void IqResultMsgStoreDone::OnResult(int iqId, tagXmlNode* /*iq*/, CEIMLoginInfo* /*userData*/)
{
    complete(iqId, nullptr);
}
