/*
 * Lists the database schema as numbered SQL steps, each step being one string of
 * semicolon-separated statements. The vector is built once, on the first call, and every later
 * call returns the same object, so callers may keep the reference.
 */
#include "provider/core/database.h"

namespace provider {

// Append new steps at the end with the next version number; never change a released step.
const std::vector<Migration>& Migrations() {
    // Versions run from 1 to 6 in list order, so a new step takes 7. Names of users, groups, group
    // members, replicator values, jobs and ACME directories compare case-insensitively (COLLATE
    // NOCASE), so two names differing only in case collide on their keys. The position columns
    // carry list order, which the primary keys do not.
    static const std::vector<Migration> migrations = {
        {1,
         "CREATE TABLE provider_info (name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
         "CREATE TABLE server_admins (sid TEXT PRIMARY KEY NOT NULL);"},
        {2,
         "CREATE TABLE auth_users (name TEXT PRIMARY KEY NOT NULL COLLATE NOCASE, password_hash TEXT NOT NULL);"
         "CREATE TABLE auth_groups (name TEXT PRIMARY KEY NOT NULL COLLATE NOCASE);"
         "CREATE TABLE auth_group_members (group_name TEXT NOT NULL COLLATE NOCASE, position INTEGER NOT NULL,"
         " member_kind INTEGER NOT NULL, member_name TEXT NOT NULL COLLATE NOCASE,"
         " PRIMARY KEY (group_name, member_kind, member_name));"
         "CREATE TABLE auth_rules (auth_set INTEGER NOT NULL, repository TEXT NOT NULL, path TEXT NOT NULL,"
         " position INTEGER NOT NULL, account_kind INTEGER NOT NULL, account_name TEXT NOT NULL,"
         " access_level INTEGER NOT NULL);"
         "CREATE INDEX auth_rules_location ON auth_rules (auth_set, repository, path, position);"},
        {3, "CREATE TABLE auth_repository_sets (repository TEXT PRIMARY KEY NOT NULL, active_set INTEGER NOT NULL);"},
        {4,
         "CREATE TABLE repository_replication (repository TEXT PRIMARY KEY NOT NULL, enabled INTEGER NOT NULL);"
         "CREATE TABLE repository_replicators (repository TEXT NOT NULL, kind INTEGER NOT NULL,"
         " position INTEGER NOT NULL, value TEXT NOT NULL COLLATE NOCASE, PRIMARY KEY (repository, kind, value));"},
        {5,
         "CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
         " kind INTEGER NOT NULL, definition TEXT NOT NULL, encryption_password BLOB, credential_password BLOB,"
         " state INTEGER NOT NULL DEFAULT 0, last_status INTEGER NOT NULL DEFAULT 0,"
         " last_details TEXT NOT NULL DEFAULT '', handled_minute INTEGER NOT NULL);"
         "CREATE TABLE job_requests (id INTEGER PRIMARY KEY AUTOINCREMENT, job_id INTEGER NOT NULL);"
         "CREATE TABLE job_backups (job_id INTEGER NOT NULL, repository TEXT NOT NULL, path TEXT NOT NULL,"
         " created INTEGER NOT NULL, full INTEGER NOT NULL, PRIMARY KEY (job_id, path));"},
        {6, "CREATE TABLE acme_directories (name TEXT PRIMARY KEY NOT NULL COLLATE NOCASE, url TEXT NOT NULL,"
            " description TEXT NOT NULL);"},
    };
    return migrations;
}

} // namespace provider
