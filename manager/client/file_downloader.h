#pragma once

// Downloads one URL at a time on a worker thread of its own and reports the outcome on the
// user-interface thread. A new request supersedes the one before it: the older result is dropped
// (its download is given up if still running), even when both name the same URL.

#include "manager/client/message_only_window.h"
#include "platform/base/hresult.h"
#include "platform/net/url_download.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

/// The outcome of a download, told on the user-interface thread.
class IcFileDownloaderEvents {
public:
    virtual ~IcFileDownloaderEvents() = default;
    /// The downloaded file; it is deleted when this returns.
    virtual void OnDownloadCompleted(const std::string& filePath) = 0;
    /// The download failed with `hr` (the INET_E_* codes of platform/net/url_download.h, or
    /// another failure code).
    virtual void OnDownloadFailed(HRESULT hr) = 0;
};

class CFileDownloader final : private IcMsgOnlyWindowSubscriber {
public:
    /// How a URL is fetched into a local file (platform::DownloadToCacheFile's contract).
    using DownloadFunction =
        std::function<HRESULT(const std::string& url, std::string& filePath, const platform::DownloadCancelled&)>;

    /// Created on the user-interface thread; `events` (not owned) outlives the downloader.
    /// Raises what CMessageOnlyWindow raises, and Win32Exception "Cannot create a worker thread".
    explicit CFileDownloader(IcFileDownloaderEvents& events, DownloadFunction download = &platform::DownloadToCacheFile);
    /// Stops the worker (a running download is given up) and waits for it; results not yet told
    /// are dropped with their files.
    ~CFileDownloader() override;
    CFileDownloader(const CFileDownloader&) = delete;
    CFileDownloader& operator=(const CFileDownloader&) = delete;

    /// Asks for `url`; any earlier request's result will not be told. User-interface thread only.
    void Request(const std::string& url);

private:
    void OnMessage(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) override;
    void Work();
    // Under the lock: drops a result that was stored but not told yet, with its file.
    void DropStoredResult();

    IcFileDownloaderEvents& events_;
    DownloadFunction download_;
    CMessageOnlyWindow window_;

    // Shared with the worker, guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::string url_;
    std::uint64_t requested_ = 0; ///< serial of the newest request
    std::uint64_t taken_ = 0;     ///< serial of the request the worker took last
    std::uint64_t stored_ = 0;    ///< serial of the stored result; 0 when none waits to be told
    std::string resultPath_;
    HRESULT resultCode_ = S_OK;

    std::thread worker_;
};
