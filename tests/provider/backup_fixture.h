/*
 * Runs the provider inside the test process on a temporary root in test mode and connects to its
 * root\Tessaro namespace. Tests drive repositories and backups through helpers that build method
 * input objects and call ExecMethod, and they check results with the svnadmin and svnlook programs
 * run through Shell. GeneratedDump writes Subversion dump text that AddRevisions loads with
 * svnadmin load. ErrorOf turns a failed call into a CallError holding the HRESULT, the
 * ProbableReason and the Description of the error object. The constructor creates the provider
 * before connecting to it, and it derives the layout from the same root the provider was given.
 */
#pragma once

// The real provider in this process on a temporary root, with repositories of many revisions
// loaded from generated dump files, and the calls of the backup methods. Backup files live on
// the root's drive C: ("C:\Backups\..."), as the console addresses them.

#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace provider_test {

namespace wmi = platform::wmi;

/// A dump of `revisions` revisions: files added and changed in trunk, a property now and then,
/// and a branch copied from trunk every 50 revisions.
inline std::string GeneratedDump(int revisions, int firstRevision = 1) {
    // Builds a property block: "K <bytes>\n<key>\nV <bytes>\n<value>\n" for each pair, then
    // PROPS-END. For example, {"note", "revision 7"} gives "K 4\nnote\nV 10\nrevision
    // 7\nPROPS-END\n", and an empty list gives the 10 bytes "PROPS-END\n".
    auto props = [](const std::vector<std::pair<std::string, std::string>>& values) {
        std::string text;
        for (const auto& [key, value] : values) {
            text += "K " + std::to_string(key.size()) + "\n" + key + "\nV " + std::to_string(value.size()) + "\n" +
                    value + "\n";
        }
        return text + "PROPS-END\n";
    };
    std::string dump = "SVN-fs-dump-format-version: 2\n\n";
    for (int r = firstRevision; r < firstRevision + revisions; ++r) {
        char date[40];
        std::snprintf(date, sizeof date, "2024-01-%02dT%02d:%02d:%02d.000000Z", 1 + r / 3600 % 28, r / 60 % 24, r % 60,
                      r % 60);
        const std::string revProps =
            props({{"svn:author", "alice"}, {"svn:date", date}, {"svn:log", "Change " + std::to_string(r) + "."}});
        // A revision record has properties and no text, so its Prop-content-length and
        // Content-length are the same number.
        dump += "Revision-number: " + std::to_string(r) + "\nProp-content-length: " + std::to_string(revProps.size()) +
                "\nContent-length: " + std::to_string(revProps.size()) + "\n\n" + revProps + "\n";
        // Revision 1 only adds trunk and branches and then skips the file node. A load whose
        // firstRevision is above 1 relies on an earlier load having made these folders.
        if (r == 1) {
            for (const char* folder : {"trunk", "branches"}) {
                const std::string empty = props({});
                dump += std::string("Node-path: ") + folder + "\nNode-kind: dir\nNode-action: add\nProp-content-length: " +
                        std::to_string(empty.size()) + "\nContent-length: " + std::to_string(empty.size()) + "\n\n" +
                        empty + "\n\n";
            }
            continue;
        }
        // Every 50th revision also copies trunk, as of the revision before it, to branches/b<r>.
        // In a load from revision 1, revision 50 copies revision 49 to branches/b50.
        if (r % 50 == 0) {
            dump += "Node-path: branches/b" + std::to_string(r) + "\nNode-kind: dir\nNode-action: add\n" +
                    "Node-copyfrom-rev: " + std::to_string(r - 1) + "\nNode-copyfrom-path: trunk\n\n\n";
        }
        // Each file is chosen by r % 20 and holds r % 37 + 1 lines. For example, r = 27 writes
        // trunk/f7.txt with 28 lines, each "Line n of 27".
        const std::string file = "trunk/f" + std::to_string(r % 20) + ".txt";
        std::string text;
        for (int line = 0; line <= r % 37; ++line) text += "Line " + std::to_string(line) + " of " + std::to_string(r) + "\n";
        const bool add = r <= 21;  // each of the 20 files first appears in revisions 2 to 21
        // Properties are sent on every add and on each 7th revision. Otherwise the node has no
        // property block, and the Prop-content-length header is left out.
        const std::string nodeProps = add || r % 7 == 0 ? props({{"note", "revision " + std::to_string(r)}}) : "";
        dump += "Node-path: " + file + "\nNode-kind: file\nNode-action: " + (add ? "add" : "change") + "\n";
        if (!nodeProps.empty()) dump += "Prop-content-length: " + std::to_string(nodeProps.size()) + "\n";
        // Content-length counts the property block and the text together; the node ends with two
        // blank lines.
        dump += "Text-content-length: " + std::to_string(text.size()) + "\nContent-length: " +
                std::to_string(nodeProps.size() + text.size()) + "\n\n" + nodeProps + text + "\n\n";
    }
    return dump;
}

class BackupFixture : public testing::Test {
protected:
    BackupFixture() {
        provider::ProviderOptions options;
        // The provider's root sits inside the temporary folder, so everything it creates goes away
        // with temp_.
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
        layout_ = provider::Layout(options.root);
    }

