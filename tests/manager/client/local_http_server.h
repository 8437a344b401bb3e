/*
 * The constructor binds a listening socket and starts an acceptor thread, which starts one thread
 * per accepted connection. Each connection reads up to the end of the request headers and records
 * the target under the mutex. It then calls the handler without the lock, waits out the answer's
 * delay unless the server is stopping, sends the response and closes. The destructor needs its
 * steps in order: set stopping_ and wake any delayed connections, shut down the listener so that
 * accept fails, join the acceptor, and only then join the connection threads. The mutex guards
 * stopping_ and requests_.
 */
#pragma once

// A small HTTP server on 127.0.0.1 for tests of code that downloads: it records the target of
// every request and answers with what the test's handler returns, after an optional delay.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LocalHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
    };
    /// Called with the request target (path and query) on the server's threads.
    using Handler = std::function<Answer(const std::string& target)>;

    // The port is left zero, so the system picks a free one, and getsockname reads it back into
    // port_. On any failure the socket is closed before throwing. The acceptor thread has not
    // started by then, so a failed construction leaves no thread or descriptor behind.
    explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener_ >= 0) close(listener_);
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        // The thread starts last, so Accept only runs once listener_ and port_ are set.
        acceptor_ = std::thread([this] { Accept(); });
    }

    ~LocalHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        // shutdown wakes the blocked accept4 with an error, so that Accept returns and the join
        // below can finish.
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        close(listener_);
        // connections_ is read only after the acceptor has been joined, because the acceptor is
        // the only thread that appends to it.
        for (std::thread& connection : connections_) connection.join();
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    /// "http://127.0.0.1:<port><path>".
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    /// The targets of the requests received so far, in arrival order.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // The loop ends at the first failed accept4, which is what the destructor's shutdown causes.
    void Accept() {
        for (;;) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            connections_.emplace_back([this, connection] { Serve(connection); });
        }
    }

    void Serve(int connection) {
        std::string request;
        char buffer[4096];
        // Reads until the blank line that ends the headers, or until the peer closes or an error
        // occurs. Any request body is not read.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // The target is the text between the first and second spaces of the request line. For
        // example, "GET /a?b HTTP/1.1" gives "/a?b". Without two spaces, an empty target is
        // recorded and handled.
        const std::size_t start = request.find(' ');
        const std::size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        const std::string target = end == std::string::npos ? std::string() : request.substr(start + 1, end - start - 1);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(target);
        }
        // The handler runs outside the lock, so several connections may call it at the same time.
        const Answer answer = handler_(target);
        {
            // Delayed answers end early when the server stops.
            std::unique_lock lock(mutex_);
            // With a zero delay, or once stopping_ is set, the predicate ends the wait at once.
            stopped_.wait_for(lock, answer.delay, [this] { return stopping_; });
        }
        // The reason phrase is always "Answer" whatever the status, and the body length goes in
        // Content-Length, since the connection closes after one reply.
        const std::string response = "HTTP/1.1 " + std::to_string(answer.status) +
                                     " Answer\r\nContent-Type: text/xml\r\nContent-Length: " +
                                     std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
        // MSG_NOSIGNAL stops a client that has already hung up from raising SIGPIPE in the test
        // process. The result of send is ignored.
        send(connection, response.data(), response.size(), MSG_NOSIGNAL);
        close(connection);
    }

    Handler handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_; ///< touched by the acceptor only, then by the destructor
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    // Set once by the destructor, under mutex_, and read by delayed connection threads.
    bool stopping_ = false;
    // Written by the connection threads under mutex_. The mutex is mutable so that the const
    // Requests() can lock it.
    std::vector<std::string> requests_;
};

} // namespace testing_support
