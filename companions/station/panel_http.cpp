// HTTP through Boost.Beast on one thread of its own. Every connection is an
// asynchronous session with a deadline on each read and write, so one that
// sends half a request, or a viewer that stops reading its event stream, is
// closed in time instead of holding the panel; past MOST_SESSIONS a new
// connection is closed at once. The scale and display services run on
// threads of their own and meet the panel only in the hub.
#include "panel_http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <ctype.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "common/listen.h"
#include "hub.h"
#include "panel_json.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

PanelSite site;
asio::io_context io;

// Far more than the few viewers of a panel.
const int MOST_SESSIONS = 64;
// A whole request must arrive within this, from the connection or from the
// answer before it.
const auto REQUEST_TIME = std::chrono::seconds(5);
// An answer, and each batch of events, must be taken within this.
const auto WRITE_TIME = std::chrono::seconds(10);
// A comment this often finds viewers that went away.
const auto PING_EVERY = std::chrono::seconds(15);
const auto ACCEPT_PAUSE = std::chrono::milliseconds(200);
const size_t MOST_BODY = 4096;  // an operator command

typedef http::request<http::string_body> Request;
typedef http::response<http::string_body> Response;

// A page of another origin (or a name that only points at 127.0.0.1, as a
// rebinding attack would use) must not drive the station.
bool host_is_ours(const Request &req)
{
    std::string host(req[http::field::host]);
    std::string port = ":" + std::to_string(site.port);
    // A browser leaves the default port out of Host.
    if (site.port == 80 && (host == "127.0.0.1" || host == "localhost"))
        return true;
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

Response reply(const Request &req, http::status status, const std::string &type,
               const std::string &body)
{
    Response res{status, req.version()};
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    // No page of another origin may frame the panel and click it.
    res.set("X-Frame-Options", "DENY");
    res.set("Content-Security-Policy", "frame-ancestors 'none'");
    res.keep_alive(req.keep_alive());
    res.body() = body;
    res.prepare_payload();
    return res;
}

Response text_reply(const Request &req, http::status status, const std::string &text)
{
    return reply(req, status, "text/plain; charset=utf-8", text + "\n");
}

// Receipt files are named by SpoolOut: letters, digits, '-', '_' and one
// extension; nothing that could leave the directory.
bool receipt_name_ok(const std::string &name)
{
    if (name.empty() || name[0] == '.' || name.size() > 100)
        return false;
    for (char c : name)
        if (!isalnum((unsigned char)c) && c != '-' && c != '_' && c != '.')
            return false;
    return name.find("..") == std::string::npos;
}

Response receipt_file(const Request &req, const std::string &name)
{
    if (!receipt_name_ok(name))
        return text_reply(req, http::status::not_found, "no such receipt");
    std::ifstream in(site.receipts_dir + "\\" + name, std::ios::binary);
    if (!in)
        return text_reply(req, http::status::not_found, "no such receipt");
    std::stringstream body;
    body << in.rdbuf();
    bool html = name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0;
    Response res = reply(req, http::status::ok,
                         html ? "text/html; charset=utf-8" : "text/plain; charset=utf-8",
                         body.str());
    // The preview shows the receipt and runs nothing of it; only the panel
    // frames it.
    res.set("Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'self'");
    res.set("X-Frame-Options", "SAMEORIGIN");
    return res;
}

Response scale_command(const Request &req)
{
    // Only the panel's own script sets this header; a form of another page
    // cannot, and a script of another page would need a preflight we refuse.
    if (req["X-Station-Panel"] != "1")
        return text_reply(req, http::status::forbidden, "not from the panel");
    std::string message;
    bool ok = site.scale_command(req.body(), message);
    return reply(req, ok ? http::status::ok : http::status::bad_request,
                 "application/json", "{\"ok\":" + std::string(ok ? "true" : "false") +
                                         ",\"message\":" + json_text(message) + "}");
}

Response route(const Request &req)
{
    std::string target(req.target());
    if (req.method() == http::verb::post && target == "/api/scale")
        return scale_command(req);
    if (req.method() != http::verb::get && req.method() != http::verb::head)
        return text_reply(req, http::status::method_not_allowed, "method not allowed");
    for (unsigned i = 0; i < WEB_ASSET_COUNT; ++i)
        if (target == WEB_ASSETS[i].path)
            return reply(req, http::status::ok, WEB_ASSETS[i].type,
                         std::string((const char *)WEB_ASSETS[i].bytes, WEB_ASSETS[i].size));
    const std::string receipts = "/receipts/";
    if (target.compare(0, receipts.size(), receipts) == 0)
        return receipt_file(req, target.substr(receipts.size()));
    return text_reply(req, http::status::not_found, "not found");
}

std::string event_text(const PanelEvent &e)
{
    return "event: " + e.kind + "\ndata: " + e.json + "\n\n";
}

class Session;
int sessions = 0;               // these two on the panel's thread only
std::set<Session *> streams;    // the sessions that serve an event stream

class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(tcp::socket socket) : stream_(std::move(socket)), wake_(io) { ++sessions; }
    ~Session()
    {
        --sessions;
        streams.erase(this);
    }
    void start() { read_request(); }
    // New events: an event stream waiting for them goes on.
    void wake() { wake_.cancel(); }

private:
    void read_request()
    {
        parser_.emplace();
        parser_->body_limit(MOST_BODY);
        stream_.expires_after(REQUEST_TIME);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (!ec)
                                 self->on_request(self->parser_->release());
                         });
    }

    void on_request(const Request &req)
    {
        if (!host_is_ours(req))
            return answer(text_reply(req, http::status::misdirected_request, "unknown host"), false);
        if (req.method() == http::verb::get && req.target() == "/events")
            return start_stream(req);
        Response res = route(req);
        if (req.method() == http::verb::head)
            res.body().clear();
        bool keep = res.keep_alive();
        answer(std::move(res), keep);
    }

    void answer(Response res, bool keep)
    {
        res_ = std::move(res);
        stream_.expires_after(WRITE_TIME);
        http::async_write(stream_, res_,
                          [self = shared_from_this(), keep](beast::error_code ec, size_t) {
                              if (ec || !keep)
                                  return self->end();
                              self->read_request();
                          });
    }

    void end()
    {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    // An event stream: "reset", the whole state and the kept traffic, then
    // each change as it comes.
    void start_stream(const Request &req)
    {
        streams.insert(this);
        http::response<http::empty_body> res{http::status::ok, req.version()};
        res.set(http::field::content_type, "text/event-stream");
        res.set(http::field::cache_control, "no-store");
        res.keep_alive(false);
        std::ostringstream head;
        head << res.base();
        // The page's EventSource tries again this soon after the stream breaks.
        out_ = head.str() + "retry: 500\n\n";
        write_events();
    }

    void write_events()
    {
        stream_.expires_after(WRITE_TIME);
        asio::async_write(stream_, asio::buffer(out_),
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec)
                                  return self->end();
                              self->out_.clear();
                              self->next_events();
                          });
    }

    void next_events()
    {
        if (panel_streams_closed())
            return end();
        std::vector<PanelEvent> events;
        if (need_snapshot_) {
            out_ = event_text(PanelEvent{0, "reset", "{}"});
            events = panel_snapshot(next_);
            need_snapshot_ = false;
        } else if (!panel_events_since(next_, 0, events)) {
            need_snapshot_ = true;  // it fell behind: the whole state again
            return next_events();
        }
        for (const PanelEvent &e : events)
            out_ += event_text(e);
        if (!out_.empty())
            return write_events();
        wake_.expires_after(PING_EVERY);
        wake_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec != asio::error::operation_aborted)
                self->out_ = ": ping\n\n";
            self->next_events();
        });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Response res_;
    asio::steady_timer wake_;
    std::string out_;
    long long next_ = 0;
    bool need_snapshot_ = true;
};

