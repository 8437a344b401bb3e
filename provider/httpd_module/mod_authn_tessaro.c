/*
 * mod_authn_tessaro: two authentication providers for AuthBasicProvider that remember a
 * granted verdict for a short time in memory shared by every server process:
 *   "tessaro"         checks user name and password against a password file of the htpasswd
 *                     format (bcrypt hashes);
 *   "tessaro-system"  asks the system account checker (tessaro-authcheck, which runs PAM as
 *                     root) over its Unix socket; see provider/auth_checker/protocol.h.
 *
 *   AuthTessaroUserFile <path>        the password file (required where "tessaro" is used)
 *   AuthTessaroCheckerSocket <path>   the checker's socket (required where "tessaro-system" is)
 *   AuthTessaroCacheTimeout <seconds> how long a granted verdict is remembered; 0 turns the
 *                                     memory off (default 60, at most 3600)
 *   AuthTessaroCacheEntries <count>   server-wide number of remembered verdicts (default 4096)
 *
 * Each request exports AUTHN_TESSARO_CACHE = "hit", "miss" or "off" into the request's
 * environment, so a log format can show whether the password hash was checked.
 *
 * An unknown user costs one bcrypt check, like a known user with a wrong password, so that the
 * time of a refusal does not tell which user names exist.
 *
 * Safety rules of the verdict memory:
 * - the password file is read on every request, as the stock file provider does, so a deleted
 *   user is refused at once;
 * - an entry is found only by HMAC-SHA-256(secret, user, the hash stored for the user now,
 *   password): it records that this password matches this stored hash, which is a fact that does
 *   not change; a changed password changes the stored hash, so no earlier entry can be found for
 *   it and the old password is checked against the new hash at once;
 * - only a granted verdict is stored; a refusal or an error is never stored;
 * - the secret is random, made when the configuration is loaded, kept in process memory only
 *   (locked against swapping where allowed) and never written; the table is anonymous shared
 *   memory inherited by the server's processes, never a file;
 * - every (graceful or full) restart makes a new secret and a new, empty memory;
 * - any failure of the shared memory or its lock only means the hash is checked as usual.
 *
 * System accounts: the stored hash is root's secret, so the checker gives out a token instead:
 * an HMAC (with a secret of its own) over the account's password hash, lock, password age and
 * expiry fields. Before a remembered verdict is used, the checker is asked for the account's
 * token (a cheap question, no PAM) and refuses to give one for an account that is gone,
 * locked, expired or not allowed to log in; the entry is found by HMAC(user, token, password).
 * So a changed password, a lock or an expiry makes every earlier entry unreachable at once,
 * exactly as a changed bcrypt hash does. What the token cannot see (a PAM rule of another
 * kind, e.g. access by time of day) is bounded by the timeout.
 */

#include "apr_global_mutex.h"
#include "apr_lib.h"
#include "apr_md5.h"
#include "apr_shm.h"
#include "apr_strings.h"

/* httpd.h first: the other server headers rely on its types. */
#include "httpd.h"
#include "ap_provider.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"
#include "http_request.h"
#include "mod_auth.h"
#include "util_mutex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

module AP_MODULE_DECLARE_DATA authn_tessaro_module;

APLOG_USE_MODULE(authn_tessaro);

#define PROVIDER_NAME "tessaro"
#define SYSTEM_PROVIDER_NAME "tessaro-system"
/* Room for the checker's PAM time limit and its refusal delay. */
#define CHECKER_TIMEOUT_SECONDS 25
#define CHECKER_MAX_USER 256
#define CHECKER_MAX_PASSWORD 1024
#define CHECKER_MAX_PEER 64
#define CHECKER_MAX_ANSWER 255
#define TOKEN_PREFIX "checker-token:"
#define MUTEX_TYPE "authn-tessaro-cache"
#define CACHE_NOTE "AUTHN_TESSARO_CACHE"

#define DIGEST_LEN 32
#define KEY_LEN 32
#define WAYS 4

