#include "KovaltService/serviceimpl/Module/Database/Database.h"

#include "DatabaseMan/CMobileDB.h"

// Provisional bodies, until the store's own code replaces this file.

Database::Database() : database_(std::make_unique<CMobileDB>()) {}
Database::~Database() = default;

std::shared_ptr<Database> Database::sharedDatabase() { return SharedSeam<Database>::get(); }
std::shared_ptr<Database> Database::makeProvisional() { return std::make_shared<Database>(); }

CMobileDB& Database::database() { return *database_; }
void Database::setDelegate(DatabaseDelegate*) {}
DatabaseDelegate* Database::delegate() { return nullptr; }
void Database::reset() {}
void Database::mobileDBerror(CMobileDB&, const DBError&) {}
