// One browser session of the server-driven UI.
//
// A session owns its session module, its current form (login form, then main
// window) with the whole control tree, the modal windows open over it, its
// cache folder, and the queue of
// what the next answer must carry: control changes and commands (scripts,
// message and confirmation boxes, masks, toasts, downloads, focus).
//
// Threads: requests of one session run one at a time under requestMutex();
// everything here except the push queue (synchronize/takePushed) and the
// long work's progress (work()) is touched only under that lock. The session manager owns sessions and destroys them
// at time-out or when they end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/CommittedFile.h"
#include "platform/ui/Control.h"
#include "platform/ui/CurrentSession.h"
#include "platform/ui/Form.h"
#include "platform/ui/HttpRequest.h"
#include "platform/ui/LongWork.h"
#include "platform/ui/SessionLock.h"
#include "platform/ui/SessionModuleBase.h"

namespace orva::ui {

class Session : public ScriptSink {
 public:
  // `cacheRoot` is the folder under which the session keeps its cache folder
  // (the server module's TempFolder inside the module folder).
  Session(std::string id, std::filesystem::path cacheRoot);
  ~Session() override;

  // The id its cookie carries. Changed only by the manager (renewId), under
  // both the session's lock and the manager's.
  const std::string& id() const { return id_; }
  void setId(std::string id) { id_ = std::move(id); }
  // The turn of the session's requests (SessionLock.h).
  SessionLock& requestMutex() { return requestMutex_; }

  // The session module (created by the manager before the first form).
  SessionModuleBase* module() const { return module_.get(); }
  void setModule(std::unique_ptr<SessionModuleBase> module) { module_ = std::move(module); }

  // The form on screen; replacing it sends the new tree.
  Form* form() const { return form_.get(); }
  void showForm(std::unique_ptr<Form> form);

  // Modal windows over the current form, bottom to top. showModal puts one
  // on top: its OnBeforeShow runs first (a failure there shows nothing and
  // reaches the caller), then the window goes to the browser, centred over
  // a mask that covers everything beneath, and its OnShow runs. Also
  // callable from an event handler: that event's answer carries the window.
  // While windows are open only the top one's controls take events and
  // values (timers below keep running); an event for a control beneath is
  // refused here whatever the browser sent. A window closed with
  // Form::close leaves the session (and the screen) once the event that
  // closed it has run; its OnClose has run by then. Replacing the current
  // form discards the windows over it.
  Form* showModal(std::unique_ptr<Form> form);
  const std::vector<std::unique_ptr<Form>>& modalForms() const { return modals_; }
  // True when events of `control` are taken (see showModal).
  bool acceptsEvents(const Control& control) const;

  // True once the application's main window replaced the login form.
  // Also the sign-in mark: readable from any thread (the manager counts the
  // sessions that are not signed in).
  bool mainWindowShown() const { return mainWindowShown_.load(); }
  void setMainWindowShown() { mainWindowShown_.store(true); }

  // The client address that created the session (fixed at creation).
  const std::string& originAddress() const { return originAddress_; }
  void setOriginAddress(std::string address) { originAddress_ = std::move(address); }
  // The client address of the current request (ClientAddress.h); "" between requests.
  const std::string& clientAddress() const { return clientAddress_; }
  void setClientAddress(std::string address) { clientAddress_ = std::move(address); }

  // The request being answered (cookies, client address); null between requests.
  const HttpRequest* request() const { return request_; }
  void setRequest(const HttpRequest* request) { request_ = request; }
  // Value of a cookie of the current request; "" when absent.
  std::string cookie(const std::string& name) const;

  // Commands for the browser, in order.
  void addScript(std::string_view code) override;
  void showMessage(const std::string& html, const std::string& title = "");
  // Yes/No box; `onAnswer(true)` for Yes.
  void confirm(const std::string& html, std::function<void(bool yes)> onAnswer, const std::string& title = "");
  void showMask(const Control* target, const std::string& text);
  void hideMask(const Control* target);
  void toast(const std::string& html);
  void download(const std::string& url, const std::string& name);
  // Sets the browser's page title; a reload of the page shows it again.
  void setPageTitle(const std::string& title);
  // The last title set (empty: none yet).
  const std::string& pageTitle() const { return pageTitle_; }
  void focus(const Control* control);
  // Replaces the page by a server page (used when the session ends).
  void showPage(const std::string& html);

