/*
 * Passes the MDPhoneNumber field list to the platform macro that implements it.
 */
#include "MobileDevice/MDPhoneNumber.h"

NS_FIELDS_IMPL(MDPhoneNumber, MDPhoneNumber_FIELDS)
