/*
 * mod_tessaro_replication: the replication listener of a master server. Inside the listener's
 * virtual host it answers
 *
 *   GET /.halyx/info/<REPO>                         uuid=, youngest=, generation=, url=
 *   GET /.halyx/wait/<REPO>?after=N&generation=G    the same, once youngest > N or the generation
 *                                                   differs from G, at the latest after the limit
 *   GET /.halyx/find?uuid=<UUID>                    name= of the master with that UUID
 *
 * and admits requests below /.halyx/sync/<REPO>/ (served by mod_dav_svn) for reading only.
 * Everything else in the virtual host is a plain 404.
 *
 * Who may ask is decided by the client certificate's common name (mod_ssl verified it during the
 * handshake) or, with TessaroReplicationKerberos On, by the Kerberos host principal the client
 * authenticated as (Negotiate, mod_auth_gssapi), and the access file the provider writes:
 *
 *   schannel=1
 *   server=<cn>,<cn>,...
 *   realm=<REALM>
 *   hosts=<host>,<host>,...
 *   repository=<REPO>,<cn>,<cn>,...
 *   repository-hosts=<REPO>,<host>,<host>,...
 *
 * A common name is admitted for a repository when it is on the server line and on the
 * repository's line (compared without regard to case), and the repository's role file says
 * "master". A principal host/<fqdn>@<REALM> of the realm line is admitted the same way by the
 * hosts lines: a listed host with a dot is the fully qualified name, one without is the first
 * label of it (compared without regard to case). Refusals are a status with the body
 * "reason=<n>\nmessage=<text>\n".
 *
 * Directives (server configuration, i.e. inside the listener's virtual host):
 *   TessaroReplication On|Off
 *   TessaroReplicationAccessFile <path>
 *   TessaroReplicationRepositories <folder>   the repositories root
 *   TessaroRepositoryUrlBase <url>            a repository's public URL is <url>/<REPO>
 *   TessaroReplicationWaitLimit <seconds>     longest wait of /.halyx/wait (default 25)
 *   TessaroReplicationKerberos On|Off         clients without a certificate authenticate with
 *                                             Negotiate (the virtual host configures
 *                                             mod_auth_gssapi and "Require valid-user")
 *
 * The repository folders are writable by the web server's account, so nothing below them is
 * trusted: names are checked before any file is opened, every file is opened relative to its
 * folder without following symbolic links, and only regular files of bounded size are read.
 */

#include "apr_lib.h"
#include "apr_optional.h"
#include "apr_strings.h"

/* httpd.h first: the other server headers rely on its types. */
#include "httpd.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"
#include "http_protocol.h"
#include "http_request.h"
#include "mod_ssl.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

module AP_MODULE_DECLARE_DATA tessaro_replication_module;

APLOG_USE_MODULE(tessaro_replication);

#define PREFIX "/.halyx/"
#define SYNC_PREFIX "/.halyx/sync/"
#define DEFAULT_WAIT_SECONDS 25
#define MAX_WAIT_SECONDS 300
#define MAX_ACCESS_FILE_SIZE (1024 * 1024)
#define MAX_SMALL_FILE_SIZE 4096
#define MAX_NAME_LENGTH 200
#define MAX_UUID_LENGTH 64
#define CHANGE_AFTER_COMMIT_NS 1000000000LL

/* Probable reasons of the refusals (see the provider's replication design). */
#define REASON_NOT_FOUND 3
#define REASON_NOT_REPLICATOR 9
#define REASON_OFF 10

typedef struct {
    int enabled; /* -1: not set here */
    const char *access_file;
    const char *repositories;
    const char *url_base;
    int wait_seconds; /* -1: not set here */
    int kerberos;     /* -1: not set here */
} server_config;

/* Who asks: a certificate's common name or a host name of a Kerberos host principal. */
typedef struct {
    const char *cn;
    const char *host;
    int deferred; /* no certificate: the host is known once Negotiate authenticated it */
} client_id;

typedef struct {
    char uuid[MAX_UUID_LENGTH + 1];
    apr_uint64_t youngest;
    apr_uint64_t generation;
} repository_state;

static APR_OPTIONAL_FN_TYPE(ssl_var_lookup) *ssl_lookup;

/* ---------------------------------------------------------------------------------------------
 * Configuration
 */

static void *create_server_config(apr_pool_t *pool, server_rec *s)
{
    server_config *config = apr_pcalloc(pool, sizeof *config);
    (void)s;
    config->enabled = -1;
    config->wait_seconds = -1;
    config->kerberos = -1;
    return config;
}

static void *merge_server_config(apr_pool_t *pool, void *base_, void *add_)
{
    const server_config *base = base_, *add = add_;
    server_config *merged = apr_pcalloc(pool, sizeof *merged);
    merged->enabled = add->enabled != -1 ? add->enabled : base->enabled;
    merged->access_file = add->access_file ? add->access_file : base->access_file;
    merged->repositories = add->repositories ? add->repositories : base->repositories;
    merged->url_base = add->url_base ? add->url_base : base->url_base;
    merged->wait_seconds = add->wait_seconds != -1 ? add->wait_seconds : base->wait_seconds;
    merged->kerberos = add->kerberos != -1 ? add->kerberos : base->kerberos;
    return merged;
}

