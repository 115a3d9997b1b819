#pragma once
// The HTTP/1.1 client of one call: sends a GET, follows redirects, hands back the final
// response with a streaming body reader. No Windows API: connections come from a Connector.
#include <memory>
#include <string>

#include "body.h"
#include "buffered_reader.h"
#include "connector.h"
#include "failure.h"
#include "request.h"
#include "response_head.h"
#include "url.h"

namespace zknet {

struct Connection {
    explicit Connection(std::unique_ptr<Stream> s) : stream(std::move(s)), reader(stream.get()) {}
    std::unique_ptr<Stream> stream;
    BufferedReader reader;
    std::string key;  // scheme://host:port
};

struct Response {
    std::string url;  // where it came from (after redirects)
    ResponseHead head;
    BodyFraming framing;
    std::unique_ptr<Connection> conn;  // declared before body: body reads through it
    std::unique_ptr<BodyReader> body;
};

class Client {
public:
    static constexpr int kMaxRedirects = 4;  // the fifth one in a row fails

    Client(Connector* connector, IdnaToAscii idna) : connector_(connector), idna_(std::move(idna)) {}
    // GET url with the caller's headers. The response's body is not read yet. With a deadline
    // (monotonic milliseconds of the connector's streams), nothing of the call, body reading
    // included, waits past it.
    bool Get(const std::string& url_text, const HeaderList& headers, std::unique_ptr<Response>* out,
             Failure* failure, uint64_t deadline_ms = kNoDeadline);
    // Takes back a response whose body was read to its end: its connection, if the server
    // keeps it, serves the next request of this call.
    void Release(std::unique_ptr<Response> resp);
    // Connections opened and requests sent (redirects included) so far.
    uint32_t connections() const { return connections_; }
    uint32_t requests() const { return requests_; }

private:
    bool Run(const std::string& url_text, const HeaderList& headers, std::unique_ptr<Response>* out,
             Failure* failure);
    // Sends head over a pooled or new connection and reads the response head.
    bool Exchange(const Url& url, const std::string& head, std::unique_ptr<Connection>* conn, ResponseHead* rh,
                  Failure* failure);
    std::unique_ptr<Connection> Open(const Url& url, Failure* failure);
    // Reads a redirect's small framed body so its connection can serve the next request.
    void MaybePool(std::unique_ptr<Connection> conn, const BodyFraming& framing);

    Connector* connector_;
    IdnaToAscii idna_;
    std::unique_ptr<Connection> pooled_;  // at most one idle connection
    uint64_t deadline_ms_ = kNoDeadline;
    uint32_t connections_ = 0;
    uint32_t requests_ = 0;
};

}  // namespace zknet
