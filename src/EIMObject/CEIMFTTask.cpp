/*
 * Generates the transfer's field code, with its file and recipient classes declared.
 */
#include "EIMObject/CEIMFTTask.h"

#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMToInfo.h"

NS_FIELDS_IMPL(CEIMFTTask, CEIMFTTask_FIELDS)