static server_config *config_of(const server_rec *s)
{
    return ap_get_module_config(s->module_config, &tessaro_replication_module);
}

static const char *set_enabled(cmd_parms *cmd, void *dir, int on)
{
    (void)dir;
    config_of(cmd->server)->enabled = on;
    return NULL;
}

static const char *set_kerberos(cmd_parms *cmd, void *dir, int on)
{
    (void)dir;
    config_of(cmd->server)->kerberos = on;
    return NULL;
}

static const char *set_path(cmd_parms *cmd, void *dir, const char *value)
{
    server_config *config = config_of(cmd->server);
    const char *path = ap_server_root_relative(cmd->pool, value);
    (void)dir;
    if (!path) return apr_pstrcat(cmd->pool, cmd->cmd->name, ": invalid path ", value, NULL);
    if (cmd->info == (void *)0) config->access_file = path;
    else config->repositories = path;
    return NULL;
}

static const char *set_url_base(cmd_parms *cmd, void *dir, const char *value)
{
    apr_size_t length = strlen(value);
    (void)dir;
    while (length > 0 && value[length - 1] == '/') --length;
    config_of(cmd->server)->url_base = apr_pstrmemdup(cmd->pool, value, length);
    return NULL;
}

static const char *set_wait(cmd_parms *cmd, void *dir, const char *value)
{
    char *end = NULL;
    long seconds = strtol(value, &end, 10);
    (void)dir;
    if (!*value || *end || seconds < 1 || seconds > MAX_WAIT_SECONDS) {
        return apr_psprintf(cmd->pool, "TessaroReplicationWaitLimit: use 1 to %d seconds", MAX_WAIT_SECONDS);
    }
    config_of(cmd->server)->wait_seconds = (int)seconds;
    return NULL;
}

static const command_rec commands[] = {
    AP_INIT_FLAG("TessaroReplication", set_enabled, NULL, RSRC_CONF,
                 "On: this virtual host is the replication listener"),
    AP_INIT_TAKE1("TessaroReplicationAccessFile", set_path, (void *)0, RSRC_CONF,
                  "the file saying who may replicate which repository"),
    AP_INIT_TAKE1("TessaroReplicationRepositories", set_path, (void *)1, RSRC_CONF,
                  "the repositories root"),
    AP_INIT_TAKE1("TessaroRepositoryUrlBase", set_url_base, NULL, RSRC_CONF,
                  "the URL the repositories are served under"),
    AP_INIT_TAKE1("TessaroReplicationWaitLimit", set_wait, NULL, RSRC_CONF,
                  "the longest wait for a change, in seconds"),
    AP_INIT_FLAG("TessaroReplicationKerberos", set_kerberos, NULL, RSRC_CONF,
                 "On: clients without a certificate authenticate as Kerberos host principals"),
    {NULL}
};

/* ---------------------------------------------------------------------------------------------
 * Names
 */

/* Length of the UTF-8 sequence of a non-ASCII character at `text`, 0 when it is malformed or
 * a C1 control character. */
static int utf8_sequence(const unsigned char *text, apr_size_t available)
{
    int length, i;
    unsigned int code;
    if (text[0] >= 0xc2 && text[0] <= 0xdf) { length = 2; code = text[0] & 0x1f; }
    else if (text[0] >= 0xe0 && text[0] <= 0xef) { length = 3; code = text[0] & 0x0f; }
    else if (text[0] >= 0xf0 && text[0] <= 0xf4) { length = 4; code = text[0] & 0x07; }
    else return 0;
    if ((apr_size_t)length > available) return 0;
    for (i = 1; i < length; ++i) {
        if ((text[i] & 0xc0) != 0x80) return 0;
        code = (code << 6) | (text[i] & 0x3f);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff))) return 0;
    if (code >= 0xd800 && code <= 0xdfff) return 0;
    if (code >= 0x80 && code <= 0x9f) return 0;
    return length;
}

/* A repository name: ASCII letters and digits, '-', '.', '_' and non-ASCII UTF-8 characters;
 * not starting with '.' or '-', not ending with '.'. Everything else (separators, "..",
 * control characters, malformed UTF-8) is refused before any file is touched. */
static int valid_repository_name(const char *name)
{
    const unsigned char *at = (const unsigned char *)name;
    apr_size_t length = strlen(name), i = 0;
    if (length == 0 || length > MAX_NAME_LENGTH) return 0;
    if (name[0] == '.' || name[0] == '-' || name[length - 1] == '.') return 0;
    while (i < length) {
        if (at[i] < 0x80) {
            if (!apr_isalnum(at[i]) && at[i] != '-' && at[i] != '.' && at[i] != '_') return 0;
            ++i;
        } else {
            int sequence = utf8_sequence(at + i, length - i);
            if (sequence == 0) return 0;
            i += (apr_size_t)sequence;
        }
    }
    return 1;
}

