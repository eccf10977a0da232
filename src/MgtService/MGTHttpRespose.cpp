/*
 * Generates the response class's field code from its field list.
 */
#include "MgtService/MGTHttpRespose.h"

NS_FIELDS_IMPL(MGTHttpRespose, MGTHttpRespose_FIELDS)
