/*
 * Completes the photo update with a null record, whatever the answer holds.
 */
#include "EIMOperat/IqResultUpdateVCardPhote.h"

void IqResultUpdateVCardPhote::OnResult(int iqId, tagXmlNode* /*iq*/, CEIMLoginInfo* /*userData*/)
{
    complete(iqId, nullptr);
}
