/*
 * Generates the file record's field code from the list in the header.
 */
#include "EIMObject/CEIMFile.h"

NS_FIELDS_IMPL(CEIMFile, CEIMFile_FIELDS)
