#pragma once

// Where the console learns which snap-ins exist, which node types they extend and which module
// serves a class.

#include "platform/base/guid.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SnapinRegistration {
    CLSID clsid;
    std::string name;            ///< the name shown to the user
    std::optional<CLSID> about;  ///< class of the snap-in's ISnapinAbout object
    bool standalone = false;     ///< may be added to a console by itself
};

class SnapinCatalog {
public:
    virtual ~SnapinCatalog() = default;
    /// Every registered snap-in, in a stable order.
    virtual std::vector<SnapinRegistration> Snapins() const = 0;
    /// The registration of `clsid`; empty when it is not a registered snap-in.
    virtual std::optional<SnapinRegistration> Find(const CLSID& clsid) const;
    /// The snap-ins registered as namespace extensions of the node type `nodeType`.
    virtual std::vector<CLSID> NamespaceExtensions(const GUID& nodeType) const = 0;
    /// The module file that serves objects of `clsid`; empty when the class is not registered.
    virtual std::string ModulePath(const CLSID& clsid) const = 0;
};

/// A catalog held in memory.
class MemorySnapinCatalog final : public SnapinCatalog {
public:
    void Add(SnapinRegistration registration);
    void AddExtension(const GUID& nodeType, const CLSID& extension);
    void SetModule(const CLSID& clsid, std::string path);

    std::vector<SnapinRegistration> Snapins() const override;
    std::vector<CLSID> NamespaceExtensions(const GUID& nodeType) const override;
    std::string ModulePath(const CLSID& clsid) const override;

private:
    std::vector<SnapinRegistration> snapins_;
    std::map<GUID, std::vector<CLSID>> extensions_;
    std::map<CLSID, std::string> modules_;
};

} // namespace platform
