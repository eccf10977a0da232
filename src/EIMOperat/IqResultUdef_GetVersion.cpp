/*
 * Takes the list version from the `contacts` element of the answer and completes the request with
 * it.
 */
#include "EIMOperat/IqResultUdef_GetVersion.h"

#include <memory>

#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultUdef_GetVersion::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    using Op = CXmlNodeOperat;
    const tagXmlNode* query = ResultQuery(iqId, iq, userData);
    if (query == nullptr) return;
    auto result = std::make_shared<EIM_Udef_ListVersion>();
    // Without a `ver` the record still goes out, so a completed request does not prove that a
    // version arrived.
    if (auto ver = engine::attr(Op::XmlGetChildNodeTag(query, "contacts"), "ver")) result->setVersion(*ver);
    complete(iqId, result);
}
