#include "tests/updater/updater_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace updater_testing {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<TSvnHttpServer>& ServerSlot()
{
    static std::unique_ptr<TSvnHttpServer> server;
    return server;
}

std::string& SkipText()
{
    static std::string text;
    return text;
}

class TServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { ServerSlot().reset(); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new TServerEnvironment);

} // namespace

const fs::path& BaseTempFolder()
{
    static const fs::path folder = fs::temp_directory_path();
    return folder;
}

TSvnHttpServer* SharedServer()
{
    auto& server = ServerSlot();
    if (!server && SkipText().empty()) {
        SkipText() = TSvnHttpServer::MissingPrerequisites();
        if (SkipText().empty()) {
            auto started = std::make_unique<TSvnHttpServer>(BaseTempFolder());
            started->Start();
            server = std::move(started);
        }
    }
    return server.get();
}

std::string SkipReason()
{
    return SkipText();
}

TTempFolder::TTempFolder()
{
    if (const char* tmp = std::getenv("TMPDIR")) {
        savedTmp_ = tmp;
        hadTmp_ = true;
    }
    setenv("TMPDIR", path().c_str(), 1);
}

TTempFolder::~TTempFolder()
{
    if (hadTmp_) {
        setenv("TMPDIR", savedTmp_.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

QString TTempFolder::Q(const std::string& relative) const
{
    return QString::fromStdString((relative.empty() ? path() : path() / relative).string());
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> JournalEntries(const fs::path& journal)
{
    std::vector<std::string> entries;
    const std::string text = ReadText(journal);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\n\r", at);
        if (end == std::string::npos) {
            entries.push_back(text.substr(at));
            break;
        }
        entries.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return entries;
}

fs::path WriteScript(const fs::path& path, const std::string& body)
{
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << body;
    }
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

} // namespace updater_testing
