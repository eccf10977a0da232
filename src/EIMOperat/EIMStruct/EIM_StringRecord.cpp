/*
 * Implements the single-text record and a factory that sets the text before any caller holds the
 * record.
 */
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"

#include <memory>
#include <utility>

NS_FIELDS_IMPL(EIM_StringRecord, EIM_StringRecord_FIELDS)

std::shared_ptr<EIM_StringRecord> EIM_StringRecord::make(std::string text)
{
    auto record = std::make_shared<EIM_StringRecord>();
    record->setText(std::move(text));
    return record;
}
