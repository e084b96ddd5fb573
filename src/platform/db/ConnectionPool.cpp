#include "platform/db/ConnectionPool.h"

#include <utility>

#include "platform/metrics/Metrics.h"

namespace orva::db {

namespace {

std::string keyOf(const std::vector<std::string>& params) {
  std::string key;
  for (const auto& p : params) {
    key += p;
    key.push_back('\n');
  }
  return key;
}

metrics::Gauge& leasedGauge() {
  static metrics::Gauge& g = metrics::defaultRegistry().gauge("db_pool_connections_in_use",
                                                              "Pooled database connections on loan to a request now.");
  return g;
}

metrics::Histogram& acquireSeconds() {
  static metrics::Histogram& h = metrics::defaultRegistry().histogram(
      "db_pool_acquire_duration_seconds",
      "Time a request waited for a pooled database connection (an idle one, or a new one opening).",
      metrics::requestSecondsBuckets());
  return h;
}

// The process's open connections, pooled or not.
[[maybe_unused]] const bool kOpenGauge = [] {
  metrics::defaultRegistry().gaugeCallback("db_connections_open", "Open database connections of the process.", [] {
    return static_cast<double>(ConnectionManager::instance().openCount());
  });
  return true;
}();

}  // namespace

ConnectionPool::Lease::~Lease() {
  if (!connection_) return;  // moved from
  leasedGauge().sub();
  if (pool_) pool_->giveBack(key_, std::move(connection_));
}

ConnectionPool::ConnectionPool(std::size_t maxIdlePerList) : maxIdlePerList_(maxIdlePerList) {
  // The register outlives every pool, so that closing pooled connections at
  // exit still finds it.
  ConnectionManager::instance();
}

ConnectionPool::~ConnectionPool() {
  clear();
}

ConnectionPool::Lease ConnectionPool::acquire(const std::vector<std::string>& params) {
  const double start = metrics::monotonicSeconds();
  std::string key = keyOf(params);
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = idle_.find(key);
    if (it != idle_.end() && !it->second.empty()) {
      connection = std::move(it->second.back());
      it->second.pop_back();
    }
  }
  // A connection whose database file was replaced or made unreadable would
  // keep reading the old file: it closes, and a new one opens the file that
  // is there now (or fails as a new one would). The other idle connections
  // of the list are checked when they are leased.
  if (connection && connection->filesChanged()) connection.reset();
  if (!connection) connection = std::make_unique<Connection>(params);
  connection->open();  // no-op when open; reopens one that closeAll() closed
  acquireSeconds().observe(metrics::monotonicSeconds() - start);
  leasedGauge().add();
  return Lease(this, std::move(key), std::move(connection));
}

void ConnectionPool::giveBack(const std::string& key, std::unique_ptr<Connection> connection) {
  if (!connection->connected()) return;
  std::unique_ptr<Connection> surplus;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& list = idle_[key];
    if (list.size() < maxIdlePerList_)
      list.push_back(std::move(connection));
    else
      surplus = std::move(connection);
  }
  // surplus closes here, outside the lock
}

void ConnectionPool::clear() {
  std::map<std::string, std::vector<std::unique_ptr<Connection>>> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing.swap(idle_);
  }
}

std::size_t ConnectionPool::idleCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (const auto& [key, list] : idle_) n += list.size();
  return n;
}

}  // namespace orva::db
