#pragma once

#include <span>
#include <string_view>

struct DBTableDef;

// The tables of the management database that its template holds, declared once as data in
// the form of DBSchema. The permission table is not among them: the upgrade chain creates it
// (MgtPubDB), so a fresh copy of the template runs that chain once. The template builder
// (tools/) and the tests read this table; nothing else creates these tables.
std::span<const DBTableDef> mgtPubTemplateTables();

// The schema version the management service brings its database to.
inline constexpr std::string_view kMgtPubDBVersion = "2.1.1";
