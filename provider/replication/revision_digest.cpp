/*
 * Reduces one revision of a repository, reached through libsvn's RA layer, to two SHA-256 hex
 * digests: one of its changes and one of its revision properties. The constructor opens the RA
 * session, with the PKCS#12 client certificate and optional server-trust acceptance when
 * RemoteAccess is given, and the session stays open for every later call. Digest replays the
 * revision into a recording editor whose callbacks turn each change into a length-prefixed record.
 * It fetches and MD5-sums file texts whose checksum the editor did not supply, then hashes the
 * sorted records so the editor's drive order does not matter. Youngest and RevisionProperty query
 * the same session.
 */
#include "provider/replication/revision_digest.h"

#include "provider/backup/sealed_stream.h"
#include "provider/svn/libsvn_support.h"

#include <svn_auth.h>
#include <svn_checksum.h>
#include <svn_config.h>
#include <svn_delta.h>
#include <svn_dirent_uri.h>
#include <svn_hash.h>
#include <svn_pools.h>
#include <svn_props.h>
#include <svn_ra.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace provider::replication {

namespace {

// What a replayed revision changes, one record per change, each field length-prefixed so that
// no value can run into the next. Records are sorted before hashing: RA layers need not drive
// the editor in the same order.
struct Changes {
    // Each record is its fields as "<length>:<bytes>" joined together: Add({"delete", "a/b"})
    // gives "6:delete3:a/b".
    std::vector<std::string> records;
    // Files whose text changed; those whose checksum the editor did not give are fetched.
    std::map<std::string, std::string> texts;

