/*
 * Turns a database driver error into the service layer's error.
 */
#include "KovaltService/KSError.h"

#include "DatabaseMan/DBDriver/DBError.h"

KSError KSError::fromDBError(const DBError& error)
{
    return KSError{error.domain(), error.code, error.message};
}
