// Drives the module's web framework in-process, as a browser would: page
// requests, events with typed values, grid rows, with the session cookie.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/ui/HttpRequest.h"
#include "platform/ui/HttpResponse.h"
#include "platform/ui/WebApplication.h"

namespace orva::test {

using Json = nlohmann::json;

// One client is one browser session. It keeps the session cookie and a name-to-id map learned from
// the ops of page loads and events, so tests can address controls by name. Several clients give
// several sessions against the single WebApplication instance.
class UiClient {
 public:
  // GET / ; returns the boot ops.
  Json open() {
    ui::HttpResponse r = send("GET", "/", "");
    // The boot ops travel as JSON inside this script tag. A page without the tag is kept in
    // lastPage and yields an empty array, so tests can inspect what came back instead.
    const std::string marker = "<script id=\"orva-boot\" type=\"application/json\">";
    size_t a = r.body.find(marker);
    if (a == std::string::npos) {
      lastPage = r.body;
      return Json::array();
    }
    a += marker.size();
    std::string text = r.body.substr(a, r.body.find("</script>", a) - a);
    // Inside the script tag "</" is escaped as "<\/" so the JSON cannot close the tag early; this
    // turns each "<\/" back into "</" before parsing. The search restarts at p, which now holds
    // the shorter "</" and cannot match again.
    for (size_t p = text.find("<\\/"); p != std::string::npos; p = text.find("<\\/", p)) text.replace(p, 3, "</");
    Json boot = Json::parse(text);
    absorb(boot["ops"]);
    return boot["ops"];
  }

  // POST /ui/event; `values` by control name.
  Json event(const std::string& name, const std::string& event, Json params = Json::object(),
             Json valuesByName = Json::object()) {
    // Values are keyed by control id. A name not yet seen becomes "?name" through idOf.
    Json values = Json::object();
    for (auto& [n, v] : valuesByName.items()) values[idOf(n)] = v;
    // Ids starting with "dlg" are sent as given, without a name lookup.
    std::string id = name.rfind("dlg", 0) == 0 ? name : idOf(name);
    // seq_ counts up per event, so the first event sends seq 1.
    Json body = {{"seq", ++seq_}, {"id", id}, {"event", event}, {"params", params}, {"values", values}};
    ui::HttpResponse r = send("POST", "/ui/event", body.dump());
    Json answer = Json::parse(r.body);
    // Absorbing the answer lets later idOf calls find controls this event created or replaced.
    absorb(answer["ops"]);
    return answer["ops"];
  }

  Json rows(const std::string& gridName, int start, int count) {
    Json body = {{"id", idOf(gridName)}, {"start", start}, {"count", count}};
    // Row answers are not absorbed, so they never change the known ids.
    return Json::parse(send("POST", "/ui/rows", body.dump()).body);
  }

  ui::HttpResponse send(const std::string& method, const std::string& path, const std::string& body) {
    ui::HttpRequest req;
    req.method = method;
    // "/x?a=1" becomes path "/x" and query "a=1"; without '?' the whole text is the path.
    req.path = path.substr(0, path.find('?'));
    if (path.find('?') != std::string::npos) req.query = path.substr(path.find('?') + 1);
    req.body = body;
    req.remoteAddress = remoteAddress;
    if (!cookie.empty() || !extraCookies.empty())
      req.headers.push_back({"Cookie", extraCookies + (cookie.empty() ? "" : "ORVASESSION=" + cookie)});
    for (const auto& h : extraHeaders) req.headers.push_back(h);
    req.headers.push_back({"Content-Type", "application/json"});
    req.parseParams();
    ui::HttpResponse res;
    ui::WebApplication::instance().handle(req, res);
    for (const auto& [n, v] : res.headers)
      if (n == "Set-Cookie" && v.rfind("ORVASESSION=", 0) == 0) {
        // 12 is the length of "ORVASESSION=". The value runs to the first ';' or to the end:
        // "ORVASESSION=abc; Path=/" gives "abc".
        cookie = v.substr(12, v.find(';') - 12);
        lastSetCookie = v;
      }
    return res;
  }

  // Control id by name, from the trees and creates seen so far.
  std::string idOf(const std::string& name) const {
    auto it = ids_.find(name);
    // The "?" prefix gives an id that the server's controls do not carry.
    return it == ids_.end() ? std::string("?") + name : it->second;
  }
  bool knows(const std::string& name) const { return ids_.count(name) > 0; }

  // The first op of a kind (and, for updates, of a control), or null.
  static Json find(const Json& ops, const std::string& op, const std::string& id = "") {
    for (const auto& o : ops)
      if (o["op"] == op && (id.empty() || o.value("id", "") == id)) return o;
    return nullptr;
  }
  static std::string messages(const Json& ops) {
    std::string out;
    for (const auto& o : ops)
      if (o["op"] == "message") out += o["html"].get<std::string>() + "\n";
    return out;
  }

  std::string cookie;
  std::string extraCookies;
  std::string lastSetCookie;  // the last session Set-Cookie header received
  std::string remoteAddress = "127.0.0.1";
  std::vector<std::pair<std::string, std::string>> extraHeaders;
  std::string lastPage;

 private:
  void absorb(const Json& ops) {
    for (const auto& o : ops) {
      // A tree op replaces the form, so earlier names are dropped first. Ops are handled in order,
      // so names learned before a tree in the same answer are lost too.
      if (o["op"] == "tree") ids_.clear();
      if (o.contains("node")) learn(o["node"]);
    }
  }
  void learn(const Json& node) {
    // A name seen twice keeps the id of the last node visited.
    ids_[node["name"].get<std::string>()] = node["id"].get<std::string>();
    for (const auto& c : node["children"]) learn(c);
  }
  std::map<std::string, std::string> ids_;
  int seq_ = 0;
};

}  // namespace orva::test
