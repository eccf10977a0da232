/*
 * Expands the field table of the full location record.
 */
#include "EIMObject/CEIMUserLocation.h"

NS_FIELDS_IMPL(CEIMUserLocation, CEIMUserLocation_FIELDS)