#define DEFAULT_TIMEOUT_SECONDS 60
#define MAX_TIMEOUT_SECONDS 3600
#define DEFAULT_ENTRIES 4096
#define MIN_ENTRIES 16
#define MAX_ENTRIES (1 << 20)
#define MAX_FILE_SIZE (64 * 1024 * 1024)
/* The cost the provider hashes passwords with. */
#define DUMMY_HASH_COST 10
#define DUMMY_HASH_SIZE 64

typedef struct {
    const char *user_file;
    const char *checker_socket;
    int timeout_seconds; /* -1: not set here */
} dir_config;

typedef struct {
    unsigned char digest[DIGEST_LEN];
    apr_int64_t verified_ns; /* monotonic clock */
    int used;
} cache_slot;

typedef struct {
    apr_uint32_t buckets; /* each of WAYS slots */
    cache_slot slots[];
} cache_table;

/* Set in the parent when the configuration is loaded; children inherit them through fork. */
static int configured_entries = DEFAULT_ENTRIES;
static unsigned char secret[KEY_LEN];
static cache_table *table;
static apr_global_mutex_t *table_mutex;
/* Checked for unknown users; made once, the verdict is never used. */
static char dummy_hash[DUMMY_HASH_SIZE];

static apr_int64_t monotonic_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (apr_int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static void put_length(unsigned char *out, apr_size_t length)
{
    out[0] = (unsigned char)(length >> 24);
    out[1] = (unsigned char)(length >> 16);
    out[2] = (unsigned char)(length >> 8);
    out[3] = (unsigned char)length;
}

/* HMAC over the length-prefixed user and stored hash followed by the password, so that no two
 * different triples give the same input. */
static int verdict_digest(apr_pool_t *pool, const char *user, const char *hash,
                          const char *password, unsigned char *digest)
{
    apr_size_t user_len = strlen(user), hash_len = strlen(hash), password_len = strlen(password);
    apr_size_t length = 4 + user_len + 4 + hash_len + password_len;
    unsigned char *input, *at;
    unsigned int digest_len = 0;
    int ok;

    if (user_len > 0xffffffffu || hash_len > 0xffffffffu || length > 0x7fffffffu) {
        return 0;
    }
    input = apr_palloc(pool, length);
    at = input;
    put_length(at, user_len);
    memcpy(at + 4, user, user_len);
    at += 4 + user_len;
    put_length(at, hash_len);
    memcpy(at + 4, hash, hash_len);
    at += 4 + hash_len;
    memcpy(at, password, password_len);
    ok = HMAC(EVP_sha256(), secret, KEY_LEN, input, length, digest, &digest_len) != NULL
        && digest_len == DIGEST_LEN;
    OPENSSL_cleanse(input, length);
    return ok;
}

static cache_slot *bucket_of(const unsigned char *digest)
{
    apr_uint32_t index = ((apr_uint32_t)digest[0] << 24) | ((apr_uint32_t)digest[1] << 16)
                       | ((apr_uint32_t)digest[2] << 8) | (apr_uint32_t)digest[3];
    return &table->slots[(apr_size_t)(index % table->buckets) * WAYS];
}

/* Each location judges the age by its own timeout. */
static int slot_valid(const cache_slot *slot, apr_int64_t now, apr_int64_t timeout_ns)
{
    return slot->used && slot->verified_ns <= now && now - slot->verified_ns < timeout_ns;
}

static int cache_lookup(request_rec *r, const unsigned char *digest, apr_int64_t timeout_ns)
{
    apr_int64_t now = monotonic_ns();
    cache_slot *bucket;
    int found = 0, way;
    apr_status_t rv = apr_global_mutex_lock(table_mutex);

    if (rv != APR_SUCCESS) {
        ap_log_rerror(APLOG_MARK, APLOG_WARNING, rv, r, "cannot lock the verdict cache");
        return 0;
    }
    bucket = bucket_of(digest);
    for (way = 0; way < WAYS && !found; ++way) {
        const cache_slot *slot = &bucket[way];
        found = slot_valid(slot, now, timeout_ns)
             && CRYPTO_memcmp(slot->digest, digest, DIGEST_LEN) == 0;
    }
    apr_global_mutex_unlock(table_mutex);
    return found;
}

static void cache_store(request_rec *r, const unsigned char *digest, apr_int64_t verified_ns)
{
    cache_slot *bucket, *target = NULL;
    int way;
    apr_status_t rv = apr_global_mutex_lock(table_mutex);

    if (rv != APR_SUCCESS) {
        ap_log_rerror(APLOG_MARK, APLOG_WARNING, rv, r, "cannot lock the verdict cache");
        return;
    }
    bucket = bucket_of(digest);
    /* The same key first, then an unused slot, else the oldest verdict. */
    for (way = 0; way < WAYS && !target; ++way) {
        if (bucket[way].used && CRYPTO_memcmp(bucket[way].digest, digest, DIGEST_LEN) == 0) {
            target = &bucket[way];
        }
    }
    for (way = 0; way < WAYS && !target; ++way) {
        if (!bucket[way].used) {
            target = &bucket[way];
        }
    }
    if (!target) {
        target = &bucket[0];
        for (way = 1; way < WAYS; ++way) {
            if (bucket[way].verified_ns < target->verified_ns) {
                target = &bucket[way];
            }
        }
    }
    memcpy(target->digest, digest, DIGEST_LEN);
    target->verified_ns = verified_ns;
    target->used = 1;
    apr_global_mutex_unlock(table_mutex);
}

/* Reads the whole password file into the request's pool. */
static authn_status read_user_file(request_rec *r, const char *path, char **content)
{
    struct stat st;
    char *buffer;
    apr_size_t done = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);

    if (fd < 0) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, APR_FROM_OS_ERROR(errno), r,
                      "cannot open the password file %s", path);
        return AUTH_GENERAL_ERROR;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_FILE_SIZE) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "the password file %s is not a readable regular file of at most %d bytes",
                      path, MAX_FILE_SIZE);
        close(fd);
        return AUTH_GENERAL_ERROR;
    }
    buffer = apr_palloc(r->pool, (apr_size_t)st.st_size + 1);
    while (done < (apr_size_t)st.st_size) {
        ssize_t got = read(fd, buffer + done, (apr_size_t)st.st_size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ap_log_rerror(APLOG_MARK, APLOG_ERR, APR_FROM_OS_ERROR(errno), r,
                          "cannot read the password file %s", path);
            close(fd);
            return AUTH_GENERAL_ERROR;
        }
        if (got == 0) {
            break; /* truncated while being read */
        }
        done += (apr_size_t)got;
    }
    close(fd);
    buffer[done] = '\0';
    *content = buffer;
    return AUTH_GRANTED;
}