    void Add(std::initializer_list<std::string_view> fields) {
        std::string record;
        for (const auto field : fields) {
            record += std::to_string(field.size());
            record += ':';
            record.append(field.data(), field.size());
        }
        records.push_back(std::move(record));
    }
};

// Allocated in the pool libsvn hands to the callback; the path is copied into that pool so it
// outlives the caller's string.
struct NodeBaton {
    Changes* changes;
    const char* path;
};

// An empty field means no copy source. Leading slashes are stripped so "/trunk" and "trunk" at
// revision 5 both give "trunk@5".
std::string CopySource(const char* path, svn_revnum_t revision) {
    if (!path || !SVN_IS_VALID_REVNUM(revision)) return {};
    std::string_view source(path);
    while (!source.empty() && source.front() == '/') source.remove_prefix(1);
    return std::string(source) + "@" + std::to_string(revision);
}

// Properties that only describe the node's entry in a working copy or the client; not content.
bool IsContentProperty(const char* name) {
    // Names starting with the entry or working-copy prefixes (svn:entry:, svn:wc:) are left out of
    // the digest.
    const std::string_view text(name);
    return !text.starts_with(SVN_PROP_ENTRY_PREFIX) && !text.starts_with(SVN_PROP_WC_PREFIX);
}

// libsvn calls the editor from C: nothing may throw through it.
template <typename Work>
svn_error_t* Guarded(Work&& work) {
    // Only std::exception is converted; its message becomes the text of the svn_error_t returned
    // to libsvn.
    try {
        work();
        return SVN_NO_ERROR;
    } catch (const std::exception& failure) {
        return svn_error_create(SVN_ERR_BASE, nullptr, failure.what());
    }
}

void* Node(Changes* changes, const char* path, apr_pool_t* pool) {
    auto* baton = static_cast<NodeBaton*>(apr_palloc(pool, sizeof(NodeBaton)));
    baton->changes = changes;
    baton->path = apr_pstrdup(pool, path);
    return baton;
}

// The edit baton is the Changes object, and the root node's path is empty.
svn_error_t* OpenRoot(void* edit, svn_revnum_t, apr_pool_t* pool, void** root) {
    *root = Node(static_cast<Changes*>(edit), "", pool);
    return SVN_NO_ERROR;
}

// A deletion is recorded by its path alone.
svn_error_t* DeleteEntry(const char* path, svn_revnum_t, void* parent, apr_pool_t*) {
    return Guarded([&] { static_cast<NodeBaton*>(parent)->changes->Add({"delete", path}); });
}

svn_error_t* AddDirectory(const char* path, void* parent, const char* copyPath, svn_revnum_t copyRevision,
                          apr_pool_t* pool, void** child) {
    Changes* changes = static_cast<NodeBaton*>(parent)->changes;
    *child = Node(changes, path, pool);
    // The child baton is set before the record is added, so libsvn gets a valid baton even when
    // recording fails.
    return Guarded([&] { changes->Add({"add-dir", path, CopySource(copyPath, copyRevision)}); });
}

// Used for both open_directory and open_file; opening records nothing, only the changes made under
// the node do.
svn_error_t* OpenNode(const char* path, void* parent, svn_revnum_t, apr_pool_t* pool, void** child) {
    *child = Node(static_cast<NodeBaton*>(parent)->changes, path, pool);
    return SVN_NO_ERROR;
}

svn_error_t* ChangeProperty(void* node, const char* name, const svn_string_t* value, apr_pool_t*) {
    // Non-content properties return before anything is recorded.
    if (!IsContentProperty(name)) return SVN_NO_ERROR;
    const auto* baton = static_cast<NodeBaton*>(node);
    return Guarded([&] {
        // A null value means the property was deleted.
        if (value) baton->changes->Add({"prop", baton->path, name, std::string_view(value->data, value->len)});
        else baton->changes->Add({"prop-delete", baton->path, name});
    });
}

svn_error_t* AddFile(const char* path, void* parent, const char* copyPath, svn_revnum_t copyRevision,
                     apr_pool_t* pool, void** child) {
    Changes* changes = static_cast<NodeBaton*>(parent)->changes;
    *child = Node(changes, path, pool);
    return Guarded([&] { changes->Add({"add-file", path, CopySource(copyPath, copyRevision)}); });
}

svn_error_t* ApplyTextDelta(void* file, const char*, apr_pool_t*, svn_txdelta_window_handler_t* handler,
                            void** handlerBaton) {
    // The windows depend on each side's storage; the text is compared by its checksum instead.
    *handler = svn_delta_noop_window_handler;
    *handlerBaton = nullptr;
    const auto* baton = static_cast<NodeBaton*>(file);
    // An empty checksum marks the file as one whose text is to be fetched; a second delta for the
    // same path keeps the existing entry.
    return Guarded([&] { baton->changes->texts.emplace(baton->path, std::string()); });
}

svn_error_t* CloseFile(void* file, const char* checksum, apr_pool_t*) {
    const auto* baton = static_cast<NodeBaton*>(file);
    return Guarded([&] {
        const auto text = baton->changes->texts.find(baton->path);
        // Only files that received a text delta have an entry, so a checksum without a text change
        // adds nothing; a null checksum leaves the entry empty for fetching later.
        if (text != baton->changes->texts.end() && checksum) text->second = checksum;
    });
}

// Starting from the default editor leaves every callback not set here (closing directories, absent
// nodes, closing the edit) doing nothing.
svn_delta_editor_t* RecordingEditor(apr_pool_t* pool) {
    svn_delta_editor_t* editor = svn_delta_default_editor(pool);
    editor->open_root = OpenRoot;
    editor->delete_entry = DeleteEntry;
    editor->add_directory = AddDirectory;
    editor->open_directory = OpenNode;
    editor->change_dir_prop = ChangeProperty;
    editor->add_file = AddFile;
    editor->open_file = OpenNode;
    editor->apply_textdelta = ApplyTextDelta;
    editor->change_file_prop = ChangeProperty;
    editor->close_file = CloseFile;
    return editor;
}

// Takes the records by value so sorting leaves the caller's order alone; each record is
// length-prefixed again, so record boundaries cannot shift between inputs.
std::string HashOf(std::vector<std::string> records) {
    std::sort(records.begin(), records.end());
    backup::Sha256 hash;
    for (const auto& record : records) {
        const std::string size = std::to_string(record.size()) + ":";
        hash.Update(size.data(), size.size());
        hash.Update(record.data(), record.size());
    }
    return hash.Hex();
}

// --- Authentication for an HTTPS master --------------------------------------------------------

svn_error_t* ClientCertificate(void** credentials, void** iteration, void* provider, apr_hash_t*, const char*,
                               apr_pool_t* pool) {
    // The PKCS#12 file path is handed over as the certificate file; may_save is FALSE so nothing
    // is stored.
    auto* certificate = static_cast<svn_auth_cred_ssl_client_cert_t*>(apr_pcalloc(pool, sizeof(svn_auth_cred_ssl_client_cert_t)));
    certificate->cert_file = apr_pstrdup(pool, static_cast<const RemoteAccess*>(provider)->identity.pkcs12.c_str());
    certificate->may_save = FALSE;
    *credentials = certificate;
    *iteration = nullptr;
    return SVN_NO_ERROR;
}

svn_error_t* ClientCertificatePassword(void** credentials, void** iteration, void* provider, apr_hash_t*, const char*,
                                       apr_pool_t* pool) {
    auto* password = static_cast<svn_auth_cred_ssl_client_cert_pw_t*>(apr_pcalloc(pool, sizeof(svn_auth_cred_ssl_client_cert_pw_t)));
    password->password = apr_pstrdup(pool, static_cast<const RemoteAccess*>(provider)->identity.pkcs12Password.c_str());
    password->may_save = FALSE;
    *credentials = password;
    *iteration = nullptr;
    return SVN_NO_ERROR;
}

// Without mutual authentication the master's certificate is not checked (the master checks
// this server's); with it, no provider accepts what the trust bundle did not.
svn_error_t* AcceptServer(void** credentials, void** iteration, void*, apr_hash_t* parameters, const char*,
                          apr_pool_t* pool) {
    // Accepts exactly the failures libsvn reports for the server certificate; this provider is
    // registered only when mutual is false.
    auto* trust = static_cast<svn_auth_cred_ssl_server_trust_t*>(apr_pcalloc(pool, sizeof(svn_auth_cred_ssl_server_trust_t)));
    const auto* failures = static_cast<const apr_uint32_t*>(svn_hash_gets(parameters, SVN_AUTH_PARAM_SSL_SERVER_FAILURES));
    trust->accepted_failures = failures ? *failures : 0;
    trust->may_save = FALSE;
    *credentials = trust;
    *iteration = nullptr;
    return SVN_NO_ERROR;
}

// The provider baton points at the Session's RemoteAccess, which must stay at one address for as
// long as the RA session lives.
svn_auth_provider_object_t* Provider(const char* kind, decltype(svn_auth_provider_t::first_credentials) first,
                                     const RemoteAccess* remote, apr_pool_t* pool) {
    auto* vtable = static_cast<svn_auth_provider_t*>(apr_pcalloc(pool, sizeof(svn_auth_provider_t)));
    vtable->cred_kind = kind;
    vtable->first_credentials = first;
    auto* object = static_cast<svn_auth_provider_object_t*>(apr_pcalloc(pool, sizeof(svn_auth_provider_object_t)));
    object->vtable = vtable;
    object->provider_baton = const_cast<RemoteAccess*>(remote);
    return object;
}

// "FILE:SECTION:OPTION=VALUE", as svnsync's --config-option takes it.
void ApplyOption(apr_hash_t* configs, const std::string& option, apr_pool_t* pool) {
    // "servers:global:opt=v" gives the file "servers", the section "global", the option "opt" and
    // the value "v"; text without two ':' and a later '=' is ignored.
    const auto first = option.find(':');
    const auto second = first == std::string::npos ? first : option.find(':', first + 1);
    const auto equals = second == std::string::npos ? second : option.find('=', second + 1);
    if (equals == std::string::npos) return;
    const std::string file = option.substr(0, first);
    svn_config_t* config = static_cast<svn_config_t*>(svn_hash_gets(configs, file.c_str()));
    // A file not yet in the hash gets a new empty configuration.
    if (!config) {
        svn::Check(svn_config_create2(&config, FALSE, FALSE, pool));
        svn_hash_sets(configs, apr_pstrdup(pool, file.c_str()), config);
    }
    svn_config_set(config, option.substr(first + 1, second - first - 1).c_str(),
                   option.substr(second + 1, equals - second - 1).c_str(), option.substr(equals + 1).c_str());
}

svn_error_t* CheckCancel(void* baton) {
    // An empty function never cancels.
    const auto& cancelled = *static_cast<const std::function<bool()>*>(baton);
    if (cancelled && cancelled()) return svn_error_create(SVN_ERR_CANCELLED, nullptr, "The operation was cancelled.");
    return SVN_NO_ERROR;
}

// A stream that only checksums what is written to it.
svn_error_t* ChecksumWrite(void* baton, const char* data, apr_size_t* length) {
    // The length is left as given, so every byte counts as written.
    return svn_checksum_update(static_cast<svn_checksum_ctx_t*>(baton), data, *length);
}

} // namespace

