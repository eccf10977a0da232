#pragma once

#include <memory>

#include "DatabaseMan/CMobileDBDelegate.h"
#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class CMobileDB;
class DatabaseDelegate;

// The process-wide database front: it owns the one CMobileDB on which every table operation is
// called. The real front becomes that object's delegate, passes its errors to its own delegate
// (the facade) and opens and closes the files.
//
// Provisional bodies: database() is a CMobileDB with no file open (every operation fails or
// reads nothing); the rest changes nothing, until the store's own code replaces this file.
class Database : public ns::Object, public CMobileDBDelegate {
public:
    Database();
    ~Database() override;
    const char* className() const override { return "Database"; }

    static std::shared_ptr<Database> sharedDatabase();
    static std::shared_ptr<Database> makeProvisional();

    // The one database object; lives as long as this front.
    virtual CMobileDB& database();
    // The receiver of DatabaseServiceError (not owned); the facade sets itself.
    virtual void setDelegate(DatabaseDelegate* delegate);
    virtual DatabaseDelegate* delegate();
    // Clears the database object's delegate and closes the user file.
    virtual void reset();

    void mobileDBerror(CMobileDB& db, const DBError& error) override;

private:
    std::unique_ptr<CMobileDB> database_;
};
