/*
 * Makes a slave's HTTPS requests to its master's replication listener with libcurl and turns the
 * answers into MasterInfo or a repository name. Each MasterClient call builds one Request. The
 * Request authenticates either with a client certificate or with Kerberos Negotiate, as chosen at
 * construction, and runs on a curl multi handle so that a wait can be cancelled. It collects at
 * most 64 KiB of body. Answers are "key=value" lines; a status other than 200, or missing or
 * malformed values, become a ProviderError carrying the master's own reason or a local one.
 */
#include "provider/replication/master_client.h"

#include "platform/base/hresult.h"
#include "platform/net/curl_library.h"
#include "provider/core/provider_error.h"
#include "provider/svn/names.h"

#include <gssapi/gssapi_krb5.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <optional>

namespace provider::replication {

namespace {

// Most body bytes kept; Collect stops the transfer beyond this.
constexpr std::size_t kMaxAnswer = 64 * 1024;
constexpr std::size_t kMaxUuid = 64;
constexpr std::size_t kMaxUrl = 2048;
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kRequestTimeoutSeconds = 30;
// The master answers a wait after 25 seconds at the latest.
constexpr long kWaitTimeoutSeconds = 60;
// How long each poll in Run waits before the cancel flag is checked again.
constexpr int kCancelCheckMilliseconds = 200;

// Local reasons for ProviderError; AnswerFailure uses the master's own reason instead when it
// gives one from 1 to 999.
constexpr std::uint32_t kReasonUnreachable = 2;
constexpr std::uint32_t kReasonNotAListener = 5;
constexpr std::uint32_t kReasonHandshake = 9;
constexpr std::uint32_t kReasonIdentity = 11;

// `status` stays 0 until Run reads the response code; `tooLong` is set when Collect refused data.
struct Answer {
    long status = 0;
    std::string body;
    bool tooLong = false;
};

// The deleters keep the library because every curl call goes through the loaded CurlLibrary.
struct CurlEasyFree {
    const platform::CurlLibrary* library;
    void operator()(CURL* handle) const { library->easy_cleanup(handle); }
};
struct CurlMultiFree {
    const platform::CurlLibrary* library;
    void operator()(CURLM* handle) const { library->multi_cleanup(handle); }
};

const platform::CurlLibrary& LoadCurl() {
    try {
        return platform::CurlLibrary::Get();
    } catch (const platform::CurlLibraryMissing& missing) {
        // Callers see a ProviderError instead of CurlLibraryMissing; the library's own text
        // becomes the details.
        throw ProviderError(WBEM_E_FAILED,
                            "No request can be made to the master server: the HTTPS client library is not installed.",
                            missing.what());
    }
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto& answer = *static_cast<Answer*>(target);
    const std::size_t bytes = size * count;
    // Returning fewer bytes than offered makes curl end with CURLE_WRITE_ERROR, which Run accepts
    // when `tooLong` is set. With 65000 bytes kept, a 1000-byte chunk exceeds 65536 and is dropped
    // whole.
    if (answer.body.size() + bytes > kMaxAnswer) {
        answer.tooLong = true;
        return 0;  // stops the transfer
    }
    answer.body.append(data, bytes);
    return bytes;
}

// Lines split on '\n', a trailing '\r' dropped; lines without '=' or starting with it are skipped,
// a value may hold '=', and emplace keeps a key's first value: "a=1\r\nb=x=y\na=2" gives a "1" and
// b "x=y".
std::map<std::string, std::string> KeyValues(const std::string& body) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const auto equals = line.find('='); equals != std::string::npos && equals > 0) {
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
        start = end + 1;
    }
    return values;
}

// The master as messages name it: 'host:port', an IPv6 address in brackets.
std::string MasterName(const MasterAddress& address) {
    const std::string url = address.BaseUrl();
    return "'" + url.substr(url.find("://") + 3) + "'";
}

template <class Number> std::optional<Number> ParseNumber(const std::string& text) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be consumed, so "12 " fails, and a value too big for `Number` fails
    // through the error code.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// Points GSS-API on this thread at a credential cache for the life of the object (nothing for an
