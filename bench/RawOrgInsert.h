/*
 * Flattens a company object into five tables: the company row first, then departments, titles and
 * contacts, each contact followed at once by its title assignment. The lambdas give every row the
 * same cycle of bind by position, step and reset. The function begins and commits its own
 * transaction, so the caller must not have one open on the connection.
 */
#pragma once

// The floor of the organisation store: the company's rows written with the SQLite C API in one
// transaction, each statement prepared once, into a user database of the template's schema.
// Shared by the organisation-store benchmark and the sandbox login benchmark.

#include <sqlcipher/sqlite3.h>

#include <string>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"

// Inserts the company, its departments, titles, contacts and their title assignments into the
// open database `db`. Errors are not checked: the figure is the floor, not a store.
inline void rawInsertCompany(sqlite3* db, const CEIMLocCompany& c)
{
    auto prepare = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    };
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary string, such as
    // the parent id below, may die before the statement runs.
    auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    // A stepped statement takes no new bindings until it is reset. Reset keeps the old values, so
    // each loop binds every parameter again, or a row would inherit the previous one's.
    auto run = [](sqlite3_stmt* s) {
        sqlite3_step(s);
        sqlite3_reset(s);
    };
    // Without an explicit transaction each insert would commit on its own: 100 contacts would cost
    // 200 commits in the last loop alone.
    sqlite3_exec(db, "begin exclusive transaction", nullptr, nullptr, nullptr);
    sqlite3_stmt* company =
        prepare("insert into MU_Company(CompanyID, Code, FOrder, UserCount, OrgVersion) values(?, ?, ?, ?, ?)");
    text(company, 1, c.ObjID());
    text(company, 2, c.Code());
    sqlite3_bind_int(company, 3, c.FOrder());
    // The user counts are the figures the objects hold; nothing here derives them from the contact
    // rows.
    sqlite3_bind_int(company, 4, c.ContactCount());
    text(company, 5, c.OrgVersion());
    run(company);
    sqlite3_stmt* dept = prepare(
        "insert into MU_Dept(DeptID, CompanyID, ParentDeptID, Version, Name, UserCount, FOrder, Status, "
        "ExpandStatus) values(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < c.AllDeptList()->count(); ++i) {
        auto d = c.AllDeptList()->objectAtIndexAs<CEIMDept>(i);
        text(dept, 1, d->ObjID());
        text(dept, 2, c.ObjID());
        // An empty parent id is stored as the text "-1"; a parent such as "d7" is stored
        // unchanged.
        text(dept, 3, d->ParentDeptID().empty() ? std::string("-1") : d->ParentDeptID());
        text(dept, 4, d->Version());
        text(dept, 5, d->Name());
        sqlite3_bind_int(dept, 6, d->ContactCount());
        sqlite3_bind_int(dept, 7, d->FOrder());
        sqlite3_bind_int(dept, 8, d->Status());
        sqlite3_bind_int(dept, 9, d->IsExpended() ? 1 : 0);
        run(dept);
    }
    sqlite3_stmt* title = prepare(
        "insert into MU_Title(TitleID, CompanyID, Version, Name, UserCount, FOrder, Status) "
        "values(?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < c.TitleList()->count(); ++i) {
        auto t = c.TitleList()->objectAtIndexAs<CEIMTitle>(i);
        text(title, 1, t->ObjID());
        text(title, 2, c.ObjID());
        text(title, 3, t->Version());
        text(title, 4, t->Name());
        sqlite3_bind_int(title, 5, t->ContactCount());
        sqlite3_bind_int(title, 6, t->FOrder());
        sqlite3_bind_int(title, 7, t->Status());
        run(title);
    }
    sqlite3_stmt* person = prepare(
        "insert into MU_Contact(UserID, DeptID, CompanyID, Account, Name, Mobile, FOrder, Status, Keywords) "
        "values(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* assignment = prepare(
        "insert into MU_ContactTitle(UserID, DeptID, TitleID, CompanyID, TitleType) values(?, ?, ?, ?, ?)");
    for (int i = 0; i < c.ContactList()->count(); ++i) {
        auto p = c.ContactList()->objectAtIndexAs<CEIMContact>(i);
        // Both links are weak; the locked pointers keep their targets alive for this iteration.
        // Every contact must have a live department and title, since both are dereferenced below.
        const auto d = p->Dept().lock();
        const auto t = p->Title().lock();
        text(person, 1, p->ObjID());
        text(person, 2, d->ObjID());
        text(person, 3, c.ObjID());
        text(person, 4, p->Account());
        text(person, 5, p->Name());
        text(person, 6, p->Mobile());
        sqlite3_bind_int(person, 7, p->FOrder());
        sqlite3_bind_int(person, 8, p->Status());
        text(person, 9, p->Keywords());
        run(person);
        // One assignment per contact, with the same department id as the contact's own row.
        text(assignment, 1, p->ObjID());
        text(assignment, 2, d->ObjID());
        text(assignment, 3, t->ObjID());
        text(assignment, 4, c.ObjID());
        sqlite3_bind_int(assignment, 5, 1);
        run(assignment);
    }
    // Closing the connection with sqlite3_close fails while any statement is left unfinalized.
    for (sqlite3_stmt* s : {company, dept, title, person, assignment}) sqlite3_finalize(s);
    sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
}