/* Finds the hash stored for user: the field after the first ':' of the first line that starts
 * with "user:", up to the next ':' or the end of the line. Lines starting with '#' are comments. */
static const char *find_hash(char *content, const char *user)
{
    apr_size_t user_len = strlen(user);
    char *line = content;

    while (line && *line) {
        char *end = strchr(line, '\n');
        char *next = end ? end + 1 : NULL;
        if (end) {
            *end = '\0';
            if (end > line && end[-1] == '\r') {
                end[-1] = '\0';
            }
        }
        if (line[0] != '#' && strncmp(line, user, user_len) == 0 && line[user_len] == ':') {
            char *hash = line + user_len + 1;
            char *stop = strchr(hash, ':');
            if (stop) {
                *stop = '\0';
            }
            return hash;
        }
        line = next;
    }
    return NULL;
}

/* Whether the location remembers verdicts, and for how long. */
static int cache_in_use(const dir_config *conf, apr_int64_t *timeout_ns)
{
    int timeout_seconds = conf->timeout_seconds < 0 ? DEFAULT_TIMEOUT_SECONDS : conf->timeout_seconds;
    *timeout_ns = (apr_int64_t)timeout_seconds * 1000000000;
    return table != NULL && table_mutex != NULL && timeout_seconds > 0;
}

