/*
 * Generates the address card's field code from the list in the header.
 */
#include "EIMObject/CEIMCorpAddr.h"

NS_FIELDS_IMPL(CEIMCorpAddr, CEIMCorpAddr_FIELDS)