// empty name), then back to the default.
class ThreadCredentialCache {
public:
    // gss_krb5_ccache_name sets this thread's default cache; the destructor's null name restores
    // the default.
    explicit ThreadCredentialCache(const std::string& name) : set_(!name.empty()) {
        OM_uint32 minor = 0;
        if (set_) gss_krb5_ccache_name(&minor, name.c_str(), nullptr);
    }
    ~ThreadCredentialCache() {
        OM_uint32 minor = 0;
        if (set_) gss_krb5_ccache_name(&minor, nullptr, nullptr);
    }
    ThreadCredentialCache(const ThreadCredentialCache&) = delete;
    ThreadCredentialCache& operator=(const ThreadCredentialCache&) = delete;

private:
    bool set_;
};

// One configured curl easy handle and its answer. curl keeps the addresses of `answer_` and
// `error_`, so both live as long as the handle.
class Request {
public:
    Request(const MasterAddress& address, const std::optional<ClientIdentity>& identity,
            const std::optional<HostCredential>& host, bool mutual, const std::string& url, long timeoutSeconds)
        : library_(LoadCurl()), address_(address), url_(url), easy_(nullptr, CurlEasyFree{&library_}) {
        easy_.reset(library_.easy_init());
        if (!easy_) throw ProviderError(WBEM_E_OUT_OF_MEMORY, "No HTTPS request can be made.");
        CURL* curl = easy_.get();
        library_.easy_setopt(curl, CURLOPT_URL, url_.c_str());
        // Only HTTPS is allowed and redirects are not followed. NOSIGNAL keeps curl from using
        // signals for its timeouts.
        library_.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        library_.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        library_.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        library_.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        library_.easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
        // Client certificate and key for TLS; the trust bundle path is kept for the `mutual`
        // branch.
        if (identity) {
            library_.easy_setopt(curl, CURLOPT_SSLCERTTYPE, "PEM");
            certificate_ = identity->certificatePem.string();
            key_ = identity->keyPem.string();
            trust_ = identity->trustBundle.string();
            library_.easy_setopt(curl, CURLOPT_SSLCERT, certificate_.c_str());
            library_.easy_setopt(curl, CURLOPT_SSLKEY, key_.c_str());
        }
        if (host) {
            // The ticket for HTTP/<configured host> is put in the cache before curl starts
            // Negotiate; the ":" user and password make curl use the cached credentials without a
            // user name.
            AcquireServiceTicket(*host, address.host);
            ccache_ = host->ccache;
            library_.easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_NEGOTIATE);
            library_.easy_setopt(curl, CURLOPT_USERPWD, ":");
        }
        if (mutual) {
            // The master's certificate is checked against the trust bundle alone (CAPATH cleared)
            // and must match the host name; without `mutual` neither check is made.
            library_.easy_setopt(curl, CURLOPT_CAINFO, trust_.c_str());
            library_.easy_setopt(curl, CURLOPT_CAPATH, nullptr);
            library_.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            library_.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        } else {
            library_.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
            library_.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        }
        library_.easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        library_.easy_setopt(curl, CURLOPT_WRITEDATA, &answer_);
        // curl writes its failure text here; TransferFailure prefers it to the generic code text.
        library_.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_);
    }

    // Runs the request; ends early (nothing returned) when `cancel` becomes true.
    std::optional<Answer> Run(const std::atomic<bool>* cancel) {
        // GSS-API takes the credential cache per thread; the request runs on this one.
        const ThreadCredentialCache credentials(ccache_);
        // A multi handle, unlike a single blocking call, lets the loop look at `cancel` between
        // polls.
        std::unique_ptr<CURLM, CurlMultiFree> multi(library_.multi_init(), CurlMultiFree{&library_});
        if (!multi || library_.multi_add_handle(multi.get(), easy_.get()) != CURLM_OK) {
            throw ProviderError(WBEM_E_OUT_OF_MEMORY, "No HTTPS request can be made.");
        }
        CURLcode result = CURLE_OK;
        // Each turn lets curl work, then drains its messages; a DONE message ends the loop with
        // its result, and `running` reaching 0 without one leaves CURLE_OK.
        for (bool done = false; !done;) {
            int running = 0;
            if (library_.multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg* message = library_.multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done || running == 0) break;
            if (cancel && cancel->load()) {
                // The easy handle is removed before the multi handle is freed at the end of scope.
                library_.multi_remove_handle(multi.get(), easy_.get());
                return std::nullopt;
            }
            library_.multi_poll(multi.get(), nullptr, 0, kCancelCheckMilliseconds, nullptr);
        }
        library_.multi_remove_handle(multi.get(), easy_.get());
        // A write error caused by the size limit is not a transfer failure; the caller sees
        // `tooLong` instead.
        if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && answer_.tooLong)) throw TransferFailure(result);
        // The status is read for every answer that arrives, error statuses included.
        library_.easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &answer_.status);
        return answer_;
    }

    const std::string& Url() const { return url_; }