static authn_status check_password(request_rec *r, const char *user, const char *password)
{
    const dir_config *conf = ap_get_module_config(r->per_dir_config, &authn_tessaro_module);
    apr_int64_t timeout_ns;
    int cacheable = cache_in_use(conf, &timeout_ns);
    unsigned char digest[DIGEST_LEN];
    char *content = NULL;
    const char *hash;
    apr_int64_t verified_ns;
    authn_status status;

    if (!conf->user_file) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "AuthTessaroUserFile is not set for the provider " PROVIDER_NAME);
        return AUTH_GENERAL_ERROR;
    }
    status = read_user_file(r, conf->user_file, &content);
    if (status != AUTH_GRANTED) {
        return status;
    }
    hash = user[0] != '\0' ? find_hash(content, user) : NULL;
    if (!hash || hash[0] == '\0') {
        if (dummy_hash[0] != '\0') {
            (void)apr_password_validate(password, dummy_hash);
        }
        apr_table_setn(r->subprocess_env, CACHE_NOTE, cacheable ? "miss" : "off");
        return AUTH_USER_NOT_FOUND;
    }
    cacheable = cacheable && verdict_digest(r->pool, user, hash, password, digest);
    if (cacheable && cache_lookup(r, digest, timeout_ns)) {
        apr_table_setn(r->subprocess_env, CACHE_NOTE, "hit");
        return AUTH_GRANTED;
    }
    verified_ns = monotonic_ns();
    status = apr_password_validate(password, hash) == APR_SUCCESS ? AUTH_GRANTED : AUTH_DENIED;
    if (cacheable && status == AUTH_GRANTED) {
        cache_store(r, digest, verified_ns);
    }
    apr_table_setn(r->subprocess_env, CACHE_NOTE, cacheable ? "miss" : "off");
    return status;
}

/* A request as provider/auth_checker/protocol.h describes it. */
static int put_field(unsigned char *out, apr_size_t *at, const char *field, apr_size_t length)
{
    out[(*at)++] = (unsigned char)(length >> 8);
    out[(*at)++] = (unsigned char)length;
    memcpy(out + *at, field, length);
    *at += length;
    return 1;
}

static int write_all(int fd, const unsigned char *data, apr_size_t size)
{
    apr_size_t done = 0;
    while (done < size) {
        ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        done += (apr_size_t)n;
    }
    return 1;
}

/* Asks the checker; the answer line (without its newline) goes to answer. 0 when the checker
 * cannot be reached or gives no complete answer in time. */
static int ask_checker(request_rec *r, const char *socket_path, char kind, const char *user,
                       const char *password, char *answer)
{
    const char *peer = r->useragent_ip ? r->useragent_ip : "";
    apr_size_t user_len = strlen(user), password_len = strlen(password), peer_len = strlen(peer);
    unsigned char request[1 + 6 + CHECKER_MAX_USER + CHECKER_MAX_PASSWORD + CHECKER_MAX_PEER];
    apr_size_t at = 0, got = 0;
    struct sockaddr_un address;
    struct timeval timeout = {CHECKER_TIMEOUT_SECONDS, 0};
    int fd, ok;

    if (peer_len > CHECKER_MAX_PEER) {
        peer_len = 0;
    }
    if (strlen(socket_path) >= sizeof address.sun_path) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "the checker socket path %s is too long", socket_path);
        return 0;
    }
    request[at++] = (unsigned char)kind;
    put_field(request, &at, user, user_len);
    put_field(request, &at, password, password_len);
    put_field(request, &at, peer, peer_len);

    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, socket_path);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = fd >= 0
      && setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0
      && setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0
      && connect(fd, (struct sockaddr *)&address, sizeof address) == 0
      && write_all(fd, request, at);
    OPENSSL_cleanse(request, sizeof request);
    if (!ok) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, APR_FROM_OS_ERROR(errno), r,
                      "cannot ask the system account checker at %s", socket_path);
        if (fd >= 0) {
            close(fd);
        }
        return 0;
    }
    while (got < CHECKER_MAX_ANSWER) {
        ssize_t n = recv(fd, answer + got, CHECKER_MAX_ANSWER - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += (apr_size_t)n;
        if (memchr(answer, '\n', got)) {
            break;
        }
    }
    close(fd);
    answer[got] = '\0';
    if (!strchr(answer, '\n')) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "the system account checker at %s gave no answer",
                      socket_path);
        return 0;
    }
    *strchr(answer, '\n') = '\0';
    return 1;
}

