/*
 * Runs libsvn's dump, load and verify on a repository folder and connects them to C++ callbacks.
 * Each operation makes a Pool and a Baton on its own stack, opens the repository and hands the
 * Baton to libsvn's notify, cancel and stream callbacks. The stream callbacks catch any exception
 * from the sink or source and keep it in the Baton. They then return an SVN_ERR_CANCELLED error so
 * that libsvn unwinds, and Run rethrows the kept exception in place of libsvn's error. Progress
 * hears of each finished revision through Notify, and CancelCheck asks it with -1, where false
 * cancels.
 */
#include "provider/backup/revision_stream.h"

#include "provider/svn/libsvn_support.h"

#include <apr_general.h>
#include <apr_pools.h>
#include <svn_error.h>
#include <svn_fs.h>
#include <svn_io.h>
#include <svn_pools.h>
#include <svn_repos.h>

#include <mutex>
#include <string>

namespace provider::backup {

namespace {

namespace fs = std::filesystem;
using svn::Check;
using svn::Pool;

// What the callbacks of one operation share. Exceptions of the sink or source are kept here
// and rethrown once libsvn has unwound.
struct Baton {
    const svn::Progress* progress = nullptr;
    const DumpSink* sink = nullptr;
    const DumpSource* source = nullptr;
    std::exception_ptr error;
};

svn_error_t* CancelCheck(void* baton) {
    const auto* b = static_cast<Baton*>(baton);
    // An empty progress function never cancels; -1 asks whether to go on without naming a
    // revision.
    if (*b->progress && !(*b->progress)(-1)) {
        return svn_error_create(SVN_ERR_CANCELLED, nullptr, "The operation was cancelled.");
    }
    return SVN_NO_ERROR;
}

void Notify(void* baton, const svn_repos_notify_t* notify, apr_pool_t*) {
    const auto* b = static_cast<Baton*>(baton);
    if (!*b->progress) return;
    switch (notify->action) {
    case svn_repos_notify_dump_rev_end:
    // The value progress returns here is not used; only CancelCheck can stop the operation.
    case svn_repos_notify_verify_rev_end: (*b->progress)(notify->revision); break;
    // For a load, the number reported is the revision created in the target repository, not the
    // one written in the dump.
    case svn_repos_notify_load_txn_committed: (*b->progress)(notify->new_revision); break;
    default: break;
    }
}

svn_error_t* WriteToSink(void* baton, const char* data, apr_size_t* length) {
    auto* b = static_cast<Baton*>(baton);
    try {
        (*b->sink)(data, *length);
    } catch (...) {
        b->error = std::current_exception();
        return svn_error_create(SVN_ERR_CANCELLED, nullptr, "The backup file cannot be written.");
    }
    return SVN_NO_ERROR;
}

svn_error_t* ReadFromSource(void* baton, char* buffer, apr_size_t* length) {
    auto* b = static_cast<Baton*>(baton);
    try {
        apr_size_t done = 0;
        // Registered as the stream's full-read function, so it gathers the whole *length and
        // returns fewer bytes only when the source has returned 0 at its end.
        while (done < *length) {
            const std::size_t count = (*b->source)(buffer + done, *length - done);
            if (count == 0) break;
            done += count;
        }
        *length = done;
    } catch (...) {
        b->error = std::current_exception();
        return svn_error_create(SVN_ERR_CANCELLED, nullptr, "The backup file cannot be read.");
    }
    return SVN_NO_ERROR;
}

svn_repos_t* Open(const fs::path& folder, apr_pool_t* pool) {
    svn_repos_t* repos = nullptr;
    // The operation's Pool serves as both result and scratch pool, so the repository handle lives
    // until that Pool is destroyed.
    Check(svn_repos_open3(&repos, folder.c_str(), nullptr, pool, pool));
    return repos;
}

// Runs `operation`, preferring the sink's or source's own failure over libsvn's report of it.
void Run(Baton& baton, svn_error_t* error) {
    if (baton.error) {
        svn_error_clear(error);
        std::rethrow_exception(baton.error);
    }
    Check(error);
}

} // namespace

void DumpRevisions(const fs::path& repository, std::uint64_t first, std::uint64_t last, const DumpSink& sink,
                   const svn::Progress& progress) {
    Pool pool;
    Baton baton{&progress, &sink, nullptr, nullptr};
    svn_stream_t* stream = svn_stream_create(&baton, pool);
    svn_stream_set_write(stream, WriteToSink);
    svn_repos_t* repos = Open(repository, pool);
    // The four flags ask for an incremental dump with deltas that includes revision properties and
    // changes; no path filter is given.
    Run(baton, svn_repos_dump_fs4(repos, stream, static_cast<svn_revnum_t>(first), static_cast<svn_revnum_t>(last),
                                  true, true, true, true, Notify, &baton, nullptr, nullptr, CancelCheck, &baton, pool));
}

void LoadRevisions(const fs::path& repository, const DumpSource& source, const svn::Progress& progress) {
    Pool pool;
    Baton baton{&progress, nullptr, &source, nullptr};
    svn_stream_t* stream = svn_stream_create(&baton, pool);
    svn_stream_set_read2(stream, nullptr, ReadFromSource);
    svn_repos_t* repos = Open(repository, pool);
    // SVN_INVALID_REVNUM for both bounds loads every revision in the stream; hooks are not run,
    // property validation and normalization are off, and revision dates are kept.
    Run(baton, svn_repos_load_fs6(repos, stream, SVN_INVALID_REVNUM, SVN_INVALID_REVNUM, svn_repos_load_uuid_ignore,
                                  nullptr, false, false, false, false, false, Notify, &baton, CancelCheck, &baton,
                                  pool));
}

void VerifyRevisions(const fs::path& repository, const svn::Progress& progress) {
    Pool pool;
    Baton baton{&progress, nullptr, nullptr, nullptr};
    svn_repos_t* repos = Open(repository, pool);
    // Checks from revision 0 up to the youngest; with no verify callback, the first fault ends the
    // run and reaches Check through Run.
    Run(baton, svn_repos_verify_fs3(repos, 0, SVN_INVALID_REVNUM, false, false, Notify, &baton, nullptr, nullptr,
                                    CancelCheck, &baton, pool));
}

} // namespace provider::backup
