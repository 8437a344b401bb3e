/*
 * Asks the model for a server feature and turns an Exception into a shown error and a false
 * answer; other exception types pass through.
 */
#include "manager/jobs/feature_check.h"

#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "platform/ui/qt_text.h"

bool HasFeatureOrShowFailure(CModel& model, QWidget* owner, ServerFeature feature) {
    try {
        return model.IsFeatureSupported(feature);
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(owner), failure);
        return false;
    }
}
