#pragma once

#include <memory>
#include <string>

#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/ParseOrgDeptData.h"

namespace threadstest {

// An organisation as the download delivers it: `depts` departments (four at the top, the others
// three to a parent), `people` contacts spread over them in company order, `titles` job titles.
// The second variant renames every department, title and contact and moves every contact to
// another department and title, as a download after a reorganisation does.
inline OrgDocument directoryDocument(int depts, int people, int titles, int variant)
{
    const std::string mark = variant ? " (new)" : "";
    OrgDocument doc;
    doc.complete = true;
    for (int t = 0; t < titles; ++t)
        doc.titles.push_back({"t" + std::to_string(t), "Title " + std::to_string(t) + mark, std::nullopt, t + 1});
    doc.titleElements = titles;
    for (int d = 0; d < depts; ++d) {
        OrgDocument::Dept dept;
        dept.i = "d" + std::to_string(d);
        dept.n = "Department " + std::to_string(d) + mark;
        dept.order = 1;
        doc.depts.push_back(std::move(dept));
    }
    for (int d = 0; d < depts; ++d) {
        if (d < 4) {
            doc.topDepts.push_back(static_cast<std::uint32_t>(d));
        } else {
            doc.depts[static_cast<std::size_t>((d - 4) / 3)].children.push_back(static_cast<std::uint32_t>(d));
        }
    }
    for (int p = 0; p < people; ++p) {
        OrgDocument::User user;
        user.i = "u" + std::to_string(p);
        user.n = "Employee " + std::to_string(p) + mark;
        user.a = "employee" + std::to_string(p);
        user.d = "d" + std::to_string(variant ? (p * 7 + 3) % depts : p % depts);
        user.t = "t" + std::to_string(variant ? (p + 1) % titles : p % titles);
        user.order = p + 1;
        doc.users.push_back(std::move(user));
    }
    return doc;
}

// Merges the document into the company as the download does (under the company's lock).
inline bool mergeDirectory(const OrgDocument& doc, const std::shared_ptr<CEIMLocCompany>& company)
{
    OrgParseUserData data;
    data.locCompany = company;
    return ParseOrgDeptData::MergeDocument(doc, data);
}

}  // namespace threadstest