/* The token of an "OK <64 hex digits>" answer, or NULL. */
static const char *granted_token(const char *answer)
{
    apr_size_t i;
    if (strncmp(answer, "OK ", 3) != 0 || strlen(answer + 3) != 64) {
        return NULL;
    }
    for (i = 3; answer[i]; ++i) {
        if (!apr_isxdigit(answer[i])) {
            return NULL;
        }
    }
    return answer + 3;
}

/* What the checker accepts; anything else is refused here without asking it. */
static int checkable(const char *user, const char *password)
{
    const unsigned char *c;
    apr_size_t user_len = strlen(user), password_len = strlen(password);
    if (user_len == 0 || user_len > CHECKER_MAX_USER || password_len == 0 || password_len > CHECKER_MAX_PASSWORD) {
        return 0;
    }
    for (c = (const unsigned char *)user; *c; ++c) {
        if (*c < 0x20 || *c == 0x7f || *c == '/' || *c == ':') {
            return 0;
        }
    }
    return 1;
}

static authn_status check_system_password(request_rec *r, const char *user, const char *password)
{
    const dir_config *conf = ap_get_module_config(r->per_dir_config, &authn_tessaro_module);
    apr_int64_t timeout_ns;
    int cacheable = cache_in_use(conf, &timeout_ns);
    unsigned char digest[DIGEST_LEN];
    char answer[CHECKER_MAX_ANSWER + 1];
    const char *token;
    apr_int64_t verified_ns;

    if (!conf->checker_socket) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "AuthTessaroCheckerSocket is not set for the provider " SYSTEM_PROVIDER_NAME);
        return AUTH_GENERAL_ERROR;
    }
    if (!checkable(user, password)) {
        apr_table_setn(r->subprocess_env, CACHE_NOTE, cacheable ? "miss" : "off");
        return AUTH_DENIED;
    }
    if (cacheable && ask_checker(r, conf->checker_socket, 'T', user, "", answer)
        && (token = granted_token(answer)) != NULL
        && verdict_digest(r->pool, user, apr_pstrcat(r->pool, TOKEN_PREFIX, token, NULL), password, digest)
        && cache_lookup(r, digest, timeout_ns)) {
        apr_table_setn(r->subprocess_env, CACHE_NOTE, "hit");
        return AUTH_GRANTED;
    }
    apr_table_setn(r->subprocess_env, CACHE_NOTE, cacheable ? "miss" : "off");
    verified_ns = monotonic_ns();
    if (!ask_checker(r, conf->checker_socket, 'C', user, password, answer)) {
        return AUTH_GENERAL_ERROR;
    }
    token = granted_token(answer);
    if (token) {
        if (cacheable
            && verdict_digest(r->pool, user, apr_pstrcat(r->pool, TOKEN_PREFIX, token, NULL), password, digest)) {
            cache_store(r, digest, verified_ns);
        }
        return AUTH_GRANTED;
    }
    if (strncmp(answer, "NO ", 3) == 0) {
        /* The checker's log has the details; the reason here ties the request to it. */
        ap_log_rerror(APLOG_MARK, APLOG_INFO, 0, r, "system account %s refused: %s", user, answer + 3);
        return strcmp(answer + 3, "unknown user") == 0 ? AUTH_USER_NOT_FOUND : AUTH_DENIED;
    }
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "the system account checker failed: %s", answer);
    return AUTH_GENERAL_ERROR;
}

static const authn_provider tessaro_provider = {
    &check_password,
    NULL, /* no realm hashes: the file holds one-way password hashes */
};

static const authn_provider tessaro_system_provider = {
    &check_system_password,
    NULL,
};

