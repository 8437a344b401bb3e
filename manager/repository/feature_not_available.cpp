/*
 * Shows an information message box through the current presenter, titled with the product caption
 * and with only an OK button.
 */
#include "manager/repository/feature_not_available.h"

#include "manager/client/error_presentation.h"
#include "platform/ui/qt_text.h"

void ShowFeatureNotAvailable(QWidget* owner) {
    platform::CurrentPresenter().MessageBox(platform::AsHandle(owner), "This feature is not available yet.",
                                            ProductCaption(), platform::MB_OK | platform::MB_ICONINFORMATION);
}
