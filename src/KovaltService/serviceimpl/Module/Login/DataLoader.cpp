/*
 * Supplies the behaviour a loader inherits for whatever it does not override, and turns a class
 * name into a concrete loader.
 */
#include "KovaltService/serviceimpl/Module/Login/DataLoader.h"

#include "EIMObject/CEIMList.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/Login/SqliteLoader.h"
#include "KovaltService/serviceimpl/Module/Login/XMLLoader.h"

// Login::loadLoginInfo puts an empty list in place of this null.
std::shared_ptr<CEIMList> DataLoader::loadLoginList() { return nullptr; }
void DataLoader::appendLoginInfo(const CEIMLoginInfo&) {}
void DataLoader::removeLoginInfo(const CEIMLoginInfo&) {}
void DataLoader::updatePhotoInLoginInfo(const CEIMLoginInfo&) {}
void DataLoader::updateNameInLoginInfo(const CEIMLoginInfo&) {}
void DataLoader::updateNameAndPhotoInLoginInfo(const CEIMLoginInfo& info)
{
    // Both calls are virtual, so a loader that overrides just the single updates still gets its
    // own versions run here, as two separate steps.
    updateNameInLoginInfo(info);
    updatePhotoInLoginInfo(info);
}
void DataLoader::updateLoginRes(const CEIMLoginInfo&) {}
std::shared_ptr<SystemConfig> DataLoader::loadSystemConfig() { return nullptr; }
std::optional<std::string> DataLoader::querySystemConfig(std::int32_t) { return std::nullopt; }
void DataLoader::updateMSConfigvalue(std::int32_t, const std::string&) {}

std::unique_ptr<DataLoader> DataLoaderFactory::createDataLoader(std::string_view className)
{
    // The match is exact and case-sensitive: "sqliteloader" falls through to null, which Login
    // checks for before using its loader.
    if (className == "SqliteLoader") return std::make_unique<SqliteLoader>();
    if (className == "XMLLoader") return std::make_unique<XMLLoader>();
    if (className == "DataLoader") return std::make_unique<DataLoader>();
    return nullptr;
}
