/*
 * Keeps one shared record per root and service, and updates it from a detached thread that waits
 * for the child. Status queries, readiness waits and stops therefore all read the same state under
 * the record's mutex. A later Supervise on the same record replaces its pid, and the waiter of an
 * older pid then leaves the record alone.
 */
#include "provider/services/supervisor.h"

#include "provider/web/httpd_process.h"

#include <csignal>
#include <map>
#include <string>
#include <thread>

namespace provider {

namespace {

std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::shared_ptr<SupervisedProcess>>& Table() {
    static std::map<std::string, std::shared_ptr<SupervisedProcess>> table;
    return table;
}

// The record is used while it still follows this pid, because its waiter thread clears alive once
// Wait returns. For any other pid it falls back to IsProcessAlive.
bool Gone(const std::shared_ptr<SupervisedProcess>& record, pid_t pid) {
    {
        std::lock_guard lock(record->mutex);
        if (record->pid == pid) return !record->alive;
    }
    return !IsProcessAlive(pid);
}

} // namespace

std::shared_ptr<SupervisedProcess> Supervised(const std::filesystem::path& root, std::string_view service) {
    std::lock_guard lock(TableMutex());
    // The key joins the root path and the service name with a newline, e.g. "/srv/root\nhalyxsvc".
    // operator[] inserts an empty pointer on first use, which is then filled.
    auto& record = Table()[root.string() + '\n' + std::string(service)];
    if (!record) record = std::make_shared<SupervisedProcess>();
    return record;
}

void Supervise(const std::shared_ptr<SupervisedProcess>& record, platform::ChildProcess child,
               std::function<std::uint32_t(int status)> exitCodeOf, std::function<void()> onUnexpectedEnd) {
    {
        std::lock_guard lock(record->mutex);
        record->pid = child.pid();
        record->alive = true;
        record->stopping = false;
        record->exitCode = 0;
    }
    std::thread([record, child = std::move(child), exitCodeOf = std::move(exitCodeOf),
                 onUnexpectedEnd = std::move(onUnexpectedEnd)]() mutable {
        const pid_t pid = child.pid();
        const int status = child.Wait();
        bool unexpected = false;
        {
            std::lock_guard lock(record->mutex);
            // A newer child was supervised on this record meanwhile, so this ended one must not
            // overwrite its state.
            if (record->pid != pid) return;
            record->alive = false;
            record->exitCode = record->stopping || status == 0 ? 0 : exitCodeOf(status);
            unexpected = !record->stopping;
            record->ended.notify_all();
        }
        // Runs after the lock is released, so the callback may lock the record again or supervise
        // a new child.
        if (unexpected && onUnexpectedEnd) onUnexpectedEnd();
    }).detach();
}

bool WaitUntilReady(const std::shared_ptr<SupervisedProcess>& record, const std::function<bool()>& ready,
                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(record->mutex);
    while (true) {
        if (!record->alive) return false;
        // The lock is dropped around ready() so the waiter thread can record the end meanwhile.
        // ready() is tried once before the deadline is checked.
        lock.unlock();
        if (ready()) return true;
        lock.lock();
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Wakes early when the child ends, otherwise after 10 ms to poll ready() again.
        record->ended.wait_for(lock, std::chrono::milliseconds(10));
    }
}

bool EndProcess(const std::shared_ptr<SupervisedProcess>& record, pid_t pid, const std::function<void()>& askToStop,
                std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(record->mutex);
        // Marking stopping only when the record follows this pid keeps the waiter from treating
        // this end as unexpected.
        if (record->pid == pid) record->stopping = true;
    }
    askToStop();
    const auto start = std::chrono::steady_clock::now();
    int step = 0;
    while (!Gone(record, pid)) {
        const auto waited = std::chrono::steady_clock::now() - start;
        // Escalates by elapsed time. With grace of 2 s: SIGTERM at 2 s, SIGKILL at 4 s, and false
        // at 6 s if the pid still lives, polled every 10 ms.
        if (step == 0 && waited >= grace) {
            ::kill(pid, SIGTERM);
            step = 1;
        } else if (step == 1 && waited >= 2 * grace) {
            ::kill(pid, SIGKILL);
            step = 2;
        } else if (step == 2 && waited >= 3 * grace) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ServiceStatus StatusOf(SupervisedProcess& record, std::optional<pid_t> pidFromFile) {
    std::lock_guard lock(record.mutex);
    if (record.alive) {
        if (record.stopping) return {kServiceStopPending, 0};
        // A live child whose pid file does not yet name it is still starting.
        return {pidFromFile && *pidFromFile == record.pid ? kServiceRunning : kServiceStartPending, 0};
    }
    // Not alive as our child, but the pid file names a live process, so it is reported running.
    if (pidFromFile) return {kServiceRunning, 0};
    return {kServiceStopped, record.exitCode};
}

} // namespace provider
