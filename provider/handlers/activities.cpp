#include "provider/core/activities.h"
#include "provider/handlers/handlers.h"

namespace provider {

void RegisterActivities(Registrar& registrar) {
    registrar.Tessaro()
        .Class("Tessaro_Activity")
        .Method("GetStatus",
                [](MethodCall& call) {
                    const auto activity = call.Context().Activities().Find(call.String("Id"));
                    const auto status = activity ? activity->Status() : std::nullopt;
                    if (!status) return;  // ReturnValue stays NULL: nothing to report
                    Object result = call.Spawn("Tessaro_ActivityStatus");
                    result.Put("StatusDescription", Value::String(status->description));
                    if (status->percent) result.Put("PercentComplete", Value::SInt32(*status->percent));
                    call.SetReturnValue(Value::EmbeddedObject(std::move(result)));
                })
        .Method("Cancel", [](MethodCall& call) {
            // An activity that has already ended has nothing left to stop: not an error.
            if (const auto activity = call.Context().Activities().Find(call.String("Id"))) activity->RequestCancel();
        });
}

} // namespace provider
