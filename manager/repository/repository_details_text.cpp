/*
 * Builds the Details page texts, with CR LF line breaks and a blank line between facts.
 * RepositoryInformationText adds only the optional fields that have values. Path and UUID carry
 * their separator after them, while later fields put it before them. The filesystem type, which is
 * always written, sits between the two kinds, so whichever fields are missing, no blank line leads
 * or trails.
 */
#include "manager/repository/repository_details_text.h"

#include "manager/client/display_format.h"
#include "manager/repository/repository_type_text.h"
#include "platform/base/text_format.h"

// Three facts, as RepositorySizeText writes them, so replacing one with the other keeps the same
// lines.
const char* const kRepositorySizePendingText =
    "Size:\tcalculating...\r\n\r\nSize on disk:\tcalculating...\r\n\r\nFiles on disk:\tcalculating...";

std::string RepositoryInformationText(const RemoteRepositoryInfo& info) {
    std::string text;
    if (info.path) text += platform::Format("Path:\t%s\r\n\r\n", info.path->c_str());
    if (info.uuid) text += platform::Format("UUID:\t%s\r\n\r\n", info.uuid->c_str());
    text += platform::Format("Filesystem type:\t%s", RepositoryTypeText(info.type).c_str());
    if (info.formatNumber) {
        text += platform::Format("\r\n\r\nFilesystem format:\t%d", static_cast<int>(*info.formatNumber));
    }
    if (info.compressionType) text += platform::Format("\r\n\r\nCompression:\t%s", info.compressionType->c_str());
    if (info.shardSize) {
        // A shard size below 1 counts as unsharded: 0 prints "Sharded: no" and nothing else about
        // shards.
        if (*info.shardSize < 1) {
            text += "\r\n\r\nSharded:\tno";
        } else {
            text += "\r\n\r\nSharded:\tyes";
            text += platform::Format("\r\n\r\nShard size:\t%d", static_cast<int>(*info.shardSize));
            // Missing counts print as 0; for example, no packed count and 40 total shards give
            // "0/40".
            text += platform::Format("\r\n\r\nShards packed:\t%d/%d", static_cast<int>(info.packedShards.value_or(0)),
                                     static_cast<int>(info.totalShards.value_or(0)));
        }
    }
    // The presence of the optional value is tested first, and its value then chooses the answer.
    if (info.logAddressing) text += platform::Format("\r\n\r\nLogical Addressing:\t%s", *info.logAddressing ? "yes" : "no");
    if (info.totalRevisions) {
        text += platform::Format("\r\n\r\nRevisions:\t%u", static_cast<unsigned>(*info.totalRevisions));
    }
    return text;
}

std::string RepositorySizeText(const RepositoryStorageStats& stats) {
    return platform::Format("Size:\t%s\r\n\r\nSize on disk:\t%s\r\n\r\nFiles on disk:\t%s Files, %s Folders",
                            FormatSizeWithBytes(stats.size).c_str(), FormatSizeWithBytes(stats.sizeOnDisk).c_str(),
                            FormatNumber(stats.totalFiles).c_str(), FormatNumber(stats.totalFolders).c_str());
}

std::string RepositorySizeFailureText(const std::string& reason) {
    // The failure's message goes on its own line under the heading.
    return platform::Format("Cannot get repository size information:\r\n%s", reason.c_str());
}
