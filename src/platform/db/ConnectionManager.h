// The process-wide register of open database connections.
//
// Every connection of the data-access layer registers itself while it is open
// and leaves the register when it closes, so that closeAll() can close every
// connection of the process at unload. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>

namespace orva::db {

// Something the manager can close from any thread at unload.
class ManagedConnection {
 public:
  virtual ~ManagedConnection() = default;
  // Closes the connection; must tolerate being called while already closed.
  virtual void closeFromManager() = 0;
};

class ConnectionManager {
 public:
  static ConnectionManager& instance();

  void add(ManagedConnection* connection);
  void remove(ManagedConnection* connection);
  // Closes every registered connection; they leave the register as they close.
  void closeAll();
  std::size_t openCount() const;

 private:
  mutable std::mutex mutex_;
  std::set<ManagedConnection*> open_;
};

}  // namespace orva::db