// The pool owns everything the RA session allocates and is freed with the Session.
struct RevisionDigester::Session {
    svn::Pool pool;
    std::optional<RemoteAccess> remote;
    std::function<bool()> cancelled;
    svn_ra_session_t* ra = nullptr;
};

RevisionDigester::RevisionDigester(const std::string& url, const std::optional<RemoteAccess>& remote,
                                   std::function<bool()> cancelled)
    : session_(std::make_unique<Session>()) {
    Session& session = *session_;
    session.remote = remote;
    session.cancelled = std::move(cancelled);
    apr_pool_t* pool = session.pool;
    // svn_ra_initialize runs once per process on a pool that is never freed.
    static std::once_flag initialized;
    std::call_once(initialized, [] {
        static svn::Pool forever;
        svn::Check(svn_ra_initialize(forever));
    });

    // Empty configurations for both categories mean that no user configuration files are read;
    // only the applied options count.
    apr_hash_t* configs = apr_hash_make(pool);
    for (const char* file : {SVN_CONFIG_CATEGORY_CONFIG, SVN_CONFIG_CATEGORY_SERVERS}) {
        svn_config_t* config = nullptr;
        svn::Check(svn_config_create2(&config, FALSE, FALSE, pool));
        svn_hash_sets(configs, file, config);
    }
    apr_array_header_t* providers = apr_array_make(pool, 3, sizeof(svn_auth_provider_object_t*));
    if (session.remote) {
        for (const auto& option : SvnConfigOptions(session.remote->identity, session.remote->mutual)) {
            ApplyOption(configs, option, pool);
        }
        const RemoteAccess* access = &*session.remote;
        APR_ARRAY_PUSH(providers, svn_auth_provider_object_t*) =
            Provider(SVN_AUTH_CRED_SSL_CLIENT_CERT, ClientCertificate, access, pool);
        APR_ARRAY_PUSH(providers, svn_auth_provider_object_t*) =
            Provider(SVN_AUTH_CRED_SSL_CLIENT_CERT_PW, ClientCertificatePassword, access, pool);
        if (!session.remote->mutual) {
            APR_ARRAY_PUSH(providers, svn_auth_provider_object_t*) =
                Provider(SVN_AUTH_CRED_SSL_SERVER_TRUST, AcceptServer, access, pool);
        }
    }
    svn_auth_baton_t* auth = nullptr;
    svn_auth_open(&auth, providers, pool);
    // Non-interactive with no auth cache: nothing prompts, and no credential is saved.
    svn_auth_set_parameter(auth, SVN_AUTH_PARAM_NON_INTERACTIVE, "");
    svn_auth_set_parameter(auth, SVN_AUTH_PARAM_NO_AUTH_CACHE, "");
    svn_auth_set_parameter(auth, SVN_AUTH_PARAM_CONFIG_CATEGORY_SERVERS,
                           svn_hash_gets(configs, SVN_CONFIG_CATEGORY_SERVERS));
    svn_auth_set_parameter(auth, SVN_AUTH_PARAM_CONFIG_CATEGORY_CONFIG,
                           svn_hash_gets(configs, SVN_CONFIG_CATEGORY_CONFIG));

    svn_ra_callbacks2_t* callbacks = nullptr;
    svn::Check(svn_ra_create_callbacks(&callbacks, pool));
    callbacks->auth_baton = auth;
    callbacks->cancel_func = CheckCancel;
    // The cancel baton is the address of the Session's cancelled function, which CheckCancel
    // reads.
    svn::Check(svn_ra_open5(&session.ra, nullptr, nullptr, url.c_str(), nullptr, callbacks, &session.cancelled,
                            configs, pool));
}

