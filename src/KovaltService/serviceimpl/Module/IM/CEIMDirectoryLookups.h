#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CEIMCompany;
class CEIMDept;
class CEIMGroup;
class CEIMTitle;
class CEIMunCompany;

// Directory objects looked up by id across the own company and the partner companies (those
// the account data store holds), the loads of a unit's members and information, and a
// department's stored expanded state.

// The own company when the id is its ObjID, else the first partner company with it; null.
std::shared_ptr<CEIMCompany> companyWithCorpID(const std::string& corpID);
// The department (title) of that id in the own company, else in the first partner company
// that has one; null.
std::shared_ptr<CEIMDept> deptWithDeptID(const std::string& deptID);
std::shared_ptr<CEIMTitle> titleWithTitleID(const std::string& titleID);

// Asks the data store for the members of a contact group or a partner company.
void loadContacts(const std::shared_ptr<CEIMGroup>& group);
void loadContacts(const std::shared_ptr<CEIMunCompany>& company);
// A fresh request for the company's information: the own company and partner companies each
// ask for theirs; another kind of company does nothing.
void updateInformation(const CEIMCompany& company);
// The company's stored information (the data store's answer); -1 for another kind of company.
std::int32_t loadInformation(const CEIMCompany& company);

// Sets the department's expanded state and stores it for the department of its company.
void setIsExpendedAndSave(CEIMDept& dept, bool expanded);