static int valid_uuid(const char *uuid)
{
    apr_size_t length = strlen(uuid), i;
    if (length == 0 || length > MAX_UUID_LENGTH) return 0;
    for (i = 0; i < length; ++i) {
        if (!apr_isxdigit(uuid[i]) && uuid[i] != '-') return 0;
    }
    return 1;
}

/* ---------------------------------------------------------------------------------------------
 * The access file, re-read when it changes
 */

static struct {
    pthread_mutex_t lock;
    char *path;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    char *text; /* malloc'd; NULL: none read yet */
} access_cache = {PTHREAD_MUTEX_INITIALIZER, NULL, 0, 0, 0, {0, 0}, NULL};

/* Reads a regular file of at most `limit` bytes opened without following a symbolic link;
 * NULL when it cannot be read. */
static char *read_small_file(int fd, apr_size_t limit, apr_size_t *length)
{
    struct stat status;
    char *text;
    apr_size_t done = 0;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        (apr_size_t)status.st_size > limit) {
        return NULL;
    }
    text = malloc((apr_size_t)status.st_size + 1);
    if (!text) return NULL;
    while (done < (apr_size_t)status.st_size) {
        ssize_t got = read(fd, text + done, (apr_size_t)status.st_size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += (apr_size_t)got;
    }
    text[done] = '\0';
    *length = done;
    return text;
}

/* A copy of the access file's content in the request's pool ("" when there is none). */
static const char *access_snapshot(request_rec *r, const char *path)
{
    struct stat status;
    const char *snapshot;
    int fd;
    if (!path) return "";
    fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &status) != 0) {
        if (fd >= 0) close(fd);
        ap_log_rerror(APLOG_MARK, APLOG_DEBUG, errno, r, "replication access file %s cannot be read", path);
        return "";
    }
    pthread_mutex_lock(&access_cache.lock);
    if (!access_cache.text || !access_cache.path || strcmp(access_cache.path, path) != 0 ||
        access_cache.device != status.st_dev || access_cache.inode != status.st_ino ||
        access_cache.size != status.st_size || access_cache.modified.tv_sec != status.st_mtim.tv_sec ||
        access_cache.modified.tv_nsec != status.st_mtim.tv_nsec) {
        apr_size_t length = 0;
        char *text = read_small_file(fd, MAX_ACCESS_FILE_SIZE, &length);
        char *copied_path = strdup(path);
        if (text && copied_path) {
            free(access_cache.text);
            free(access_cache.path);
            access_cache.text = text;
            access_cache.path = copied_path;
            access_cache.device = status.st_dev;
            access_cache.inode = status.st_ino;
            access_cache.size = status.st_size;
            access_cache.modified = status.st_mtim;
        } else {
            free(text);
            free(copied_path);
            ap_log_rerror(APLOG_MARK, APLOG_WARNING, 0, r, "replication access file %s is not usable", path);
            pthread_mutex_unlock(&access_cache.lock);
            close(fd);
            return "";
        }
    }
    snapshot = apr_pstrdup(r->pool, access_cache.text);
    pthread_mutex_unlock(&access_cache.lock);
    close(fd);
    return snapshot;
}

/* The value of the first line "<key>=..." of the snapshot (without its line end), or NULL. */
static const char *access_line(apr_pool_t *pool, const char *text, const char *key, const char *first_item)
{
    apr_size_t key_length = strlen(key);
    const char *line = text;
    while (*line) {
        const char *end = strchr(line, '\n');
        apr_size_t length = end ? (apr_size_t)(end - line) : strlen(line);
        if (length > 0 && line[length - 1] == '\r') --length;
        if (length > key_length && strncmp(line, key, key_length) == 0 && line[key_length] == '=') {
            const char *value = apr_pstrmemdup(pool, line + key_length + 1, length - key_length - 1);
            if (!first_item) return value;
            {
                const char *comma = strchr(value, ',');
                apr_size_t item = comma ? (apr_size_t)(comma - value) : strlen(value);
                if (item == strlen(first_item) && strncmp(value, first_item, item) == 0) {
                    return comma ? comma + 1 : "";
                }
            }
        }
        if (!end) break;
        line = end + 1;
    }
    return NULL;
}

static int list_has(const char *list, const char *name)
{
    apr_size_t name_length = strlen(name);
    while (list && *list) {
        const char *comma = strchr(list, ',');
        apr_size_t length = comma ? (apr_size_t)(comma - list) : strlen(list);
        if (length == name_length && length > 0 && strncasecmp(list, name, length) == 0) return 1;
        if (!comma) break;
        list = comma + 1;
    }
    return 0;
}

static int schannel_on(apr_pool_t *pool, const char *access)
{
    const char *value = access_line(pool, access, "schannel", NULL);
    return value && strcmp(value, "1") == 0;
}

static int server_admits(apr_pool_t *pool, const char *access, const char *cn)
{
    return list_has(access_line(pool, access, "server", NULL), cn);
}

/* Whether the host list holds `host` (lower case): an item with a dot is a fully qualified name,
 * one without is the first label of one. */
