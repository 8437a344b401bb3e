#pragma once

// What every use of libsvn in the provider needs: the process-wide set-up, a pool per
// operation, and error chains turned into svn::Failure.

#include "provider/svn/repository.h"

#include <apr_pools.h>
#include <svn_error.h>

namespace provider::svn {

/// A pool for one operation. The first one sets up APR and libsvn's FS loader for the process.
class Pool {
public:
    Pool();
    /// A pool within `parent`, for the scratch work of one step of a loop.
    explicit Pool(apr_pool_t* parent);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    operator apr_pool_t*() const { return pool_; }
    /// Frees what was allocated in the pool; the pool stays usable.
    void Clear();

private:
    apr_pool_t* pool_;
};

/// Turns an error chain into a Failure (and frees it). Cancellations and hook refusals keep
/// their codes wherever libsvn wrapped them.
[[noreturn]] void Raise(svn_error_t* error);

/// Raise for an error; nothing for none.
inline void Check(svn_error_t* error) {
    if (error) Raise(error);
}

} // namespace provider::svn
