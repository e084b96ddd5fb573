// Modal windows over a session's form: what reaches the browser, which
// events are taken while a window is open, and what closing gives back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Session.h"
#include "support/TestSupport.h"

namespace orva::ui {
namespace {

// The first op of that kind in an answer, or null.
Json findOp(const Json& ops, const std::string& op) {
  // Scans the answer's ops in order and stops at the first whose "op" matches, so a later op of
  // the same kind is never seen.
  for (const auto& o : ops)
    if (o["op"] == op) return o;
  // The null Json this gives lets callers test with is_null() instead of catching a lookup error.
  return nullptr;
}

// Each test starts with a main form already on screen holding a counting button, an armed timer
// and a button whose click handler opens a modal window.
class UiModal : public ::testing::Test {
 protected:
  void SetUp() override {
    auto main = std::make_unique<Form>(session, "Principal");
    below = main->add<Button>("abajo");
    below->OnClick = [this] { ++belowClicks; };
    timer = main->add<Timer>("reloj");
    timer->setEnabled(true);
    timer->OnTimer = [this] { ++ticks; };
    opener = main->add<Button>("abrir");
    // The session takes ownership of the window; only the raw pointer it returns is kept, for
    // later lookups.
    opener->OnClick = [this] { window = session.showModal(makeWindow("Ventana")); };
    session.showForm(std::move(main));
    // Clearing the pending ops here means each test's first flush holds only what its own steps
    // caused.
    session.flush();  // the main window is on screen
  }

  std::unique_ptr<Form> makeWindow(const std::string& name) {
    auto w = std::make_unique<Form>(session, name);
    w->setClientSize(865, 494);
    auto* close = w->add<Button>("cerrar");
    Form* raw = w.get();
    // The lambda captures the raw pointer because the unique_ptr is moved into the session before
    // any click.
    close->OnClick = [raw] { raw->close(ModalResult::Cancel); };
    w->OnShow = [this] { ++shown; };
    w->OnClose = [this] { ++closed; };
    return w;
  }

  // Clicks go through the session instead of calling OnClick, so the session's rule on which forms
  // accept events is applied.
  void click(Control* c) { session.dispatchEvent(c->id(), "click", Json::object()); }

  test::TempDir dir;
  Session session{"s", dir.path()};
  Button* below = nullptr;
  Button* opener = nullptr;
  Timer* timer = nullptr;
  Form* window = nullptr;
  int belowClicks = 0, ticks = 0, shown = 0, closed = 0;
};

TEST_F(UiModal, WindowFromAHandlerCoversTheFormUntilItsButtonClosesIt) {
  click(opener);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(shown, 1);
  Json ops = session.flush();
  Json create = findOp(ops, "create");
  ASSERT_FALSE(create.is_null()) << ops.dump();
  EXPECT_TRUE(create["parent"].is_null());
  // Index 1 matches the reload below, where the window follows the main form's tree at position 0.
  EXPECT_EQ(create["index"], 1);
  EXPECT_EQ(create["node"]["name"], "Ventana");
  EXPECT_EQ(create["node"]["props"]["modal"], true);
  EXPECT_EQ(create["node"]["props"]["clientWidth"], 865);

  // Beneath the window: clicks are refused, the armed timer keeps running.
  click(below);
  session.dispatchEvent(timer->id(), "timer", Json::object());
  EXPECT_EQ(belowClicks, 0);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(session.acceptsEvents(*below));

  // A reload draws the window again over the form.
  Json reload = session.fullTree();
  ASSERT_EQ(reload.size(), 2u) << reload.dump();
  EXPECT_EQ(reload[0]["op"], "tree");
  EXPECT_EQ(reload[1]["node"]["name"], "Ventana");

  click(window->findByName("cerrar"));
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(session.modalForms().empty());
  Json gone = session.flush();
  ASSERT_FALSE(findOp(gone, "remove").is_null()) << gone.dump();
  // The remove must name the same node id the create gave, so the browser drops exactly that
  // window.
  EXPECT_EQ(findOp(gone, "remove")["id"], create["node"]["id"]);

  click(below);
  EXPECT_EQ(belowClicks, 1);
  // With no modal left, a reload holds only the main form's tree.
  EXPECT_EQ(session.fullTree().size(), 1u);
}

TEST_F(UiModal, OnlyTheTopWindowTakesEventsAndTheTitleBarClosesOnlyAClosableOne) {
  // Both windows are opened directly, and the second one sits on top.
  Form* lower = session.showModal(makeWindow("Abajo"));
  Form* upper = session.showModal(makeWindow("Arriba"));
  session.flush();
  // The lower window's button is refused while another window covers it.
  click(lower->findByName("cerrar"));
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(session.modalForms().size(), 2u);

  // The "close" event is the title bar's close; it is ignored until setClosable(true).
  session.dispatchEvent(upper->id(), "close", Json::object());  // not closable: no close control
  EXPECT_EQ(closed, 0);
  upper->setClosable(true);
  session.dispatchEvent(upper->id(), "close", Json::object());
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(session.modalForms().size(), 1u);
  EXPECT_EQ(session.modalForms().back().get(), lower);

  click(lower->findByName("cerrar"));
  EXPECT_EQ(closed, 2);
  EXPECT_TRUE(session.modalForms().empty());
}

TEST_F(UiModal, AFailureBeforeShowingOrAWindowClosedInTheSameRequestNeverReachesTheBrowser) {
  auto failing = makeWindow("Falla");
  failing->OnBeforeShow = [] { throw std::runtime_error("sin datos"); };
  // The exception from OnBeforeShow comes out of showModal, leaving no window and no OnShow call.
  EXPECT_THROW(session.showModal(std::move(failing)), std::runtime_error);
  EXPECT_TRUE(session.modalForms().empty());
  EXPECT_EQ(shown, 0);

  Form* brief = session.showModal(makeWindow("Breve"));
  // Closing before the flush leaves neither a create nor a remove in the answer.
  brief->close(ModalResult::Ok);
  Json ops = session.flush();
  EXPECT_TRUE(findOp(ops, "create").is_null()) << ops.dump();
  EXPECT_TRUE(findOp(ops, "remove").is_null()) << ops.dump();
  EXPECT_TRUE(session.modalForms().empty());
  click(below);
  EXPECT_EQ(belowClicks, 1);
}

}  // namespace
}  // namespace orva::ui
