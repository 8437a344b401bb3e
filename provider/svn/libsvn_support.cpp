/*
 * Sets up APR and libsvn's FS layer once per process when the first root Pool is made, ties each
 * APR pool to the life of a Pool object, and turns libsvn error chains into Failure exceptions
 * carrying every message in the chain.
 */
#include "provider/svn/libsvn_support.h"

#include <apr_general.h>
#include <svn_fs.h>
#include <svn_pools.h>

#include <mutex>
#include <string>

namespace provider::svn {

namespace {

// libsvn needs APR and its FS loader set up once per process, before any thread uses them.
void InitializeOnce() {
    static std::once_flag once;
    // call_once runs the set-up once even when several threads make their first pool together. An
    // error from the FS set-up is cleared and dropped.
    std::call_once(once, [] {
        apr_initialize();
        apr_pool_t* pool = svn_pool_create(nullptr); // lives as long as the process
        svn_error_t* error = svn_fs_initialize(pool);
        if (error) svn_error_clear(error);
    });
}

} // namespace

Pool::Pool() {
    InitializeOnce();
    pool_ = svn_pool_create(nullptr);
}

Pool::Pool(apr_pool_t* parent) : pool_(svn_pool_create(parent)) {}

Pool::~Pool() { svn_pool_destroy(pool_); }

void Pool::Clear() { svn_pool_clear(pool_); }

[[noreturn]] void Raise(svn_error_t* error) {
    int code = error->apr_err;
    // Hook failure is tested after cancellation, so a chain holding both reports
    // SVN_ERR_REPOS_HOOK_FAILURE.
    for (const int cause : {SVN_ERR_CANCELLED, SVN_ERR_REPOS_HOOK_FAILURE}) {
        if (svn_error_find_cause(error, cause)) code = cause;
    }
    std::string first;
    std::string details;
    // Every link's message is joined with newlines into the details. The first non-empty message
    // becomes the headline; links without text are skipped.
    for (const svn_error_t* item = error; item; item = item->child) {
        char buffer[256];
        const char* text = item->message ? item->message : svn_err_best_message(item, buffer, sizeof buffer);
        if (!text || !*text) continue;
        if (first.empty()) first = text;
        if (!details.empty()) details += "\n";
        details += text;
    }
    // The chain is freed before the throw, since nothing after it reads it.
    svn_error_clear(error);
    // When no link had text, the headline names the numeric code instead.
    if (first.empty()) first = "The Subversion operation failed (error " + std::to_string(code) + ").";
    throw Failure(code, first, details);
}

} // namespace provider::svn