    // Returns an empty input-parameter object for a method of the named class; the callers fill it
    // in with Put.
    wmi::Object In(const std::string& cls, const std::string& method) {
        return services_->GetClass(cls)->GetMethod(method).SpawnInParameters();
    }
    // The instance path keyed on Name, used as the ExecMethod target of per-repository methods
    // such as BackupRepository.
    static std::string PathOf(const std::string& name) { return "Tessaro_Repository.Name=\"" + name + "\""; }
    std::filesystem::path Folder(const std::string& name) const { return layout_.repositories / name; }
    /// The local file of a "C:\..." path.
    std::filesystem::path Local(const std::string& relative) const { return layout_.defaultDrive / relative; }

    /// A repository created by the provider and loaded with `revisions` generated revisions.
    void MakeRepository(const std::string& name, int revisions) {
        // The repository is created through the provider, and then revisions 1 to `revisions` are
        // loaded into it, so its youngest revision equals `revisions`.
        wmi::Object in = In("Tessaro_Repository", "Create");
        in.Put("Name", wmi::Value::String(name));
        services_->ExecMethod("Tessaro_Repository", "Create", in, {});
        AddRevisions(name, revisions, 1);
    }
    void AddRevisions(const std::string& name, int revisions, int first) {
        // The dump file is named after its first revision, so successive loads into the same test
        // each keep their own file.
        const auto dump = temp_.write("load-" + std::to_string(first) + ".dump", GeneratedDump(revisions, first));
        const Output load = Shell("svnadmin load -q " + Quote(Folder(name).string()) + " < " + Quote(dump.string()));
        // ASSERT_EQ ends only this helper on failure; the calling test carries on afterwards.
        ASSERT_EQ(load.status, 0) << load.text;
    }

    // Method 0 and no password by default. Returns the method's output object, while Restore
    // returns the object inside ReturnValue.
    wmi::Object Backup(const std::string& name, const std::string& file, std::uint32_t method = 0,
                       const std::optional<std::string>& password = std::nullopt) {
        wmi::Object in = In("Tessaro_Repository", "BackupRepository");
        in.Put("BackupPath", wmi::Value::String(file));
        in.Put("EncryptionMethod", wmi::Value::UInt32(method));
        if (password) in.Put("EncryptionPassword", wmi::Value::String(*password));
        return services_->ExecMethod(PathOf(name), "BackupRepository", in, {});
    }
    wmi::Object Restore(const std::string& name, const std::string& file,
                        const std::optional<std::string>& password = std::nullopt) {
        wmi::Object in = In("Tessaro_Repository", "RestoreRepository");
        in.Put("Name", wmi::Value::String(name));
        in.Put("BackupPath", wmi::Value::String(file));
        if (password) in.Put("EncryptionPassword", wmi::Value::String(*password));
        // The ReturnValue object describes the restored repository; the tests read its Name and
        // TotalRevisions.
        return services_->ExecMethod("Tessaro_Repository", "RestoreRepository", in, {}).Get("ReturnValue").GetObject();
    }

    // `range` is passed to svnadmin as written, for example "-r 0:203". An empty range dumps every
    // revision. The text is returned even when the status check fails.
    std::string Dump(const std::string& name, const std::string& range = "") {
        const Output dump = Shell("svnadmin dump -q " + range + " " + Quote(Folder(name).string()));
        EXPECT_EQ(dump.status, 0) << dump.text.substr(0, 2000);
        return dump.text;
    }
    void ExpectVerifies(const std::string& name) {
        const Output verify = Shell("svnadmin verify -q " + Quote(Folder(name).string()));
        EXPECT_EQ(verify.status, 0) << verify.text;
    }
    std::uint64_t Youngest(const std::string& name) {
        // svnlook prints the number with a newline, which stoull stops at; output that is not a
        // number makes stoull throw.
        return std::stoull(Shell("svnlook youngest " + Quote(Folder(name).string())).text);
    }

    /// The entries of the repositories root, work folders included.
    std::vector<std::string> RootEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(layout_.repositories)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no set order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
    provider::RootLayout layout_;
};

/// The code and probable reason of a failed call.
struct CallError {
    // S_OK, reason 0 and an empty description are also what ErrorOf returns when the call did not
    // fail.
    HRESULT code = S_OK;
    std::uint32_t reason = 0;
    std::string description;
};

// Only wmi::CallFailure is caught; any other exception leaves ErrorOf. The description starts as
// the exception's text and is replaced by the error object's Description when that property is not
// null.
inline CallError ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const wmi::CallFailure& failure) {
        CallError error{failure.Code(), 0, failure.what()};
        if (const auto& object = failure.ErrorObject()) {
            if (!object->IsNull("ProbableReason")) error.reason = object->Get("ProbableReason").GetUInt32();
            if (!object->IsNull("Description")) error.description = object->Get("Description").GetString();
        }
        return error;
    }
    ADD_FAILURE() << "the call succeeded";
    return {};
}

} // namespace provider_test
