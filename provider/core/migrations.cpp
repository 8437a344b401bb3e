#include "provider/core/database.h"

namespace provider {

// Append new steps at the end with the next version number; never change a released step.
const std::vector<Migration>& Migrations() {
    static const std::vector<Migration> migrations = {
        {1,
         "CREATE TABLE provider_info (name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
         "CREATE TABLE server_admins (sid TEXT PRIMARY KEY NOT NULL);"},
    };
    return migrations;
}

} // namespace provider
