/*
 * Keeps a mutex-guarded set of connection pointers in one function-local singleton; closeAll
 * copies the set under the lock and closes each entry after releasing it.
 */
#include "platform/db/ConnectionManager.h"

#include <vector>

namespace orva::db {

ConnectionManager& ConnectionManager::instance() {
  // Built on first call; the language makes this initialization thread-safe.
  static ConnectionManager manager;
  return manager;
}

void ConnectionManager::add(ManagedConnection* connection) {
  std::lock_guard lock(mutex_);
  open_.insert(connection);
}

void ConnectionManager::remove(ManagedConnection* connection) {
  std::lock_guard lock(mutex_);
  open_.erase(connection);
}

void ConnectionManager::closeAll() {
  std::vector<ManagedConnection*> toClose;
  {
    std::lock_guard lock(mutex_);
    toClose.assign(open_.begin(), open_.end());
  }
  // Closed outside the lock: closing calls remove().
  for (ManagedConnection* c : toClose) c->closeFromManager();
}

std::size_t ConnectionManager::openCount() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace orva::db
