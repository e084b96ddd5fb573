// Open connections kept for reuse by callers that need one per request.
//
// A caller that would open a connection for every request (the JSON API)
// leases one instead: acquire() hands out an idle open connection with the
// same parameter list, or opens a new one, and the lease gives it back when it
// goes out of scope. An idle connection keeps its engine's prepared
// statements, so the statements a request repeats are not compiled again.
// Connections stay registered in ConnectionManager while open; one closed by
// closeAll() is dropped when it comes back, or opened again when leased.
//
// Thread-safe: any thread may acquire; a lease and its connection are used by
// the one thread holding the lease, which must close its queries before the
// lease ends.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace orva::db {

class ConnectionPool {
 public:
  // A connection on loan; gives it back to its pool when destroyed.
  class Lease {
   public:
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection* get() const { return connection_.get(); }
    Connection* operator->() const { return connection_.get(); }
    Connection& operator*() const { return *connection_; }

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool* pool, std::string key, std::unique_ptr<Connection> connection)
        : pool_(pool), key_(std::move(key)), connection_(std::move(connection)) {}
    ConnectionPool* pool_;
    std::string key_;
    std::unique_ptr<Connection> connection_;
  };

  // At most `maxIdlePerList` idle connections are kept per parameter list
  // (default 32); more coming back are closed.
  explicit ConnectionPool(std::size_t maxIdlePerList = 32);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // An open connection with `params`. An idle one whose database files
  // changed since it opened (Connection::filesChanged) is closed instead of
  // handed out. Throws DbError when a new one cannot be opened (nothing is
  // kept then).
  Lease acquire(const std::vector<std::string>& params);
  // Closes every idle connection.
  void clear();
  std::size_t idleCount() const;

 private:
  void giveBack(const std::string& key, std::unique_ptr<Connection> connection);

  const std::size_t maxIdlePerList_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::unique_ptr<Connection>>> idle_;
};

}  // namespace orva::db