static void *create_dir_config(apr_pool_t *p, char *dir)
{
    dir_config *conf = apr_pcalloc(p, sizeof *conf);
    (void)dir;
    conf->timeout_seconds = -1;
    return conf;
}

static void *merge_dir_config(apr_pool_t *p, void *base_conf, void *add_conf)
{
    const dir_config *base = base_conf, *add = add_conf;
    dir_config *merged = apr_pcalloc(p, sizeof *merged);
    merged->user_file = add->user_file ? add->user_file : base->user_file;
    merged->checker_socket = add->checker_socket ? add->checker_socket : base->checker_socket;
    merged->timeout_seconds = add->timeout_seconds >= 0 ? add->timeout_seconds : base->timeout_seconds;
    return merged;
}

static int parse_count(const char *text, long low, long high, long *value)
{
    char *end = NULL;
    long parsed;
    if (!apr_isdigit(text[0])) {
        return 0;
    }
    errno = 0;
    parsed = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return 0;
    }
    *value = parsed;
    return 1;
}

static const char *set_timeout(cmd_parms *cmd, void *dconf, const char *arg)
{
    dir_config *conf = dconf;
    long value;
    if (!parse_count(arg, 0, MAX_TIMEOUT_SECONDS, &value)) {
        return apr_psprintf(cmd->pool, "%s takes a number of seconds from 0 to %d, not '%s'",
                            cmd->cmd->name, MAX_TIMEOUT_SECONDS, arg);
    }
    conf->timeout_seconds = (int)value;
    return NULL;
}

static const char *set_entries(cmd_parms *cmd, void *dconf, const char *arg)
{
    long value;
    const char *err = ap_check_cmd_context(cmd, GLOBAL_ONLY);
    (void)dconf;
    if (err) {
        return err;
    }
    if (!parse_count(arg, MIN_ENTRIES, MAX_ENTRIES, &value)) {
        return apr_psprintf(cmd->pool, "%s takes a count from %d to %d, not '%s'",
                            cmd->cmd->name, MIN_ENTRIES, MAX_ENTRIES, arg);
    }
    configured_entries = (int)value;
    return NULL;
}

static const command_rec commands[] = {
    AP_INIT_TAKE1("AuthTessaroUserFile", ap_set_file_slot,
                  (void *)APR_OFFSETOF(dir_config, user_file), OR_AUTHCFG,
                  "the password file (user:bcrypt hash per line)"),
    AP_INIT_TAKE1("AuthTessaroCheckerSocket", ap_set_file_slot,
                  (void *)APR_OFFSETOF(dir_config, checker_socket), OR_AUTHCFG,
                  "the Unix socket of the system account checker"),
    AP_INIT_TAKE1("AuthTessaroCacheTimeout", set_timeout, NULL, OR_AUTHCFG,
                  "seconds a granted password is remembered; 0 turns the memory off"),
    AP_INIT_TAKE1("AuthTessaroCacheEntries", set_entries, NULL, RSRC_CONF,
                  "number of granted passwords remembered by the whole server"),
    {NULL}
};

static apr_status_t forget_secret(void *unused)
{
    (void)unused;
    OPENSSL_cleanse(secret, sizeof secret);
    table = NULL;
    table_mutex = NULL;
    return APR_SUCCESS;
}

static int pre_config(apr_pool_t *pconf, apr_pool_t *plog, apr_pool_t *ptemp)
{
    (void)plog;
    (void)ptemp;
    configured_entries = DEFAULT_ENTRIES;
    return ap_mutex_register(pconf, MUTEX_TYPE, NULL, APR_LOCK_DEFAULT, 0) == APR_SUCCESS
        ? OK : HTTP_INTERNAL_SERVER_ERROR;
}

/* Only the time a check against it takes matters, so a fixed salt and password will do. */
static void make_dummy_hash(server_rec *s)
{
    static const unsigned char salt[16] = "tessaro-no-user";
    apr_status_t rv;
    if (dummy_hash[0] != '\0') {
        return;
    }
    rv = apr_bcrypt_encode("", DUMMY_HASH_COST, salt, sizeof salt, dummy_hash, sizeof dummy_hash);
    if (rv != APR_SUCCESS) {
        dummy_hash[0] = '\0';
        ap_log_error(APLOG_MARK, APLOG_WARNING, rv, s,
                     "no stand-in password hash; unknown users are refused faster than known ones");
    }
}

