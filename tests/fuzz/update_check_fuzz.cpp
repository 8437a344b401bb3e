// The update service's answer: any file gives a result (a failure says why), never a crash or
// an exception.

#include "fuzz_input.h"

#include "manager/client/update_check.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file;
    const UpdateRequestResult result = ReadUpdateResponse(file.Write(data, size));
    if (result.status == UpdateRequestResult::CheckFailed && result.errorMessage.empty()) std::abort();
    if (result.status == UpdateRequestResult::UpdateAvailable &&
        (result.version.empty() || result.informationPath.empty() || result.downloadPath.empty())) {
        std::abort();
    }
    return 0;
}
