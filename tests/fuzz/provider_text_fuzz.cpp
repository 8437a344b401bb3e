// Text the provider takes from clients and from the programs it runs: a master server's
// address, URLs given a new host, and the ACME client's output. The first byte picks the parser.

#include "fuzz_input.h"

#include "provider/acme/acme_client_output.h"
#include "provider/replication/master_address.h"

#include <cctype>
#include <cstdlib>

namespace {

namespace replication = provider::replication;

void MasterServer(std::string_view text) {
    const auto address = replication::ParseMasterServer(text);
    if (!address) return;
    if (address->host.empty() || address->port == 0) std::abort();
    const std::string base = address->BaseUrl();
    const std::string sync = address->SyncUrl(std::string(text));
    if (sync.rfind(base + "/", 0) != 0) std::abort();
    // The repository part is escaped: nothing in it can reach the host or leave the sync path.
    if (sync.find_first_of("?#", base.size()) != std::string::npos) std::abort();
}

void Url(std::string_view text) {
    const std::size_t split = text.find('\n');
    const std::string_view url = text.substr(0, split);
    const std::string_view host = split == std::string_view::npos ? "master" : text.substr(split + 1);
    (void)replication::WithHost(url, host);
    const std::string path = replication::EncodeUrlPath(text);
    if (path.find_first_of("?# \r\n") != std::string::npos) std::abort();
    for (std::size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 1)) {
        if (at + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[at + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(path[at + 2]))) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text = fuzz::Text(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: MasterServer(text); break;
    case 1: Url(text); break;
    default: (void)provider::ParseAcmeClientOutput(text); break;
    }
    return 0;
}