// Called by the hub on the thread that published: one wake-up at a time is
// handed to the panel's thread.
std::atomic<bool> wake_posted{false};
void wake_streams()
{
    if (wake_posted.exchange(true))
        return;
    asio::post(io, [] {
        wake_posted = false;
        for (Session *s : streams)
            s->wake();
    });
}

void accept_next(tcp::acceptor &acceptor)
{
    acceptor.async_accept(io, [&acceptor](beast::error_code ec, tcp::socket s) {
        if (ec) {
            // Out of sockets or memory, most likely: a pause, not a spin.
            auto pause = std::make_shared<asio::steady_timer>(io, ACCEPT_PAUSE);
            pause->async_wait([&acceptor, pause](beast::error_code) { accept_next(acceptor); });
            return;
        }
        if (sessions < MOST_SESSIONS)
            std::make_shared<Session>(std::move(s))->start();
        // else the connection closes as s goes
        accept_next(acceptor);
    });
}

// A handler that throws (out of memory) loses its connection, not the panel.
void run_panel()
{
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception &e) {
            fprintf(stderr, "station: the panel dropped a connection: %s\n", e.what());
        }
    }
}

}  // namespace

bool start_panel_server(const PanelSite &panel, std::string &error)
{
    site = panel;
    static tcp::acceptor acceptor{io};
    SOCKET s = listen_on(site.port, SOMAXCONN);
    beast::error_code ec;
    if (s != INVALID_SOCKET)
        acceptor.assign(tcp::v4(), s, ec);
    if (s == INVALID_SOCKET || ec) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(site.port) + " (in use?)";
        return false;
    }
    on_panel_change(wake_streams);
    accept_next(acceptor);
    std::thread(run_panel).detach();
    return true;
}
