/*
 * Builds the partner company list from the children of `query`: a child named `list` supplies only
 * the version, and every other non-null child becomes a company, whatever its tag. The companies
 * gather in a local collection that is handed to the result after the loop.
 */
#include "EIMOperat/IqResultUn_GetList.h"

#include <memory>

#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/UnionRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"

void IqResultUn_GetList::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = ResultQuery(iqId, iq, userData);
    if (query == nullptr) return;
    std::shared_ptr<EIM_un_CompanyList> result;
    // Without children the result stays null, which differs from the empty company list that a
    // lone `list` child gives.
    if (!query->child.empty()) {
        result = std::make_shared<EIM_un_CompanyList>();
        EIM_un_CompanyList::Companies companies;
        for (const tagXmlNode* child : query->child) {
            if (child == nullptr) continue;
            if (child->name == "list") {
                if (auto ver = engine::attr(child, "ver")) result->setListVersion(*ver);
                continue;
            }
            auto company = std::make_shared<EIM_un_Company>();
            // `id` and `code` are taken even when empty, while an empty `name`, `num` or `ver`
            // leaves its field as constructed.
            if (auto id = engine::attr(child, "id")) company->setID(*id);
            if (auto code = engine::attr(child, "code")) company->setCode(*code);
            if (auto name = engine::attr(child, "name"); name && !name->empty()) company->setName(*name);
            if (auto num = engine::attr(child, "num"); num && !num->empty()) {
                company->setUserCount(engine::int32Value(*num));
            }
            if (auto ver = engine::attr(child, "ver"); ver && !ver->empty()) company->setVersion(*ver);
            companies.push_back(std::move(company));
        }
        result->setList(std::move(companies));
    }
    complete(iqId, std::move(result));
}
