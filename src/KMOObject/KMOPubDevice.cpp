/*
 * Supplies the out-of-line part of the two records from their header field lists.
 */
#include "KMOObject/KMOPubDevice.h"

NS_FIELDS_IMPL(KMOPubDeviceInfo, KMOPubDeviceInfo_FIELDS)
NS_FIELDS_IMPL(KMOPubPosition, KMOPubPosition_FIELDS)
