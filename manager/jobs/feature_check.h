#pragma once

#include "manager/client/server_feature.h"

class CModel;
class QWidget;

/// Whether the server of `model` has `feature`. A failure to find out is shown over `owner` and
/// answered false, so an input that needs the feature is refused rather than half taken.
bool HasFeatureOrShowFailure(CModel& model, QWidget* owner, ServerFeature feature);