private:
    std::string Master() const { return MasterName(address_); }

    ProviderError TransferFailure(CURLcode code) const {
        // The details always start with the URL.
        const std::string details = url_ + ": " + (error_[0] ? std::string(error_) : library_.easy_strerror(code));
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return ProviderError(WBEM_E_FAILED, "The master server " + Master() + " cannot be found.", details,
                                 kReasonUnreachable);
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            return ProviderError(WBEM_E_FAILED,
                                 "The master server " + Master() + " does not answer on its replication port.", details,
                                 kReasonUnreachable);
        case CURLE_SSL_CERTPROBLEM:
            return ProviderError(WBEM_E_FAILED, "This server's replication certificate or its key cannot be used.",
                                 details, kReasonIdentity);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return ProviderError(WBEM_E_FAILED,
                                 "The secure connection with the master server " + Master() +
                                     " failed: the servers do not trust each other's replication certificates.",
                                 details, kReasonHandshake);
        default:
            return ProviderError(WBEM_E_FAILED,
                                 "The master server " + Master() + " did not answer as a replication server does.",
                                 details, kReasonNotAListener);
        }
    }

    const platform::CurlLibrary& library_;
    MasterAddress address_;
    std::string url_, certificate_, key_, trust_, ccache_;
    std::unique_ptr<CURL, CurlEasyFree> easy_;
    Answer answer_;
    char error_[CURL_ERROR_SIZE] = {};
};

// The failure an answer other than success reports: the master's own reason and message, or
// reason 5 when it is not a replication listener's answer.
ProviderError AnswerFailure(const MasterAddress& address, const std::string& url, const Answer& answer) {
    // 401 means the listener refused the Negotiate exchange, so it counts as a handshake failure.
    if (answer.status == 401) {
        return ProviderError(WBEM_E_FAILED,
                             "The master server " + MasterName(address) +
                                 " did not accept this server's Kerberos host identity (Negotiate).",
                             url + ": HTTP status 401.", kReasonHandshake);
    }
    // A truncated body is not parsed, so its values are never trusted.
    const auto values = answer.tooLong ? std::map<std::string, std::string>{} : KeyValues(answer.body);
    const std::string details = url + ": HTTP status " + std::to_string(answer.status) + ".";
    if (const auto reason = values.find("reason"); reason != values.end()) {
        const auto number = ParseNumber<std::uint32_t>(reason->second);
        const auto message = values.find("message");
        // The master's reason is used only from 1 to 999; without a message a generic refusal text
        // stands in.
        if (number && *number > 0 && *number < 1000) {
            const std::string text = message != values.end() && !message->second.empty()
                                         ? message->second
                                         : "The master server " + MasterName(address) + " refused the request.";
            return ProviderError(WBEM_E_FAILED, "The master server " + MasterName(address) + " refused: " + text,
                                 details, *number);
        }
    }
    return ProviderError(WBEM_E_FAILED,
                         "The master server " + MasterName(address) + " did not answer as a replication server does.",
                         details, kReasonNotAListener);
}

