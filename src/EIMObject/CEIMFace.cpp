/*
 * Generates the emoticon's field code from the list in the header.
 */
#include "EIMObject/CEIMFace.h"

NS_FIELDS_IMPL(CEIMFace, CEIMFace_FIELDS)