RevisionDigester::~RevisionDigester() = default;

std::uint64_t RevisionDigester::Youngest() {
    svn::Pool scratch;
    svn_revnum_t youngest = 0;
    svn::Check(svn_ra_get_latest_revnum(session_->ra, &youngest, scratch));
    return static_cast<std::uint64_t>(youngest);
}

RevisionDigest RevisionDigester::Digest(std::uint64_t number) {
    const auto revision = static_cast<svn_revnum_t>(number);
    svn::Pool scratch;
    Changes changes;
    // Deltas are requested so apply_textdelta runs for every changed text, which is how changed
    // files enter texts.
    svn::Check(svn_ra_replay(session_->ra, revision, 0, TRUE, RecordingEditor(scratch), &changes, scratch));
    // Files are visited in path order; a file without an editor checksum is streamed into an MD5
    // context and given its display checksum.
    for (auto& [path, checksum] : changes.texts) {
        if (checksum.empty()) {
            svn_checksum_ctx_t* context = svn_checksum_ctx_create(svn_checksum_md5, scratch);
            svn_stream_t* sink = svn_stream_create(context, scratch);
            svn_stream_set_write(sink, ChecksumWrite);
            svn::Check(svn_ra_get_file(session_->ra, path.c_str(), revision, sink, nullptr, nullptr, scratch));
            svn_checksum_t* result = nullptr;
            svn::Check(svn_checksum_final(&result, context, scratch));
            checksum = svn_checksum_to_cstring_display(result, scratch);
        }
        // Text records are added after the replay, one per changed file, with the checksum the
        // editor gave or the one just computed.
        changes.Add({"text", path, checksum});
    }

    apr_hash_t* properties = nullptr;
    svn::Check(svn_ra_rev_proplist(session_->ra, revision, &properties, scratch));
    std::vector<std::string> records;
    for (apr_hash_index_t* item = apr_hash_first(scratch, properties); item; item = apr_hash_next(item)) {
        const std::string name = static_cast<const char*>(apr_hash_this_key(item));
        // Properties under the svnsync prefix are left out of the property digest.
        if (name.starts_with(SVNSYNC_PROP_PREFIX)) continue;
        const auto* value = static_cast<const svn_string_t*>(apr_hash_this_val(item));
        // Each property record is the name's length, ':', the name, then the value's bytes; HashOf
        // prefixes the whole record with its length.
        records.push_back(std::to_string(name.size()) + ":" + name + std::string(value->data, value->len));
    }
    // The first digest covers the changes and text checksums; the second covers the revision
    // properties.
    return RevisionDigest{HashOf(std::move(changes.records)), HashOf(std::move(records))};
}

std::optional<std::string> RevisionDigester::RevisionProperty(std::uint64_t revision, const std::string& name) {
    svn::Pool scratch;
    svn_string_t* value = nullptr;
    svn::Check(svn_ra_rev_prop(session_->ra, static_cast<svn_revnum_t>(revision), name.c_str(), &value, scratch));
    // A null value means the revision has no property of that name.
    if (!value) return std::nullopt;
    return std::string(value->data, value->len);
}

std::string FileUrl(const std::filesystem::path& folder) {
    svn::Pool pool;
    const char* url = nullptr;
    svn::Check(svn_uri_get_file_url_from_dirent(&url, folder.c_str(), pool));
    return url;
}

} // namespace provider::replication