// A master's answer ends up in role files, revision properties and the web server's
// configuration: only plain values are taken.
bool IsUuidText(const std::string& text) {
    // One to 64 characters, hex digits and '-' only.
    return !text.empty() && text.size() <= kMaxUuid &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
}

bool IsPlainUrl(const std::string& text) {
    // Only http or https, at most 2048 characters, and only printable ASCII without space, quotes,
    // backslash, angle brackets or backtick.
    if (text.size() > kMaxUrl || !(text.starts_with("https://") || text.starts_with("http://"))) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c > 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '<' && c != '>' && c != '`';
    });
}

MasterInfo ParseInfo(const MasterAddress& address, const std::string& url, const Answer& answer) {
    // Status 200 and a complete body are required; `uuid` and a numeric `youngest` must be
    // present.
    if (answer.status != 200 || answer.tooLong) throw AnswerFailure(address, url, answer);
    const auto values = KeyValues(answer.body);
    MasterInfo info;
    const auto uuid = values.find("uuid");
    const auto youngest = values.find("youngest");
    std::optional<std::uint64_t> number;
    if (uuid == values.end() || !IsUuidText(uuid->second) || youngest == values.end() ||
        !(number = ParseNumber<std::uint64_t>(youngest->second))) {
        throw AnswerFailure(address, url, answer);
    }
    info.uuid = uuid->second;
    info.youngest = *number;
    if (const auto generation = values.find("generation"); generation != values.end()) {
        // `generation` is optional; an unreadable value becomes 0.
        info.generation = ParseNumber<std::uint64_t>(generation->second).value_or(0);
    }
    if (const auto found = values.find("url"); found != values.end() && !found->second.empty()) {
        // An empty `url` is ignored; any other value must be a plain URL, or the whole answer is
        // refused.
        if (!IsPlainUrl(found->second)) throw AnswerFailure(address, url, answer);
        info.url = found->second;
    }
    return info;
}

} // namespace

MasterClient::MasterClient(MasterAddress address, ClientIdentity identity, bool mutual)
    : address_(std::move(address)), identity_(std::move(identity)), mutual_(mutual) {}

MasterClient::MasterClient(MasterAddress address, HostCredential host)
    : address_(std::move(address)), host_(std::move(host)) {}

MasterInfo MasterClient::Info(const std::string& repository) const {
    Request request(address_, identity_, host_, mutual_, address_.InfoUrl(repository), kRequestTimeoutSeconds);
    // Without a cancel flag Run never returns nothing, so the answer can be taken directly.
    return ParseInfo(address_, request.Url(), *request.Run(nullptr));
}

MasterInfo MasterClient::Wait(const std::string& repository, std::uint64_t after, std::uint64_t generation,
                              const std::atomic<bool>& cancel) const {
    Request request(address_, identity_, host_, mutual_, address_.WaitUrl(repository, after, generation),
                    kWaitTimeoutSeconds);
    const auto answer = request.Run(&cancel);
    // A cancelled wait surfaces as ProviderError::Cancelled, not as an empty result.
    if (!answer) throw ProviderError::Cancelled();
    return ParseInfo(address_, request.Url(), *answer);
}

std::string MasterClient::Find(const std::string& uuid) const {
    Request request(address_, identity_, host_, mutual_, address_.FindUrl(uuid), kRequestTimeoutSeconds);
    const Answer answer = *request.Run(nullptr);
    if (answer.status != 200 || answer.tooLong) throw AnswerFailure(address_, request.Url(), answer);
    const auto values = KeyValues(answer.body);
    const auto name = values.find("name");
    // An empty text from svn::CheckRepositoryName means the name is acceptable; any other name
    // refuses the answer.
    if (name == values.end() || !svn::CheckRepositoryName(name->second).empty()) {
        throw AnswerFailure(address_, request.Url(), answer);
    }
    return name->second;
}

} // namespace provider::replication
