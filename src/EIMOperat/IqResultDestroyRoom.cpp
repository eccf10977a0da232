/*
 * Ends the request as done without reading the result's content.
 */
#include "EIMOperat/IqResultDestroyRoom.h"

void IqResultDestroyRoom::OnResult(int iqId, tagXmlNode* /*iq*/, CEIMLoginInfo* /*userData*/)
{
    complete(iqId, nullptr);
}