  // Releases the scripts queued so far to the push channel, so that the
  // browser runs them while a long handler still works.
  void synchronize();
  // Takes what synchronize() released (push channel; any thread).
  Json takePushed();

  // The long work the session runs now (a load, a report): its progress and
  // its stop, readable and cancellable from any thread (LongWork.h).
  LongWork& work() { return work_; }

  // The session's cache folder (created on first use) and its URL prefix.
  std::filesystem::path cacheFolder();
  std::string cacheUrl() const { return "/ui/cache/" + cacheToken_ + "/"; }
  const std::string& cacheToken() const { return cacheToken_; }
  // The write failure that tests inject into the files this session's
  // screens write for it (exports, part files, report PDFs): their writes
  // fail as on a full disk. None outside tests.
  std::optional<base::WriteFault> cacheWriteFault() const { return cacheWriteFault_; }
#ifdef WITH_TEST_HOOKS
  void setCacheWriteFault(std::optional<base::WriteFault> fault) {
    cacheWriteFault_ = fault;
  }
#endif

  // Ends the session after this request (the manager destroys it).
  void end() {
    ended_ = true;
  }
  bool ended() const {
    return ended_;
  }

  // Controls by id (registered by their constructors).
  void registerControl(Control* control);
  void unregisterControl(Control* control);
  Control* findControl(const std::string& id) const;
  std::string nextControlId() {
    return "c" + std::to_string(++lastId_);
  }

  // Change tracking, called by controls.
  void noteChanged(Control* control);
  void noteCreated(Control* parent, Control* child, int index);
  void noteRemoved(Control* control);

  // The answer for the browser: the changes since the last answer, then the
  // commands; clears both.
  Json flush();
  // The whole current tree as one op (first page, reloads).
  Json fullTree();

  // Dispatches one browser event to its control (confirm answers included).
  void dispatchEvent(const std::string& controlId, const std::string& event, const Json& params);

#ifdef WITH_TEST_HOOKS
  // Test builds only: values the screens publish for browser tests (the
  // captcha word), read through "/ui/test/value?name=...", and knobs the
  // tests set through "/ui/test/set?name=...&value=..." (a slow long work).
  std::map<std::string, std::string> testValues;
#endif

  // When the session last began a request (any thread may read it).
  std::chrono::steady_clock::time_point lastAccess() const {
    return lastAccess_.load();
  }
  void touch() {
    lastAccess_.store(std::chrono::steady_clock::now());
  }

 private:
  struct Structural {
    enum Kind { Create, Remove } kind;
    Control* parent;  // Create
    Control* child;   // Create
    int index;
    std::string id;  // Remove
  };

  static void markRendered(Control& control);
  // Takes the closed modal windows off the stack (they die after the answer).
  void retireClosedModals();

  std::string id_;
  std::string cacheToken_;
  std::filesystem::path cacheRoot_;
  std::optional<base::WriteFault> cacheWriteFault_;
  SessionLock requestMutex_;
  std::unique_ptr<SessionModuleBase> module_;
  std::unique_ptr<Form> form_;
  std::vector<std::unique_ptr<Form>> modals_;        // over form_, bottom to top
  std::vector<std::unique_ptr<Form>> retiredForms_;  // destroyed after the answer
  const HttpRequest* request_ = nullptr;
  std::map<std::string, Control*> controls_;
  long long lastId_ = 0;
  std::vector<Structural> structural_;
  std::vector<Control*> changed_;
  std::unique_ptr<Json> commands_;  // an array: the commands of the next answer
  bool treeReplaced_ = false;
  std::map<std::string, std::function<void(bool)>> confirmations_;
  int nextDialog_ = 0;
  LongWork work_;
  std::mutex pushMutex_;
  std::unique_ptr<Json> pushed_;  // an array: scripts released to the push channel
  bool ended_ = false;
  std::string pageTitle_;
  std::atomic<bool> mainWindowShown_{false};
  std::string originAddress_;
  std::string clientAddress_;
  std::atomic<std::chrono::steady_clock::time_point> lastAccess_;
};

// The session whose request runs on this thread (nullptr outside one).
Session* currentSession();
class SessionScope {
 public:
  explicit SessionScope(Session* session);
  ~SessionScope();
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  Session* previous_;
  CurrentSessionScope scripts_;
  SessionModuleScope module_;
};

// 32 lower-case hex digits from the system's cryptographic random source.
std::string randomToken();

}  // namespace orva::ui
