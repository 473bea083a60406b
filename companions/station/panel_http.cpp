// HTTP through Boost.Beast, one thread per connection: a panel has a
// handful of viewers, each holding one event stream open.
#include "panel_http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <ctype.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "hub.h"
#include "panel_json.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

PanelSite site;
asio::io_context io;

typedef http::request<http::string_body> Request;
typedef http::response<http::string_body> Response;

// A page of another origin (or a name that only points at 127.0.0.1, as a
// rebinding attack would use) must not drive the station.
bool host_is_ours(const Request &req)
{
    std::string host(req[http::field::host]);
    std::string port = ":" + std::to_string(site.port);
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

Response reply(const Request &req, http::status status, const std::string &type,
               const std::string &body)
{
    Response res{status, req.version()};
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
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
    // The preview shows the receipt and runs nothing of it.
    res.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:");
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

bool write_event(tcp::socket &s, const PanelEvent &e)
{
    std::string text = "event: " + e.kind + "\ndata: " + e.json + "\n\n";
    beast::error_code ec;
    asio::write(s, asio::buffer(text), ec);
    return !ec;
}

// An event stream: "reset", the whole state and the kept traffic, then each
// change as it comes. A comment every 15 s finds viewers that went away.
void stream_events(tcp::socket &s, const Request &req)
{
    http::response<http::empty_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(false);
    http::response_serializer<http::empty_body> head{res};
    beast::error_code ec;
    http::write_header(s, head, ec);
    bool ok = !ec;
    // The page's EventSource tries again this soon after the stream breaks.
    std::string retry = "retry: 500\n\n";
    asio::write(s, asio::buffer(retry), ec);
    bool need_snapshot = true;
    long long next = 0;
    while (ok && !panel_streams_closed()) {
        std::vector<PanelEvent> events;
        if (need_snapshot) {
            ok = write_event(s, PanelEvent{0, "reset", "{}"});
            events = panel_snapshot(next);
            need_snapshot = false;
        } else if (!panel_events_since(next, 15000, events)) {
            need_snapshot = true;
            continue;
        }
        for (const PanelEvent &e : events)
            ok = ok && write_event(s, e);
        if (events.empty() && ok) {
            std::string ping = ": ping\n\n";
            asio::write(s, asio::buffer(ping), ec);
            ok = !ec;
        }
    }
}

void serve_connection(tcp::socket s)
{
    beast::flat_buffer buffer;
    for (;;) {
        beast::error_code ec;
        Request req;
        http::read(s, buffer, req, ec);
        if (ec)
            break;
        if (!host_is_ours(req)) {
            http::write(s, text_reply(req, http::status::misdirected_request, "unknown host"), ec);
            break;
        }
        if (req.method() == http::verb::get && req.target() == "/events") {
            stream_events(s, req);
            break;
        }
        Response res = route(req);
        if (req.method() == http::verb::head)
            res.body().clear();
        http::write(s, res, ec);
        if (ec || !res.keep_alive())
            break;
    }
    beast::error_code ec;
    s.shutdown(tcp::socket::shutdown_send, ec);
}

void accept_connections(tcp::acceptor *acceptor)
{
    for (;;) {
        tcp::socket s{io};
        beast::error_code ec;
        acceptor->accept(s, ec);
        if (ec)
            continue;
        std::thread(serve_connection, std::move(s)).detach();
    }
}

}  // namespace

bool start_panel_server(const PanelSite &panel, std::string &error)
{
    site = panel;
    beast::error_code ec;
    static tcp::acceptor acceptor{io};
    tcp::endpoint where{asio::ip::make_address("127.0.0.1"), (unsigned short)site.port};
    acceptor.open(where.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(where, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(site.port) + " (" + ec.message() + ")";
        return false;
    }
    std::thread(accept_connections, &acceptor).detach();
    return true;
}