static int hosts_have(const char *list, const char *host)
{
    apr_size_t host_length = strlen(host), label_length = strcspn(host, ".");
    while (list && *list) {
        const char *comma = strchr(list, ',');
        apr_size_t length = comma ? (apr_size_t)(comma - list) : strlen(list);
        int qualified = memchr(list, '.', length) != NULL;
        apr_size_t compared = qualified ? host_length : label_length;
        if (length > 0 && length == compared && strncasecmp(list, host, length) == 0) return 1;
        if (!comma) break;
        list = comma + 1;
    }
    return 0;
}

/* The host name (lower case) of the principal "host/<fqdn>@<REALM>" when REALM is the access
 * file's realm, else NULL. */
static const char *principal_host(apr_pool_t *pool, const char *access, const char *principal)
{
    const char *realm = access_line(pool, access, "realm", NULL);
    const char *at, *name;
    char *host, *c;
    if (!realm || !*realm || !principal || strncmp(principal, "host/", 5) != 0) return NULL;
    name = principal + 5;
    at = strrchr(name, '@');
    if (!at || at == name || strcmp(at + 1, realm) != 0) return NULL;
    host = apr_pstrmemdup(pool, name, (apr_size_t)(at - name));
    for (c = host; *c; ++c) {
        if (!apr_isalnum(*c) && *c != '-' && *c != '.' && *c != '_') return NULL;
        *c = (char)apr_tolower(*c);
    }
    return host;
}

static int repository_admits(apr_pool_t *pool, const char *access, const char *name, const client_id *client)
{
    if (client->host) {
        return hosts_have(access_line(pool, access, "hosts", NULL), client->host) &&
               hosts_have(access_line(pool, access, "repository-hosts", name), client->host);
    }
    return client->cn && server_admits(pool, access, client->cn) &&
           list_has(access_line(pool, access, "repository", name), client->cn);
}

/* ---------------------------------------------------------------------------------------------
 * Repositories
 */