static int post_config(apr_pool_t *pconf, apr_pool_t *plog, apr_pool_t *ptemp, server_rec *s)
{
    apr_shm_t *shm = NULL;
    apr_size_t buckets = ((apr_size_t)configured_entries + WAYS - 1) / WAYS;
    apr_size_t size = sizeof(cache_table) + buckets * WAYS * sizeof(cache_slot);
    apr_status_t rv;
    (void)plog;
    (void)ptemp;

    /* The first pass only checks the configuration; the real one follows. */
    if (ap_state_query(AP_SQ_MAIN_STATE) == AP_SQ_MS_CREATE_PRE_CONFIG) {
        return OK;
    }
    make_dummy_hash(s);
    /* Dropped with this configuration generation: a restart starts empty with a new secret.
     * Registered first so that it runs last, after the mutex and the memory are gone. */
    apr_pool_cleanup_register(pconf, NULL, forget_secret, apr_pool_cleanup_null);
    table = NULL;
    table_mutex = NULL;

    rv = apr_generate_random_bytes(secret, sizeof secret);
    if (rv != APR_SUCCESS) {
        ap_log_error(APLOG_MARK, APLOG_ERR, rv, s,
                     "no random secret for the verdict cache; passwords are checked every time");
        return OK;
    }
    (void)mlock(secret, sizeof secret);

    /* Anonymous memory only: the cache must never reach a file. */
    rv = apr_shm_create(&shm, size, NULL, pconf);
    if (rv != APR_SUCCESS) {
        ap_log_error(APLOG_MARK, APLOG_WARNING, rv, s,
                     "no anonymous shared memory for the verdict cache; "
                     "passwords are checked every time");
        return OK;
    }
    rv = ap_global_mutex_create(&table_mutex, NULL, MUTEX_TYPE, NULL, s, pconf, 0);
    if (rv != APR_SUCCESS) {
        table_mutex = NULL;
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    table = apr_shm_baseaddr_get(shm);
    memset(table, 0, size);
    table->buckets = (apr_uint32_t)buckets;
    return OK;
}

static void child_init(apr_pool_t *p, server_rec *s)
{
    apr_status_t rv;
    if (!table_mutex) {
        return;
    }
    rv = apr_global_mutex_child_init(&table_mutex, apr_global_mutex_lockfile(table_mutex), p);
    if (rv != APR_SUCCESS) {
        ap_log_error(APLOG_MARK, APLOG_ERR, rv, s,
                     "cannot attach the verdict cache lock; this process checks every password");
        table_mutex = NULL;
    }
}

static void register_hooks(apr_pool_t *p)
{
    ap_register_auth_provider(p, AUTHN_PROVIDER_GROUP, PROVIDER_NAME, AUTHN_PROVIDER_VERSION,
                              &tessaro_provider, AP_AUTH_INTERNAL_PER_CONF);
    ap_register_auth_provider(p, AUTHN_PROVIDER_GROUP, SYSTEM_PROVIDER_NAME, AUTHN_PROVIDER_VERSION,
                              &tessaro_system_provider, AP_AUTH_INTERNAL_PER_CONF);
    ap_hook_pre_config(pre_config, NULL, NULL, APR_HOOK_MIDDLE);
    ap_hook_post_config(post_config, NULL, NULL, APR_HOOK_MIDDLE);
    ap_hook_child_init(child_init, NULL, NULL, APR_HOOK_MIDDLE);
}

module AP_MODULE_DECLARE_DATA authn_tessaro_module = {
    STANDARD20_MODULE_STUFF,
    create_dir_config,
    merge_dir_config,
    NULL,
    NULL,
    commands,
    register_hooks,
    AP_MODULE_FLAG_NONE,
};
