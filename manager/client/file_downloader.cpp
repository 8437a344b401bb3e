/*
 * Runs downloads on one worker thread and hands their outcome to the user-interface thread through
 * a posted message. Request and the worker coordinate by serial numbers under mutex_: Request
 * raises requested_, and the worker takes the newest serial and downloads without the lock. The
 * worker stores the result only if no newer request came, then posts its serial, and OnMessage
 * tells the sink only while the stored serial still matches. Result files that are never told are
 * deleted.
 */
#include "manager/client/file_downloader.h"

#include "manager/client/exception.h"
#include "platform/base/win32_error.h"

#include <cstdio>
#include <system_error>

namespace {

constexpr std::uint32_t kResultReady = 1;

void DeleteFile(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}

} // namespace

CFileDownloader::CFileDownloader(IcFileDownloaderEvents& events, DownloadFunction download)
    : events_(events), download_(std::move(download)), window_(*this) {
    try {
        // worker_ is the last member, so the thread starts only after the window and the shared
        // state exist. A failure to start is mapped from its errno-style code to Win32Exception.
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error& failure) {
        throw Win32Exception(platform::Win32ErrorFromErrno(failure.code().value()), "Cannot create a worker thread");
    }
}

CFileDownloader::~CFileDownloader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
    DropStoredResult();
}

void CFileDownloader::Request(const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        url_ = url;
        ++requested_;
        DropStoredResult();
    }
    wake_.notify_all();
}

void CFileDownloader::DropStoredResult() {
    if (stored_ != 0) DeleteFile(resultPath_);
    stored_ = 0;
    resultPath_.clear();
    resultCode_ = S_OK;
}

void CFileDownloader::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || requested_ != taken_; });
        if (stop_) return;
        // Taking requested_ skips requests made while the worker was busy: after requests 1, 2 and
        // 3 only serial 3 is downloaded. Serials start at 1, so a stored_ of 0 never names a
        // result.
        const std::uint64_t serial = taken_ = requested_;
        const std::string url = url_;
        lock.unlock();

        std::string path;
        // Passed to the download function; it reports true once the downloader is stopping or a
        // newer request has arrived.
        const platform::DownloadCancelled superseded = [this, serial] {
            std::lock_guard guard(mutex_);
            return stop_ || requested_ != serial;
        };
        HRESULT hr = E_FAIL;
        try {
            hr = download_(url, path, superseded);
        } catch (...) {
            hr = E_UNEXPECTED;
        }

        lock.lock();
        if (!stop_ && requested_ == serial) {
            DropStoredResult();
            stored_ = serial;
            resultPath_ = SUCCEEDED(hr) ? path : std::string();
            resultCode_ = hr;
            window_.Post(kResultReady, static_cast<std::uintptr_t>(serial));
        } else if (SUCCEEDED(hr)) {
            DeleteFile(path);
        }
    }
}

void CFileDownloader::OnMessage(std::uint32_t code, std::uintptr_t wParam, std::intptr_t) {
    if (code != kResultReady) return;
    std::string path;
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(mutex_);
        // A result superseded after it was posted is no longer stored under its serial.
        if (stored_ == 0 || stored_ != wParam) return;
        path = std::move(resultPath_);
        hr = resultCode_;
        stored_ = 0;
        resultPath_.clear();
    }
    // The sink runs without the lock so that it may issue the next request.
    try {
        if (FAILED(hr)) events_.OnDownloadFailed(hr);
        else events_.OnDownloadCompleted(path);
    } catch (...) {
        DeleteFile(path);
        throw;
    }
    DeleteFile(path);
}
