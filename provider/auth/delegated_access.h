#pragma once

// What a caller who is not a server admin may still do through the provider. Repository
// supervisors may connect and read the repositories (a supervisor looks after repositories for
// their owners); a delegation manager of a repository whose delegation is on may connect and
// read and change that repository's permissions. Nothing else: every other request of such a
// caller is refused with WBEM_E_ACCESS_DENIED, and callers who are neither are refused at once.

#include "provider/core/access.h"
#include "provider/core/database.h"

#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace provider::auth {

struct Delegation {
    bool supervisor = false;
    /// The repositories whose permissions the caller manages.
    std::set<std::string> repositories;

    /// Whether the caller may connect at all.
    bool Any() const { return supervisor || !repositories.empty(); }
};

/// The delegation the user `uid` has, by the supervisors list and the managers of the
/// repositories whose delegation is on.
Delegation DelegationOf(Database& db, uid_t uid, const MembershipTest& isMember = IsMemberOfAccount);

/// One request of the wire protocol: the operation, the class (GetClass, Enumerate) or object
/// path (GetInstance, ExecMethod) it names, and the method of ExecMethod.
struct RequestTarget {
    std::string_view op;
    std::string_view target;
    std::string_view method;
};

/// Whether `delegation` allows the request (see the top of this file); reading class
/// definitions is always allowed.
bool DelegationAllows(const Delegation& delegation, const RequestTarget& request);

} // namespace provider::auth
