#include "provider/services/service_names.h"

#include <strings.h>
#include <string>

namespace provider {

const char* ServiceName(ServiceId id) {
    switch (id) {
    case ServiceId::Web: return kWebServiceName;
    case ServiceId::Jobs: return kJobServiceName;
    case ServiceId::Halyx: return kHalyxServiceName;
    }
    return "";
}

const char* ServiceClass(ServiceId id) {
    switch (id) {
    case ServiceId::Web: return "Tessaro_Service";
    case ServiceId::Jobs: return "Tessaro_JobService";
    case ServiceId::Halyx: return "Tessaro_HalyxService";
    }
    return "";
}

std::optional<ServiceId> FindService(std::string_view name) {
    const std::string text(name);
    for (const ServiceId id : {ServiceId::Web, ServiceId::Jobs, ServiceId::Halyx}) {
        if (::strcasecmp(text.c_str(), ServiceName(id)) == 0) return id;
    }
    return std::nullopt;
}

} // namespace provider
