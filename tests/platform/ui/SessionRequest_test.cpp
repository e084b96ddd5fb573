// A session answers each request inside a request scope: however a handler
// leaves (normally, with a reported error, or with an exception of a type the
// framework does not know), the session no longer points at the request
// once the answer is out.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/base/ModuleFolder.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/SessionManager.h"
#include "support/TestSupport.h"

namespace orva::ui {
namespace {

using Json = nlohmann::json;

class UiSessionRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::setModulePath(dir.path() / "module.so");
    saved = manager().application();
    UiApplication app;
    app.sessionCookieName = "PRUEBA";
    app.createLoginForm = [this](Session& s) -> std::unique_ptr<Form> {
      session = &s;
      auto form = std::make_unique<Form>(s, "Entrada");
      Button* button = form->add<Button>("boton");
      buttonId = button->id();
      button->OnClick = [this, &s] {
        during = s.request();
        addressDuring = s.clientAddress();
        fault();
      };
      return form;
    };
    manager().setApplication(std::move(app));
  }
  void TearDown() override {
    manager().sweep({0, 0});  // ends the sessions of this test
    manager().setApplication(std::move(saved));
  }
  static SessionManager& manager() { return SessionManager::instance(); }

  HttpResponse send(const std::string& method, const std::string& path, const std::string& body) {
    HttpRequest request;
    request.method = method;
    request.path = path;
    request.body = body;
    request.remoteAddress = "192.0.2.10";
    if (!cookie.empty()) request.headers.push_back({"Cookie", "PRUEBA=" + cookie});
    request.headers.push_back({"Content-Type", "application/json"});
    request.parseParams();
    HttpResponse response;
    manager().handle(request, response);
    for (const auto& [name, value] : response.headers)
      if (name == "Set-Cookie" && value.rfind("PRUEBA=", 0) == 0) cookie = value.substr(7, value.find(';') - 7);
    return response;
  }

  test::TempDir dir;
  UiApplication saved;
  Session* session = nullptr;
  std::string buttonId, cookie, addressDuring;
  const HttpRequest* during = nullptr;
  std::function<void()> fault;
};

TEST_F(UiSessionRequest, TheSessionForgetsTheRequestOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    bool escapes;  // the exception reaches the caller of handle()
  } cases[] = {
      {"normal", [] {}, false},
      {"reported error", [] { throw std::runtime_error("falla prevista"); }, false},
      {"foreign exception", [] { throw 42; }, true},
  };
  ASSERT_EQ(send("GET", "/", "").status, 200);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->request(), nullptr);  // the page load is over
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fault = c.fault;
    during = nullptr;
    const Json body = {{"seq", 1}, {"id", buttonId}, {"event", "click"}, {"params", Json::object()}};
    bool escaped = false;
    try {
      send("POST", "/ui/event", body.dump());
    } catch (int) {
      escaped = true;
    }
    EXPECT_EQ(escaped, c.escapes);
    EXPECT_NE(during, nullptr);  // the handler saw the request
    EXPECT_EQ(addressDuring, "192.0.2.10");
    EXPECT_EQ(session->request(), nullptr);
    EXPECT_EQ(session->clientAddress(), "");
  }
}

}  // namespace
}  // namespace orva::ui