static int open_folder(int parent, const char *name)
{
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/* The first line of a small regular file in the folder `dir`, or NULL. */
static char *first_line(apr_pool_t *pool, int dir, const char *name)
{
    apr_size_t length = 0;
    char *text, *line;
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return NULL;
    text = read_small_file(fd, MAX_SMALL_FILE_SIZE, &length);
    close(fd);
    if (!text) return NULL;
    text[strcspn(text, "\r\n")] = '\0';
    line = apr_pstrdup(pool, text);
    free(text);
    return line;
}

static int leading_number(const char *text, apr_uint64_t *number)
{
    apr_uint64_t value = 0;
    if (!text || !apr_isdigit(*text)) return 0;
    for (; apr_isdigit(*text); ++text) {
        if (value > (UINT64_MAX - 9) / 10) return 0;
        value = value * 10 + (apr_uint64_t)(*text - '0');
    }
    *number = value;
    return 1;
}

static int is_master(apr_pool_t *pool, int repository)
{
    int conf = open_folder(repository, "conf");
    const char *role;
    if (conf < 0) return 0;
    role = first_line(pool, conf, "replication-role");
    close(conf);
    return role && strcmp(role, "master") == 0;
}

/* The shard size of the repository's layout (db/format: "layout sharded <n>"); 0 for linear. */
static apr_uint64_t shard_size(apr_pool_t *pool, int db)
{
    apr_size_t length = 0;
    apr_uint64_t size = 0;
    const char *layout;
    char *text;
    int fd = openat(db, "format", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    text = read_small_file(fd, MAX_SMALL_FILE_SIZE, &length);
    close(fd);
    if (!text) return 0;
    layout = strstr(text, "\nlayout sharded ");
    if (layout) leading_number(layout + strlen("\nlayout sharded "), &size);
    free(text);
    (void)pool;
    return size;
}

static apr_uint64_t mix(apr_uint64_t a, apr_uint64_t b, apr_int64_t seconds, long nanoseconds)
{
    const apr_uint64_t values[4] = {a, b, (apr_uint64_t)seconds, (apr_uint64_t)nanoseconds};
    const unsigned char *bytes = (const unsigned char *)values;
    apr_uint64_t hash = 14695981039346656037ull;
    apr_size_t i;
    for (i = 0; i < sizeof values; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

static apr_int64_t nanoseconds(const struct timespec *time)
{
    return (apr_int64_t)time->tv_sec * 1000000000 + time->tv_nsec;
}

static int parse_revision(const char *name, apr_uint64_t *revision)
{
    const char *at = name;
    while (apr_isdigit(*at)) ++at;
    return at != name && *at == '\0' && leading_number(name, revision);
}

/* Which revisions' properties were changed after their commit, as a sum of one hash per
 * file: a revision property file written more than CHANGE_AFTER_COMMIT_NS after its revision
 * file (a commit writes both at once). */
static apr_uint64_t changed_revision_properties(int revprops, int revs)
{
    apr_uint64_t sum = 0;
    DIR *folder;
    struct dirent *entry;
    int fd = dup(revprops);
    if (fd < 0) return 0;
    folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return 0;
    }
    while ((entry = readdir(folder)) != NULL) {
        struct stat props, revision_file;
        apr_uint64_t revision;
        if (!parse_revision(entry->d_name, &revision)) continue;
        if (fstatat(revprops, entry->d_name, &props, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(props.st_mode)) continue;
        if (fstatat(revs, entry->d_name, &revision_file, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (nanoseconds(&props.st_mtim) - nanoseconds(&revision_file.st_mtim) > CHANGE_AFTER_COMMIT_NS) {
            sum += mix(revision, 0, props.st_mtim.tv_sec, props.st_mtim.tv_nsec);
        }
    }
    closedir(folder);
    return sum;
}

/* A generation for a repository whose FSFS keeps no db/revprop-generation (the usual case):
 * it changes when a revision property changes, not when a revision is committed. Complete
 * shards change only when their properties change, so their folders' times count; in the shard
 * that commits write to, each revision's property file is compared with its revision file. */
static apr_uint64_t revision_properties_generation(apr_pool_t *pool, int db, apr_uint64_t youngest)
{
    const apr_uint64_t size = shard_size(pool, db);
    const apr_uint64_t last = size ? youngest / size : 0;
    apr_uint64_t sum = 0;
    int revprops = open_folder(db, "revprops");
    int revs = open_folder(db, "revs");
    if (revprops >= 0 && revs >= 0) {
        if (size == 0) {
            sum = changed_revision_properties(revprops, revs);
        } else {
            const char *shard = apr_psprintf(pool, "%" APR_UINT64_T_FMT, last);
            int last_props = open_folder(revprops, shard), last_revs = open_folder(revs, shard);
            DIR *folder;
            struct dirent *entry;
            int fd = dup(revprops);
            if (last_props >= 0 && last_revs >= 0) sum = changed_revision_properties(last_props, last_revs);
            if (last_props >= 0) close(last_props);
            if (last_revs >= 0) close(last_revs);
            folder = fd >= 0 ? fdopendir(fd) : NULL;
            if (!folder && fd >= 0) close(fd);
            while (folder && (entry = readdir(folder)) != NULL) {
                struct stat status;
                apr_uint64_t number;
                const char *dot = strchr(entry->d_name, '.');
                const char *name = dot ? apr_pstrmemdup(pool, entry->d_name, (apr_size_t)(dot - entry->d_name))
                                       : entry->d_name;
                if ((dot && strcmp(dot, ".pack") != 0) || !parse_revision(name, &number) || number >= last) continue;
                if (fstatat(revprops, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
                    continue;
                }
                sum += mix(number, dot ? 1 : 2, status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
            }
            if (folder) closedir(folder);
        }
    }
    if (revprops >= 0) close(revprops);
    if (revs >= 0) close(revs);
    /* Far below the numbers slaves use for "not known yet". */
    return sum & 0x3fffffffffffffffull;
}

/* The repository's facts from its db folder; 0 when they cannot be read. */
static int read_state(apr_pool_t *pool, int db, repository_state *state)
{
    const char *uuid = first_line(pool, db, "uuid");
    const char *generation;
    if (!uuid || !valid_uuid(uuid) || !leading_number(first_line(pool, db, "current"), &state->youngest)) return 0;
    apr_cpystrn(state->uuid, uuid, sizeof state->uuid);
    generation = first_line(pool, db, "revprop-generation");
    if (!generation || !leading_number(generation, &state->generation)) {
        state->generation = revision_properties_generation(pool, db, state->youngest);
    }
    return 1;
}

/* The folder revision property changes of recent revisions are written to, opened; -1 when
 * there is none. */
static int recent_revision_properties(apr_pool_t *pool, int db, apr_uint64_t youngest)
{
    const apr_uint64_t size = shard_size(pool, db);
    int revprops = open_folder(db, "revprops"), shard;
    if (revprops < 0 || size == 0) return revprops;
    shard = open_folder(revprops, apr_psprintf(pool, "%" APR_UINT64_T_FMT, youngest / size));
    close(revprops);
    return shard;
}

/* ---------------------------------------------------------------------------------------------
 * Answers
 */

static int send_text(request_rec *r, int status, const char *body)
{
    ap_discard_request_body(r);
    r->status = status;
    ap_set_content_type(r, "text/plain; charset=utf-8");
    apr_table_setn(r->headers_out, "Cache-Control", "no-store");
    ap_set_content_length(r, (apr_off_t)strlen(body));
    if (!r->header_only) ap_rputs(body, r);
    return OK;
}

static int send_failure(request_rec *r, int status, int reason, const char *message)
{
    return send_text(r, status, apr_psprintf(r->pool, "reason=%d\nmessage=%s\n", reason, message));
}

static int send_state(request_rec *r, const server_config *config, const char *name, const repository_state *state)
{
    const char *url = config->url_base
        ? apr_pstrcat(r->pool, config->url_base, "/", ap_escape_path_segment(r->pool, name), NULL) : "";
    return send_text(r, HTTP_OK, apr_psprintf(r->pool, "uuid=%s\nyoungest=%" APR_UINT64_T_FMT "\ngeneration=%"
                                              APR_UINT64_T_FMT "\nurl=%s\n",
                                              state->uuid, state->youngest, state->generation, url));
}

static const char *client_name(request_rec *r)
{
    const char *verify, *cn;
    if (!ssl_lookup) return NULL;
    verify = ssl_lookup(r->pool, r->server, r->connection, r, "SSL_CLIENT_VERIFY");
    if (!verify || strcmp(verify, "SUCCESS") != 0) return NULL;
    cn = ssl_lookup(r->pool, r->server, r->connection, r, "SSL_CLIENT_S_DN_CN");
    return cn && *cn ? cn : NULL;
}

/* The repository `name` opened, when it exists, is a master and `client` may replicate it; else
 * -1 (and the caller answers 404). */
static int open_admitted_master(request_rec *r, const server_config *config, const char *access,
                                const char *name, const client_id *client)
{
    int root, repository;
    if (!valid_repository_name(name) || !config->repositories ||
        !repository_admits(r->pool, access, name, client)) {
        return -1;
    }
    root = open(config->repositories, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    repository = open_folder(root, name);
    close(root);
    if (repository >= 0 && !is_master(r->pool, repository)) {
        close(repository);
        return -1;
    }
    return repository;
}

static int not_found(request_rec *r, const char *name)
{
    return send_failure(r, HTTP_NOT_FOUND, REASON_NOT_FOUND,
                        apr_pstrcat(r->pool, "The repository '", ap_escape_logitem(r->pool, name),
                                    "' is not a master this server may replicate.", NULL));
}

static const char *query_value(request_rec *r, const char *key)
{
    apr_size_t key_length = strlen(key);
    const char *at = r->args;
    while (at && *at) {
        const char *end = strchr(at, '&');
        apr_size_t length = end ? (apr_size_t)(end - at) : strlen(at);
        if (length > key_length && strncmp(at, key, key_length) == 0 && at[key_length] == '=') {
            char *value = apr_pstrmemdup(r->pool, at + key_length + 1, length - key_length - 1);
            return ap_unescape_url(value) == OK ? value : NULL;
        }
        if (!end) break;
        at = end + 1;
    }
    return NULL;
}

static apr_int64_t monotonic_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (apr_int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int changed(const repository_state *state, apr_uint64_t after, apr_uint64_t generation)
{
    return state->youngest > after || state->generation != generation;
}

/* Waits for a change of db/current or db/revprop-generation until the deadline or until the
 * client goes away; returns 0 when the client is gone. */
static int wait_for_change(request_rec *r, int db, repository_state *state, apr_uint64_t after,
                           apr_uint64_t generation, apr_int64_t deadline)
{
    char watched[64];
    struct pollfd polled[2];
    apr_socket_t *socket = ap_get_conn_socket(r->connection);
    apr_os_sock_t client = -1;
    int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int revprops = recent_revision_properties(r->pool, db, state->youngest);
    if (events < 0) {
        ap_log_rerror(APLOG_MARK, APLOG_WARNING, errno, r, "inotify is not available; waiting without it");
    } else {
        /* The folders that are open, not whatever their paths name by now. */
        apr_snprintf(watched, sizeof watched, "/proc/self/fd/%d", db);
        if (inotify_add_watch(events, watched, IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE_SELF |
                                                   IN_MOVE_SELF | IN_ONLYDIR) < 0) {
            ap_log_rerror(APLOG_MARK, APLOG_WARNING, errno, r, "the repository's db folder cannot be watched");
        }
        apr_snprintf(watched, sizeof watched, "/proc/self/fd/%d", revprops);
        if (revprops >= 0) inotify_add_watch(events, watched, IN_MOVED_TO | IN_ONLYDIR);
    }
    if (revprops >= 0) close(revprops);
    if (socket) apr_os_sock_get(&client, socket);
    polled[0].fd = events;
    polled[0].events = POLLIN;
    polled[1].fd = client;
    polled[1].events = POLLRDHUP;
    /* A change between the first look and the watch is seen here. */
    while (!(read_state(r->pool, db, state) && changed(state, after, generation))) {
        apr_int64_t left = deadline - monotonic_ms();
        int ready;
        if (left <= 0) break;
        polled[0].revents = polled[1].revents = 0;
        /* Without inotify the state is looked at every quarter second. */
        ready = poll(polled, 2, (int)(events < 0 && left > 250 ? 250 : left));
        if (ready < 0 && errno != EINTR) break;
        if (polled[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
            if (events >= 0) close(events);
            return 0;
        }
        if (polled[0].revents & POLLIN) {
            char buffer[4096];
            while (read(events, buffer, sizeof buffer) > 0) {}
        }
    }
    if (events >= 0) close(events);
    return 1;
}

static int handle_state(request_rec *r, const server_config *config, const char *access, const client_id *client,
                        const char *name, int wait)
{
    repository_state state;
    apr_uint64_t after = 0, generation = 0;
    int repository, db, ok;
    if (wait && (!leading_number(query_value(r, "after"), &after) ||
                 !leading_number(query_value(r, "generation"), &generation))) {
        return send_text(r, HTTP_BAD_REQUEST, "message=The request needs the numbers after= and generation=.\n");
    }
    repository = open_admitted_master(r, config, access, name, client);
    if (repository < 0) return not_found(r, name);
    db = open_folder(repository, "db");
    close(repository);
    ok = db >= 0 && read_state(r->pool, db, &state);
    if (ok && wait && !changed(&state, after, generation)) {
        const int seconds = config->wait_seconds > 0 ? config->wait_seconds : DEFAULT_WAIT_SECONDS;
        if (!wait_for_change(r, db, &state, after, generation, monotonic_ms() + seconds * 1000)) {
            close(db);
            r->connection->aborted = 1;
            return OK;
        }
    }
    if (db >= 0) close(db);
    return ok ? send_state(r, config, name, &state) : not_found(r, name);
}

static int handle_find(request_rec *r, const server_config *config, const char *access, const client_id *client)
{
    const char *uuid = query_value(r, "uuid");
    const char *found = NULL;
    DIR *folder;
    struct dirent *entry;
    int root;
    if (!uuid || !valid_uuid(uuid) || !config->repositories) {
        return send_failure(r, HTTP_NOT_FOUND, REASON_NOT_FOUND, "No master repository has that UUID.");
    }
    root = open(config->repositories, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folder = root >= 0 ? fdopendir(root) : NULL;
    if (!folder && root >= 0) close(root);
    while (folder && (entry = readdir(folder)) != NULL) {
        repository_state state;
        int repository, db;
        if (found && strcmp(entry->d_name, found) >= 0) continue; /* the first name wins */
        repository = open_admitted_master(r, config, access, entry->d_name, client);
        if (repository < 0) continue;
        db = open_folder(repository, "db");
        close(repository);
        if (db < 0) continue;
        if (read_state(r->pool, db, &state) && strcasecmp(state.uuid, uuid) == 0) {
            found = apr_pstrdup(r->pool, entry->d_name);
        }
        close(db);
    }
    if (folder) closedir(folder);
    if (!found) return send_failure(r, HTTP_NOT_FOUND, REASON_NOT_FOUND, "No master repository has that UUID.");
    return send_text(r, HTTP_OK, apr_pstrcat(r->pool, "name=", found, "\n", NULL));
}

/* ---------------------------------------------------------------------------------------------
 * Hooks
 */

static int starts_with(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

/* The repository name of a path below `prefix`: up to the next '/'. */
static const char *repository_of(apr_pool_t *pool, const char *uri, const char *prefix)
{
    const char *name = uri + strlen(prefix);
    return apr_pstrmemdup(pool, name, strcspn(name, "/"));
}

/* The checks of who asks common to every endpoint; OK, or a refusal already answered (DONE).
 * Before authentication (`before_authentication`) a client without a certificate is left to
 * Negotiate when Kerberos is on (client->deferred). */
static int check_client(request_rec *r, const char **access, client_id *client, int before_authentication)
{
    const server_config *config = config_of(r->server);
    *access = access_snapshot(r, config->access_file);
    memset(client, 0, sizeof *client);
    client->cn = client_name(r);
    if (!client->cn && config->kerberos == 1) {
        if (!r->user && before_authentication) {
            client->deferred = 1;
            return OK;
        }
        client->host = principal_host(r->pool, *access, r->user);
        if (!client->host || !hosts_have(access_line(r->pool, *access, "hosts", NULL), client->host)) {
            send_failure(r, HTTP_FORBIDDEN, REASON_NOT_REPLICATOR,
                         apr_pstrcat(r->pool, "The Kerberos principal '",
                                     r->user ? ap_escape_logitem(r->pool, r->user) : "",
                                     "' is not among the replication partners of this server.", NULL));
            return DONE;
        }
        return OK;
    }
    if (!schannel_on(r->pool, *access)) {
        send_failure(r, HTTP_FORBIDDEN, REASON_OFF, "Certificate-based replication is turned off on this server.");
        return DONE;
    }
    if (!client->cn || !server_admits(r->pool, *access, client->cn)) {
        send_failure(r, HTTP_FORBIDDEN, REASON_NOT_REPLICATOR,
                     apr_pstrcat(r->pool, "The certificate '", client->cn ? ap_escape_logitem(r->pool, client->cn) : "",
                                 "' is not among the replicators of this server.", NULL));
        return DONE;
    }
    return OK;
}

static int is_read_method(const request_rec *r)
{
    return r->method_number == M_GET || r->method_number == M_PROPFIND || r->method_number == M_OPTIONS ||
           r->method_number == M_REPORT;
}

/* A sync request of an admitted client: the repository must be one it may replicate, and the
 * request one that reads. */
static int check_sync(request_rec *r, const server_config *config, const char *access, const client_id *client)
{
    const char *name = repository_of(r->pool, r->uri, SYNC_PREFIX);
    int repository = open_admitted_master(r, config, access, name, client);
    if (repository < 0) {
        not_found(r, name);
        return DONE;
    }
    close(repository);
    if (!is_read_method(r)) {
        apr_table_setn(r->err_headers_out, "Allow", "GET, HEAD, OPTIONS, PROPFIND, REPORT");
        send_text(r, HTTP_METHOD_NOT_ALLOWED, "message=Replication serves the repository read-only.\n");
        return DONE;
    }
    return OK;
}

static int access_checker(request_rec *r)
{
    const server_config *config = config_of(r->server);
    const char *access;
    client_id client;
    int status;
    if (config->enabled != 1 || !ap_is_initial_req(r)) return DECLINED;
    if (!starts_with(r->uri, PREFIX)) return HTTP_NOT_FOUND;
    status = check_client(r, &access, &client, 1);
    if (status != OK || client.deferred || !starts_with(r->uri, SYNC_PREFIX)) return status;
    return check_sync(r, config, access, &client);
}

/* The initial request of `r`'s chain. */
static const request_rec *initial_request(const request_rec *r)
{
    while (r->main || r->prev) r = r->main ? r->main : r->prev;
    return r;
}

/* The access checker decided for certificates: no password is asked for here, whatever location
 * of the main site lies over /.halyx (an empty URL prefix puts the repositories' location there).
 * A client without one authenticates with Negotiate when Kerberos is on; the requests made
 * inside an authenticated request carry its principal. */
static int access_checker_ex(request_rec *r)
{
    const server_config *config = config_of(r->server);
    if (config->enabled != 1 || !starts_with(r->uri, PREFIX)) return DECLINED;
    if (config->kerberos != 1 || client_name(r)) return OK;
    if (!ap_is_initial_req(r)) {
        const request_rec *first = initial_request(r);
        if (!first->user) return HTTP_FORBIDDEN;
        r->user = first->user;
        r->ap_auth_type = first->ap_auth_type;
        return OK;
    }
    return DECLINED;
}

/* After Negotiate authenticated a client without a certificate: its host principal decides. */
static int auth_checker(request_rec *r)
{
    const server_config *config = config_of(r->server);
    const char *access;
    client_id client;
    int status;
    if (config->enabled != 1 || config->kerberos != 1 || !starts_with(r->uri, PREFIX)) return DECLINED;
    status = check_client(r, &access, &client, 0);
    if (status != OK || !starts_with(r->uri, SYNC_PREFIX)) return status;
    return check_sync(r, config, access, &client);
}

/* The endpoints other than sync answer without the file system's directory rules. */
static int map_to_storage(request_rec *r)
{
    const server_config *config = config_of(r->server);
    if (config->enabled != 1 || !starts_with(r->uri, PREFIX) || starts_with(r->uri, SYNC_PREFIX)) return DECLINED;
    return OK;
}

static int handler(request_rec *r)
{
    const server_config *config = config_of(r->server);
    const char *access;
    client_id client;
    int status;
    if (config->enabled != 1 || !starts_with(r->uri, PREFIX) || starts_with(r->uri, SYNC_PREFIX)) return DECLINED;
    if (r->method_number != M_GET) {
        apr_table_setn(r->err_headers_out, "Allow", "GET, HEAD");
        return HTTP_METHOD_NOT_ALLOWED;
    }
    /* Checked again: a handler must not rely on a hook that a subrequest may have skipped. */
    status = check_client(r, &access, &client, 0);
    if (status != OK) return OK;
    if (starts_with(r->uri, PREFIX "info/")) {
        return handle_state(r, config, access, &client, repository_of(r->pool, r->uri, PREFIX "info/"), 0);
    }
    if (starts_with(r->uri, PREFIX "wait/")) {
        return handle_state(r, config, access, &client, repository_of(r->pool, r->uri, PREFIX "wait/"), 1);
    }
    if (strcmp(r->uri, PREFIX "find") == 0) return handle_find(r, config, access, &client);
    return HTTP_NOT_FOUND;
}

static void retrieve_optional_functions(void)
{
    ssl_lookup = APR_RETRIEVE_OPTIONAL_FN(ssl_var_lookup);
}

static void register_hooks(apr_pool_t *pool)
{
    (void)pool;
    ap_hook_optional_fn_retrieve(retrieve_optional_functions, NULL, NULL, APR_HOOK_MIDDLE);
    ap_hook_map_to_storage(map_to_storage, NULL, NULL, APR_HOOK_FIRST);
    ap_hook_access_checker(access_checker, NULL, NULL, APR_HOOK_FIRST);
    ap_hook_access_checker_ex(access_checker_ex, NULL, NULL, APR_HOOK_FIRST);
    ap_hook_auth_checker(auth_checker, NULL, NULL, APR_HOOK_FIRST);
    ap_hook_handler(handler, NULL, NULL, APR_HOOK_FIRST);
}

module AP_MODULE_DECLARE_DATA tessaro_replication_module = {
    STANDARD20_MODULE_STUFF,
    NULL,
    NULL,
    create_server_config,
    merge_server_config,
    commands,
    register_hooks,
    AP_MODULE_FLAG_NONE,
};
