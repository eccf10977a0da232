/*
 * Turns the text of the answer's query/token element into the string record that completes the
 * request; an absent or empty token is handed to fail instead.
 */
#include "EIMOperat/IqResultGetToken.h"

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultGetToken::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    using Op = CXmlNodeOperat;
    const tagXmlNode* token = Op::XmlGetChildNodeTag(Op::XmlGetChildNodeTag(iq, "query"), "token");
    if (token == nullptr || !token->text || token->text->empty()) {
        fail(iqId, iq, userData);
        return;
    }
    complete(iqId, EIM_StringRecord::make(*token->text));
}
