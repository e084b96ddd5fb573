/*
 * Keeps a session's control tree in step with the browser. Controls report creations, removals and
 * property changes through noteCreated, noteRemoved and noteChanged, and commands queue in
 * commands_. flush turns both into the answer's op list, or sends the whole tree after showForm.
 * Modal windows stack over the form: dispatchEvent drops events beneath the top one, except
 * timers, and retires closed windows, which stay alive in retiredForms_ until flush ends.
 * synchronize moves scripts to a mutex-guarded push queue that takePushed empties from any thread.
 */
#include "platform/ui/Session.h"

#include <openssl/rand.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace orva::ui {
namespace {

// Set by SessionScope and restored by its destructor, so nested scopes on one thread unwind to the
// outer session.
thread_local Session* tCurrentSession = nullptr;

}  // namespace

std::string randomToken() {
  unsigned char bytes[16];
  // If RAND_bytes fails, this throws instead of returning a token.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no hay fuente aleatoria disponible");
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each of the 16 bytes becomes two hex digits, high nibble first, giving 32 characters.
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

Session::Session(std::string id, std::filesystem::path cacheRoot)
    : id_(std::move(id)),
      cacheToken_(randomToken()),
      cacheRoot_(std::move(cacheRoot)),
      commands_(std::make_unique<Json>(Json::array())),
      pushed_(std::make_unique<Json>(Json::array())) {
  // Starts the idle clock at creation, so lastAccess() holds a real time from the start.
  touch();
}

Session::~Session() {
  // The tree goes before the module: frames close the module's queries.
  modals_.clear();
  form_.reset();
  retiredForms_.clear();
  module_.reset();
  std::error_code ec;
  // The error_code overload means a failure to remove the cache folder is ignored rather than
  // thrown from the destructor.
  std::filesystem::remove_all(cacheRoot_ / cacheToken_, ec);
}

void Session::showForm(std::unique_ptr<Form> form) {
  // The old form and its windows go to retiredForms_, not straight to destruction, since code of
  // the current request may still point into them; flush clears them.
  for (auto& modal : modals_) retiredForms_.push_back(std::move(modal));
  modals_.clear();
  if (form_) retiredForms_.push_back(std::move(form_));
  form_ = std::move(form);
  // The new tree is sent whole by flush, so queued creations and changes of the old tree are
  // dropped.
  treeReplaced_ = true;
  structural_.clear();
  changed_.clear();
}

Form* Session::showModal(std::unique_ptr<Form> form) {
  // OnBeforeShow runs before the window joins the stack, so an exception there leaves nothing
  // shown.
  if (form->OnBeforeShow) form->OnBeforeShow();
  form->setProp("modal", true);
  Form* raw = form.get();
  modals_.push_back(std::move(form));
  // Index 0 among the browser's windows is the current form.
  if (!treeReplaced_) structural_.push_back({Structural::Create, nullptr, raw, static_cast<int>(modals_.size()), {}});
  if (raw->OnShow) raw->OnShow();
  return raw;
}

bool Session::acceptsEvents(const Control& control) const {
  if (modals_.empty()) return true;
  const Control* root = &control;
  while (root->parent()) root = root->parent();
  if (root == modals_.back().get()) return true;
  // A timer below keeps its schedule: the server armed it, the user did not.
  return control.type() == "timer";
}

void Session::retireClosedModals() {
  auto inside = [](const Control* c, const Form* root) {
    for (; c; c = c->parent())
      if (c == root) return true;
    return false;
  };
  // Walks from the top down, so erasing index i leaves the indices still to visit unchanged.
  for (std::size_t i = modals_.size(); i-- > 0;) {
    // ModalResult::None means the window is still open.
    if (modals_[i]->modalResult() == ModalResult::None) continue;
    std::unique_ptr<Form> form = std::move(modals_[i]);
    modals_.erase(modals_.begin() + static_cast<std::ptrdiff_t>(i));
    // Nothing created inside it this request may reach the browser, not
    // even the window itself when it never got there.
    structural_.erase(std::remove_if(structural_.begin(), structural_.end(),
                                     [&](const Structural& s) {
                                       return s.kind == Structural::Create &&
                                              (inside(s.child, form.get()) || inside(s.parent, form.get()));
                                     }),
                      structural_.end());
    changed_.erase(
        std::remove_if(changed_.begin(), changed_.end(), [&](const Control* c) { return inside(c, form.get()); }),
        changed_.end());
    // Queues a remove op only when the window was rendered; one that never reached the browser
    // just vanishes.
    noteRemoved(form.get());
    // Kept alive until flush ends, because code of the event that closed it may still use it.
    retiredForms_.push_back(std::move(form));
  }
}

std::string Session::cookie(const std::string& name) const {
  // Between requests request_ is null, so every cookie reads as "".
  return request_ ? request_->cookie(name) : std::string();
}

void Session::addScript(std::string_view code) {
  commands_->push_back({{"op", "script"}, {"code", std::string(code)}});
}

void Session::showMessage(const std::string& html, const std::string& title) {
  commands_->push_back({{"op", "message"}, {"html", html}, {"title", title}});
}

void Session::confirm(const std::string& html, std::function<void(bool)> onAnswer, const std::string& title) {
  // Dialog ids count up per session from dlg1; the browser answers with this id as the control id
  // of a "confirm" event.
  std::string id = "dlg" + std::to_string(++nextDialog_);
  confirmations_[id] = std::move(onAnswer);
  commands_->push_back({{"op", "confirm"}, {"id", id}, {"html", html}, {"title", title}});
}

void Session::showMask(const Control* target, const std::string& text) {
  commands_->push_back({{"op", "mask"}, {"id", target ? Json(target->id()) : Json(nullptr)}, {"text", text}});
}

void Session::hideMask(const Control* target) {
  commands_->push_back({{"op", "unmask"}, {"id", target ? Json(target->id()) : Json(nullptr)}});
}

void Session::toast(const std::string& html) {
  commands_->push_back({{"op", "toast"}, {"html", html}});
}

void Session::download(const std::string& url, const std::string& name) {
  commands_->push_back({{"op", "download"}, {"url", url}, {"name", name}});
}

void Session::setPageTitle(const std::string& title) {
  pageTitle_ = title;
  commands_->push_back({{"op", "title"}, {"text", title}});
}

void Session::focus(const Control* control) {
  commands_->push_back({{"op", "focus"}, {"id", control->id()}});
}

void Session::showPage(const std::string& html) {
  commands_->push_back({{"op", "page"}, {"html", html}});
}

void Session::synchronize() {
  // Only scripts can run ahead: control changes need the answer's order.
  Json keep = Json::array();
  Json release = Json::array();
  // Example: a queue of [script A, message B, script C] leaves [message B] for the answer and
  // releases [A, C] in order.
  for (auto& c : *commands_) (c["op"] == "script" ? release : keep).push_back(std::move(c));
  *commands_ = std::move(keep);
  // Takes the push lock only when there is something to release.
  if (release.empty()) return;
  std::lock_guard lock(pushMutex_);
  for (auto& c : release) pushed_->push_back(std::move(c));
}

Json Session::takePushed() {
  std::lock_guard lock(pushMutex_);
  Json out = std::move(*pushed_);
  *pushed_ = Json::array();
  return out;
}

std::filesystem::path Session::cacheFolder() {
  auto folder = cacheRoot_ / cacheToken_;
  std::error_code ec;
  // An existing folder is not an error; any other failure throws.
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("No se puede crear la carpeta temporal de la sesión: " + ec.message());
  return folder;
}

void Session::registerControl(Control* control) {
  controls_[control->id()] = control;
}

void Session::unregisterControl(Control* control) {
  controls_.erase(control->id());
  // Dropping the control from changed_ keeps flush from touching a destroyed control.
  changed_.erase(std::remove(changed_.begin(), changed_.end(), control), changed_.end());
  // A control created and destroyed within one request never reaches the browser.
  structural_.erase(std::remove_if(structural_.begin(), structural_.end(),
                                   [&](const Structural& s) {
                                     return s.kind == Structural::Create && (s.child == control || s.parent == control);
                                   }),
                    structural_.end());
}

Control* Session::findControl(const std::string& id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void Session::noteChanged(Control* control) {
  // The linear search keeps each control once, in first-changed order; its accumulated dirty props
  // go out in one update.
  if (std::find(changed_.begin(), changed_.end(), control) == changed_.end()) changed_.push_back(control);
}

void Session::noteCreated(Control* parent, Control* child, int index) {
  // A child added under a parent the browser has not seen needs no op: the parent's node carries
  // it when sent.
  if (parent->rendered_) structural_.push_back({Structural::Create, parent, child, index, {}});
}

void Session::noteRemoved(Control* control) {
  // The id is copied because the control may be destroyed before flush.
  if (control->rendered_) structural_.push_back({Structural::Remove, nullptr, nullptr, 0, control->id()});
}

void Session::markRendered(Control& c) {
  c.rendered_ = true;
  *c.dirty_ = Json::object();
  for (const auto& child : c.children()) markRendered(*child);
}

Json Session::fullTree() {
  Json ops = Json::array();
  if (form_) {
    ops.push_back({{"op", "tree"}, {"node", form_->toNode()}});
    markRendered(*form_);
  }
  // The open windows go over it, so that a reload shows them again.
  for (std::size_t i = 0; i < modals_.size(); ++i) {
    // Index is i + 1 because index 0 is the form: the first modal gets 1.
    ops.push_back({{"op", "create"}, {"parent", nullptr}, {"index", i + 1}, {"node", modals_[i]->toNode()}});
    markRendered(*modals_[i]);
  }
  return ops;
}

Json Session::flush() {
  // Scripts released by synchronize() that no poll has taken yet go first.
  Json ops = takePushed();
  // Closed windows are retired before ops are built, so their queued creations and changes are
  // filtered out first.
  retireClosedModals();
  if (treeReplaced_) {
    treeReplaced_ = false;
    for (auto& op : fullTree()) ops.push_back(std::move(op));
  } else {
    for (const auto& s : structural_) {
      if (s.kind == Structural::Create) {
        ops.push_back({{"op", "create"},
                       {"parent", s.parent ? Json(s.parent->id()) : Json(nullptr)},
                       {"index", s.index},
                       {"node", s.child->toNode()}});
        markRendered(*s.child);
      } else {
        ops.push_back({{"op", "remove"}, {"id", s.id}});
      }
    }
    for (Control* c : changed_) {
      // Skips controls the browser does not have yet, whose node carries their values, and those
      // with no pending props.
      if (!c->rendered_ || c->dirty_->empty()) continue;
      ops.push_back({{"op", "update"}, {"id", c->id()}, {"props", *c->dirty_}});
      *c->dirty_ = Json::object();
    }
  }
  structural_.clear();
  changed_.clear();
  // Commands follow the tree ops, in the order they were queued.
  for (auto& c : *commands_) ops.push_back(std::move(c));
  *commands_ = Json::array();
  // Forms replaced during the request can go now that nothing points at them.
  retiredForms_.clear();
  return ops;
}

void Session::dispatchEvent(const std::string& controlId, const std::string& event, const Json& params) {
  if (event == "confirm") {
    auto it = confirmations_.find(controlId);
    // An unknown or already answered dialog id is ignored.
    if (it == confirmations_.end()) return;
    auto handler = std::move(it->second);
    // The handler is moved out and erased before it runs, so a repeated answer does nothing and
    // the handler may call confirm again.
    confirmations_.erase(it);
    // Only an "answer" of "yes" counts as Yes; any other value, or none, is No.
    if (handler) handler(params.value("answer", "") == "yes");
  } else if (Control* c = findControl(controlId)) {
    // An event for a control beneath a modal window is dropped: the browser
    // masks those controls, so only a forged or stale event lands here.
    if (acceptsEvents(*c)) c->dispatch(event, params);
  }
  // Runs after every event, since a handler may have closed a window with Form::close.
  retireClosedModals();
}

Session* currentSession() {
  return tCurrentSession;
}

SessionScope::SessionScope(Session* session)
    : previous_(tCurrentSession), scripts_(session), module_(session ? session->module() : nullptr) {
  tCurrentSession = session;
}

SessionScope::~SessionScope() {
  // Restores the session that was current before this scope, possibly null.
  tCurrentSession = previous_;
}

}  // namespace orva::ui
