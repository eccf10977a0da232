/*
 * Passes the MDContact field list to the platform macro that implements it.
 */
#include "MobileDevice/MDContact.h"

NS_FIELDS_IMPL(MDContact, MDContact_FIELDS)
