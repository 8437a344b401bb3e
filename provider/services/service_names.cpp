/*
 * Maps each ServiceId to its instance name and systemd unit through one table, and maps an
 * instance name back to its id. The provider class names come from a separate switch.
 */
#include "provider/services/service_names.h"

#include <strings.h>
#include <string>

namespace provider {

namespace {

struct Names {
    ServiceId id;
    const char* service;
    const char* unit;
};

// The one table of services and the systemd units that run them.
constexpr Names kNames[] = {
    {ServiceId::Web, kWebServiceName, "tessaro-server.service"},
    {ServiceId::Jobs, kJobServiceName, "tessaro-jobsvc.service"},
    {ServiceId::Halyx, kHalyxServiceName, "tessaro-halyxsvc.service"},
};

// Searches the three-row table in order. An id with no row gets the first row, which holds the web
// server's names.
const Names& NamesOf(ServiceId id) {
    for (const Names& names : kNames) {
        if (names.id == id) return names;
    }
    return kNames[0];
}

} // namespace

const char* ServiceName(ServiceId id) { return NamesOf(id).service; }

const char* UnitName(ServiceId id) { return NamesOf(id).unit; }

const char* ServiceClass(ServiceId id) {
    switch (id) {
    case ServiceId::Web: return "Tessaro_Service";
    case ServiceId::Jobs: return "Tessaro_JobService";
    case ServiceId::Halyx: return "Tessaro_HalyxService";
    }
    return "";
}

// The view is copied into a std::string because strcasecmp needs a terminated string. ASCII case
// is ignored, so "tsrojobsvc" and "TSROJOBSVC" both give Jobs.
std::optional<ServiceId> FindService(std::string_view name) {
    const std::string text(name);
    for (const Names& names : kNames) {
        if (::strcasecmp(text.c_str(), names.service) == 0) return names.id;
    }
    return std::nullopt;
}

} // namespace provider
